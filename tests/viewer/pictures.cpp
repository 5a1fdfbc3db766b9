/*
 * Builds both sides of the viewer's picture tests from one bitmap whose set bits are lit. For the
 * input, the bits are inverted to MacPaint's black, packed, and put behind the headers. For the
 * expected output, 400 rows are cut from the same bitmap, so the comparison does not depend on the
 * packing used here.
 */
#include "tests/viewer/pictures.h"

#include <algorithm>
#include <string_view>

namespace vistel::testing {

Bitmap numbered_rows() {
  Bitmap bitmap(picture_bitmap_bytes);
  for (int row = 0; row < picture_height; ++row) {
    for (int column = 0; column < picture_row_bytes; ++column) {
      // In row 300 (0x12C) bytes 0, 1 and 2 are 0x2C, 0x01 and 14.
      const int value = column % 3 == 0 ? row : column % 3 == 1 ? row >> 8 : column * 7;
      bitmap[row * picture_row_bytes + column] = static_cast<uint8_t>(value);
    }
  }
  return bitmap;
}

std::vector<uint8_t> pack_copies(const std::vector<uint8_t>& macpaint_bits) {
  constexpr std::size_t chunk_bytes = 128;
  std::vector<uint8_t> packed;
  for (std::size_t at = 0; at < macpaint_bits.size(); at += chunk_bytes) {
    const std::size_t count = std::min(chunk_bytes, macpaint_bits.size() - at);
    // A PackBits control byte n from 0 to 127 says that n + 1 literal bytes follow, so 128 bytes
    // is the longest copy.
    packed.push_back(static_cast<uint8_t>(count - 1));
    packed.insert(packed.end(), macpaint_bits.begin() + static_cast<std::ptrdiff_t>(at),
                  macpaint_bits.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  return packed;
}

std::vector<uint8_t> macbinary_header() {
  std::vector<uint8_t> header(macbinary_header_bytes);
  constexpr std::string_view name = "PICTURE";
  header[1] = static_cast<uint8_t>(name.size());
  std::ranges::copy(name, header.begin() + 2);
  std::ranges::copy(std::string_view("PNTGMPNT"), header.begin() + 65);
  return header;
}

std::vector<uint8_t> macpaint_file(const Bitmap& lit, bool with_macbinary) {
  std::vector<uint8_t> file = with_macbinary ? macbinary_header() : std::vector<uint8_t>{};
  file.resize(file.size() + macpaint_header_bytes);
  std::vector<uint8_t> black(lit.size());
  std::ranges::transform(lit, black.begin(), [](uint8_t b) { return static_cast<uint8_t>(~b); });
  const auto packed = pack_copies(black);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

pc::GraphicsFrame expected_frame(const Bitmap& lit, uint16_t window_offset) {
  pc::GraphicsFrame frame{};
  for (int row = 0; row < pc::screen_height; ++row) {
    // The offset may be at most 23,040: the 28,800 bytes copied from there end exactly at byte
    // 51,840.
    std::copy_n(lit.begin() + window_offset + row * picture_row_bytes, picture_row_bytes,
                frame.begin() + row * pc::screen_row_bytes);
  }
  return frame;
}

}  // namespace vistel::testing
