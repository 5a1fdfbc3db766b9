// PNG files of one-bit pictures compressed, for a person to keep: the
// pictures pic2png writes and F12's screenshots. One bit a pixel, grey, a
// set bit white. The frames' stored ones are in png_file.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/files/png_file.h"
#include "pc/bios/video.h"

namespace host {

// Writes the picture to path, compressed, as replace_file puts a file in
// place. On failure returns false with a sentence in message.
bool write_png(const std::string& path, const OneBitPicture& picture, std::string& message);

// Saves the frame as PREFIX-screen-NNNN.png in the current directory, NNNN
// the first number from 0001 whose file does not exist yet. Returns the name,
// or an empty name with a sentence in message.
std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame, std::string& message);

// How long the window's title or the terminal's bottom row shows what F12
// did.
inline constexpr std::chrono::milliseconds note_duration{2000};

}  // namespace host
