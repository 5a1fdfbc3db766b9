// Reading back the PNG files the host writes, through libpng.
#pragma once

#include <png.h>

#include <optional>
#include <string>

#include "pc/bios/video.h"

namespace host::testing {

// The PNG at path as a frame (a pixel is lit when it is brighter than
// half), or nothing when it is not a readable 640x400 PNG.
inline std::optional<pc::GraphicsFrame> read_png_frame(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  if (image.width != pc::screen_width || image.height != pc::screen_height) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_GRAY;
  std::string grey(PNG_IMAGE_SIZE(image), '\0');
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return std::nullopt;
  pc::GraphicsFrame frame{};
  for (std::size_t i = 0; i < grey.size(); ++i) {
    if (static_cast<uint8_t>(grey[i]) > 127) frame[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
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
