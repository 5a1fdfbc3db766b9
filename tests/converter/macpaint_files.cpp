/*
 * Builds the packed files that tests feed to the converter and the bitmaps they expect back. Two
 * packers write a 512-byte zero header and then 720 rows of 72 bytes, one with runs and one
 * without, and both need a bitmap of at least mac_picture_bytes. The wrapper puts a 128-byte
 * header before such a file, while inverting and doubling turn a source bitmap into the expected
 * picture.
 */
#include "tests/converter/macpaint_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvan::testing {

std::vector<uint8_t> make_macpaint(std::span<const uint8_t> black_bitmap) {
  std::vector<uint8_t> file(512, 0);
  for (std::size_t row = 0; row < mac_height; ++row) {
    const auto line = black_bitmap.subspan(row * mac_row_bytes, mac_row_bytes);
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = at + 1;
      while (end < line.size() && line[end] == line[at]) ++end;
      if (end - at >= 3) {
        // The control byte for n equal bytes is 257 - n: 3 gives 254, and a whole row of 72 gives
        // 185. Literal controls here stay at 71 or below, so the two kinds cannot collide.
        file.push_back(static_cast<uint8_t>(257 - (end - at)));
        file.push_back(line[at]);
        at = end;
        continue;
      }
      // Literal bytes up to the next run of three.
      std::size_t literal_end = at;
      // Pairs stay inside the literal: 1 1 2 2 2 becomes a literal of two bytes and then a run of
      // three. The check above ruled out a run at this point, so the literal takes at least one
      // byte and the outer loop moves on.
      while (literal_end < line.size() &&
             !(literal_end + 2 < line.size() && line[literal_end] == line[literal_end + 1] &&
               line[literal_end] == line[literal_end + 2])) {
        ++literal_end;
      }
      file.push_back(static_cast<uint8_t>(literal_end - at - 1));
      file.insert(file.end(), line.begin() + static_cast<std::ptrdiff_t>(at),
                  line.begin() + static_cast<std::ptrdiff_t>(literal_end));
      at = literal_end;
    }
  }
  return file;
}

std::vector<uint8_t> make_macpaint_literal(std::span<const uint8_t> black_bitmap) {
  std::vector<uint8_t> file(512, 0);
  for (std::size_t row = 0; row < mac_height; ++row) {
    file.push_back(mac_row_bytes - 1);
    const auto line = black_bitmap.subspan(row * mac_row_bytes, mac_row_bytes);
    file.insert(file.end(), line.begin(), line.end());
  }
  return file;
}

std::vector<uint8_t> wrap_macbinary(std::string_view name, std::span<const uint8_t> data) {
  std::vector<uint8_t> file(128, 0);
  // A name of up to 63 bytes ends before the type written at offset 65.
  file[1] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), file.begin() + 2);
  const char type_creator[] = "PNTGMPNT";
  std::copy(type_creator, type_creator + 8, file.begin() + 65);
  // Stored high byte first: 51840 bytes give 00 00 CA 80.
  for (int i = 0; i < 4; ++i) file[83 + i] = static_cast<uint8_t>(data.size() >> (8 * (3 - i)));  // data fork length
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::vector<uint8_t> read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> inverted(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(bytes.begin(), bytes.end());
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
}

std::vector<uint8_t> doubled(std::span<const uint8_t> bitmap, std::size_t row_bytes) {
  std::vector<uint8_t> out;
  for (std::size_t row = 0; row * row_bytes < bitmap.size(); ++row) {
    std::vector<uint8_t> wide;
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const uint8_t b = bitmap[row * row_bytes + i];
      uint16_t w = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // Source bit n sets bits 2n and 2n + 1, so 0x81 becomes 0xC003. The high byte is stored
        // first to keep the left pixels on the left.
        if (b & (1 << bit)) w = static_cast<uint16_t>(w | 3 << (2 * bit));
      }
      wide.push_back(static_cast<uint8_t>(w >> 8));
      wide.push_back(static_cast<uint8_t>(w));
    }
    out.insert(out.end(), wide.begin(), wide.end());
    out.insert(out.end(), wide.begin(), wide.end());
  }
  return out;
}

}  // namespace korvan::testing
