// Reading back the PNG files the host writes, through libpng.
#pragma once

#include <png.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/bios/video.h"

namespace host::testing {

// A picture in grey levels, a pixel lit when it is brighter than half.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> levels;  // row by row

  bool lit(int x, int y) const { return levels[std::size_t(y) * std::size_t(width) + std::size_t(x)] > 127; }
};

// The PNG at path in grey levels, or nothing when it is not a readable PNG.
inline std::optional<GreyImage> read_png_grey(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  GreyImage grey{int(image.width), int(image.height), std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, grey.levels.data(), 0, nullptr)) return std::nullopt;
  return grey;
}

inline bool frame_lit(const pc::GraphicsFrame& frame, int x, int y) {
  return (frame[std::size_t(y) * pc::screen_row_bytes + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
}

// The PNG at path as a frame, or nothing when it is not a readable 640x400 PNG.
inline std::optional<pc::GraphicsFrame> read_png_frame(const std::string& path) {
  const auto grey = read_png_grey(path);
  if (!grey || grey->width != pc::screen_width || grey->height != pc::screen_height) return std::nullopt;
  pc::GraphicsFrame frame{};
  for (int y = 0; y < pc::screen_height; ++y) {
    for (int x = 0; x < pc::screen_width; ++x) {
      if (grey->lit(x, y))
        frame[std::size_t(y) * pc::screen_row_bytes + std::size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return frame;
}

// A frame with something in every row, different in each: a diagonal line,
// a solid block and the row number's bits.
inline pc::GraphicsFrame test_card() {
  pc::GraphicsFrame frame{};
  for (int row = 0; row < pc::screen_height; ++row) {
    uint8_t* line = frame.data() + row * pc::screen_row_bytes;
    line[row * pc::screen_row_bytes / pc::screen_height] |= 0x80;
    line[0] = static_cast<uint8_t>(row);
    line[1] = static_cast<uint8_t>(row >> 8);
    if (row >= 100 && row < 140) line[40] = line[41] = 0xFF;
  }
  frame.back() |= 1;  // the last pixel
  return frame;
}

}  // namespace host::testing
