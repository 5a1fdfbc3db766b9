/*
 * Reads PIC files back for the converter's tests and makes the MacPaint sources and expected
 * bitmaps they need. read_pic checks the 19-byte header, then hands what is left of the file to
 * unpack_block, moves on by the block_bytes it gets back, and turns the bottom-first rows into a
 * top-first bitmap. The makers pack a bitmap whose set bits are black, with or without runs, and
 * wrap_macbinary puts a header before such a file. inverted and doubled turn the source bitmap
 * into the one a conversion should give. Errors travel as text in the result, and an empty text
 * means success.
 */
#include "tests/converter/pic_reader.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvan::testing {
namespace {

// Low byte first: 34 12 gives 1234h. The caller must make sure that at + 1 lies inside data.
uint16_t word_at(std::span<const uint8_t> data, std::size_t at) {
  return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

constexpr uint8_t fixed_header[] = {0, 0, 0, 0, 1, 0xFF, 0x45, 0, 0, 0, 0};  // offsets 6 to 16

}  // namespace

UnpackedBlock unpack_block(std::span<const uint8_t> data) {
  UnpackedBlock out;
  if (data.size() < 5) return {{}, 0, "block header cut short"};
  const std::size_t length = word_at(data, 0);
  const std::size_t unpacked = word_at(data, 2);
  const uint8_t escape = data[4];
  // The length counts the five header bytes too. Once it is known to fit in data, the loop can
  // check its reads against length alone.
  if (length < 5 || length > data.size()) return {{}, 0, "block length out of range"};
  std::size_t at = 5;
  while (at < length) {
    if (data[at] != escape) {
      out.row.push_back(data[at++]);
      continue;
    }
    if (at + 2 >= length) return {{}, 0, "run cut short"};
    std::size_t count = data[at + 1];
    std::size_t value_at = at + 2;
    // A count of 0 marks the long form: escape, 0, a count word, the value. Counts below 256 are
    // refused there because the short form can hold them.
    if (count == 0) {
      if (at + 4 >= length) return {{}, 0, "long run cut short"};
      count = word_at(data, at + 2);
      value_at = at + 4;
      if (count < 256) return {{}, 0, "long run shorter than 256"};
    }
    // A data byte equal to the escape has to come as a run, if only as a run of one.
    out.row.insert(out.row.end(), count, data[value_at]);
    at = value_at + 1;
  }
  if (out.row.size() != unpacked) return {{}, 0, "block does not unpack to its length"};
  out.block_bytes = length;
  return out;
}

PicResult read_pic(std::span<const uint8_t> file) {
  PicResult result;
  PicFile& pic = result.pic;
  if (file.size() < 19) return {{}, "header cut short"};
  if (word_at(file, 0) != 0x1234) return {{}, "no PIC signature"};
  if (!std::equal(std::begin(fixed_header), std::end(fixed_header), file.begin() + 6))
    return {{}, "fixed header bytes"};
  pic.width = word_at(file, 2);
  pic.height = word_at(file, 4);
  pic.block_count = word_at(file, 17);
  if (pic.block_count != pic.height) return {{}, "block count is not the height"};
  // Rounded up to whole bytes: 576 gives 72, 577 would give 73.
  const std::size_t row_bytes = (pic.width + 7u) / 8;
  std::vector<std::vector<uint8_t>> rows_bottom_first;
  std::size_t at = 19;
  // A block that unpacks takes at least five bytes, so the loop ends. Stray bytes after the last
  // block are read as one more block.
  while (at < file.size()) {
    UnpackedBlock block = unpack_block(file.subspan(at));
    if (!block.error.empty()) return {{}, "block " + std::to_string(pic.blocks.size()) + ": " + block.error};
    if (block.row.size() != row_bytes) return {{}, "block row length is not the width"};
    pic.blocks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + block.block_bytes));
    rows_bottom_first.push_back(std::move(block.row));
    at += block.block_bytes;
  }
  if (pic.blocks.size() != pic.block_count) return {{}, "number of blocks is not the block count"};
  // The first block is the bottom row, so walking backwards puts the top row first.
  for (auto row = rows_bottom_first.rbegin(); row != rows_bottom_first.rend(); ++row) {
    pic.bitmap.insert(pic.bitmap.end(), row->begin(), row->end());
  }
  return result;
}

std::vector<uint8_t> make_macpaint(std::span<const uint8_t> black_bitmap) {
  std::vector<uint8_t> file(512, 0);
  for (std::size_t row = 0; row < mac_height; ++row) {
    const auto line = black_bitmap.subspan(row * mac_row_bytes, mac_row_bytes);
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = at + 1;
      while (end < line.size() && line[end] == line[at]) ++end;
      if (end - at >= 3) {
        // PackBits count of a run: 72 equal bytes give 185, three give 254. Rows are packed one by
        // one, so no run crosses into the next row.
        file.push_back(static_cast<uint8_t>(257 - (end - at)));
        file.push_back(line[at]);
        at = end;
        continue;
      }
      // Literal bytes up to the next run of three.
      std::size_t literal_end = at;
      // No run of three starts at the first byte here, so the loop takes at least one byte and the
      // count written below cannot drop under 0.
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
  file[1] = static_cast<uint8_t>(name.size());
  // The name can have at most 63 bytes, because it starts at 2 and the type is written at 65.
  std::copy(name.begin(), name.end(), file.begin() + 2);
  const char type_creator[] = "PNTGMPNT";
  std::copy(type_creator, type_creator + 8, file.begin() + 65);
  // High byte first: a length of 53,072 becomes 00 00 CF 50.
  for (int i = 0; i < 4; ++i) file[83 + i] = static_cast<uint8_t>(data.size() >> (8 * (3 - i)));  // data fork length
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::vector<uint8_t> read_host_file(const std::filesystem::path& path) {
  // A path that cannot be opened gives an empty vector, just as an empty file does.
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
        // Bit n becomes bits 2n and 2n + 1, so A5 turns into CC33. The high byte is stored first,
        // which keeps the leftmost pixel on the left.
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
