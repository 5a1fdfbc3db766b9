// PNG files of one-bit pictures: the 640x400 graphics screen, and the
// pictures pic2png writes. One bit a pixel, grey, a set bit white.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/bios/video.h"

namespace host {

// Rows top first, (width + 7) / 8 bytes each, the most significant bit
// leftmost, a set bit white.
struct OneBitPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rows;
};

// Writes the picture to path as OutputFile writes (a new file put in place
// only when whole, a device or FIFO written as it is): a failure leaves
// whatever was at path as it was and throws std::runtime_error with a
// sentence for the user. A screen (a frame of the frames display: many,
// read by programs) has its data in stored deflate blocks; any other
// picture is compressed.
void write_png(const std::string& path, const OneBitPicture& picture);
void write_png(const std::string& path, const pc::GraphicsFrame& frame);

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
