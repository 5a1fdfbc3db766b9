// PNG files of one-bit pictures compressed, for a person to keep: the
// pictures pic2png writes and F12's screenshots. One bit a pixel, grey, a
// set bit white. The frames' quick ones are in png_file.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/png_file.h"
#include "pc/bios/video.h"

namespace host {

// Writes the picture to path, compressed, as write_picture_file writes: a
// failure leaves whatever was at path as it was and throws
// std::runtime_error with a sentence for the user.
void write_png(const std::string& path, const OneBitPicture& picture);

// The bytes of the picture's PNG file, compressed; throws
// std::runtime_error when memory runs out.
std::vector<uint8_t> png_file_bytes(const OneBitPicture& picture);

// Saves the frame as PREFIX-screen-NNNN.png in the current directory, NNNN
// the first number from 0001 that names nothing yet (no file, no link), and
// returns the name; throws std::runtime_error with a sentence when it
// cannot.
std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame);

// F12: saves the screenshot and says what happened, as the window's title
// and the terminal's bottom row show it: "saved NAME", or why not.
std::string screenshot_note(std::string_view prefix, const pc::GraphicsFrame& frame);

// How long the window's title or the terminal's bottom row shows what F12
// did.
inline constexpr std::chrono::milliseconds note_duration{2000};

}  // namespace host
