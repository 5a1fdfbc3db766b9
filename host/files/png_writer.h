// PNG files of one-bit pictures: the 640x400 graphics screen, and the
// pictures pic2png writes. One bit a pixel, grey, a set bit white.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/bios/video.h"

namespace host {

// Rows top first, (width + 7) / 8 bytes each, the most significant bit
// leftmost, a set bit white.
struct OneBitPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rows;
};

// Writes the picture to path under a temporary name beside it and puts it in
// place only when whole: a failure leaves whatever was at path as it was and
// throws std::runtime_error with a sentence for the user. A screen (a frame
// of the frames display: many, read by programs) has its data in stored
// deflate blocks; any other picture is compressed.
void write_png(const std::string& path, const OneBitPicture& picture);
void write_png(const std::string& path, const pc::GraphicsFrame& frame);

// Saves the frame as PREFIX-screen-NNNN.png in the current directory, NNNN
// the first number from 0001 whose file does not exist yet, and returns the
// name; throws std::runtime_error with a sentence when it cannot.
std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame);

// F12: saves the screenshot and says what happened, as the window's title
// and the terminal's bottom row show it: "saved NAME", or why not.
std::string screenshot_note(std::string_view prefix, const pc::GraphicsFrame& frame);

// How long the window's title or the terminal's bottom row shows what F12
// did.
inline constexpr std::chrono::milliseconds note_duration{2000};

}  // namespace host
