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
// place only when whole: a failure leaves whatever was at path as it was. On
// failure returns false with a sentence in message. A screen (a frame of
// the frames display: many, read by programs) has its data in stored
// deflate blocks; any other picture is compressed.
bool write_png(const std::string& path, const OneBitPicture& picture, std::string& message);
bool write_png(const std::string& path, const pc::GraphicsFrame& frame, std::string& message);

// Saves the frame as PREFIX-screen-NNNN.png in the current directory, NNNN
// the first number from 0001 whose file does not exist yet. Returns the name,
// or an empty name with a sentence in message.
std::string save_screenshot(std::string_view prefix, const pc::GraphicsFrame& frame, std::string& message);

// How long the window's title or the terminal's bottom row shows what F12
// did.
inline constexpr std::chrono::milliseconds note_duration{2000};

}  // namespace host
