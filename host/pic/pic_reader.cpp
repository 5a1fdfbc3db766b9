/*
 * Turns the bytes of a PIC file into a top-first bitmap and a copy of its packed blocks. read_pic
 * checks the whole header first, then walks the blocks: unpack_block decodes the one at the front
 * of the remaining bytes, and its block_bytes moves the walk to the next. The first fault ends the
 * reading, and the result then holds only an error sentence.
 */
#include "host/pic/pic_reader.h"

#include <algorithm>
#include <iterator>

namespace korvan {
namespace {

constexpr uint16_t signature = 0x1234;
constexpr std::size_t header_bytes = 19;
constexpr std::size_t block_header_bytes = 5;
constexpr uint8_t fixed_header[] = {0, 0, 0, 0, 1, 0xFF, 0x45, 0, 0, 0, 0};  // offsets 6 to 16

// Low byte first: 34 12 gives 1234h. Nothing is checked here, so callers make sure that at + 1
// lies inside data.
uint16_t word_at(std::span<const uint8_t> data, std::size_t at) {
  return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

bool is_pic_size(uint16_t width, uint16_t height) {
  return (width == 576 && height == 720) || (width == 1152 && height == 1440);
}

std::string bytes(std::size_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

UnpackedBlock failed(std::string error) { return {{}, 0, std::move(error)}; }
PicResult refused(std::string error) { return {{}, std::move(error)}; }

}  // namespace

UnpackedBlock unpack_block(std::span<const uint8_t> data) {
  if (data.size() < block_header_bytes) return failed("cut short in its header");
  const std::size_t length = word_at(data, 0);
  const std::size_t unpacked = word_at(data, 2);
  const uint8_t escape = data[4];
  if (length < block_header_bytes)
    return failed("its length " + std::to_string(length) + " is shorter than its header");
  if (length > data.size()) return failed("cut short");
  UnpackedBlock out;
  out.row.reserve(unpacked);
  std::size_t at = block_header_bytes;
  while (at < length) {
    std::size_t count = 1;
    std::size_t value_at = at;
    if (data[at] == escape) {
      // The value sits at at + 2 and must lie inside the block: with length 8, an escape at 5
      // passes and one at 6 fails.
      if (at + 2 >= length) return failed("a run is cut short by the block's end");
      count = data[at + 1];
      value_at = at + 2;
      if (count == 0) {
        if (at + 4 >= length) return failed("a long run is cut short by the block's end");
        count = word_at(data, at + 2);
        value_at = at + 4;
        // Shorter runs have the three-byte form, so a long count of 0 to 255 is refused.
        if (count < 256) return failed("a long run of " + std::to_string(count) + ", below 256");
      }
    }
    // The row never grows past unpacked, so the subtraction cannot wrap. With 70 of 72 bytes
    // filled, a run of 3 is refused.
    if (count > unpacked - out.row.size()) return failed("its runs overflow its row of " + bytes(unpacked));
    out.row.insert(out.row.end(), count, data[value_at]);
    at = value_at + 1;
  }
  if (out.row.size() != unpacked) {
    return failed("it unpacks to " + bytes(out.row.size()) + ", not its " + std::to_string(unpacked));
  }
  out.block_bytes = length;
  return out;
}

PicResult read_pic(std::span<const uint8_t> file) {
  if (file.size() < 2 || word_at(file, 0) != signature) return refused("not a PIC file (no signature 1234h)");
  if (file.size() < header_bytes) return refused("cut short in its header");
  PicResult result;
  PicFile& pic = result.pic;
  pic.width = word_at(file, 2);
  pic.height = word_at(file, 4);
  if (!is_pic_size(pic.width, pic.height)) {
    return refused("a picture of " + std::to_string(pic.width) + "x" + std::to_string(pic.height) +
                   ", not 576x720 or 1152x1440");
  }
  if (!std::equal(std::begin(fixed_header), std::end(fixed_header), file.begin() + 6)) {
    return refused("header bytes 6 to 16 are not those of a PIC file");
  }
  const uint16_t block_count = word_at(file, 17);
  if (block_count != pic.height) {
    return refused("block count " + std::to_string(block_count) + ", not the height " + std::to_string(pic.height));
  }
  // 576 pixels take 72 bytes, 1152 take 144.
  const std::size_t row_bytes = (pic.width + 7u) / 8;
  pic.blocks.reserve(block_count);
  pic.bitmap.resize(row_bytes * pic.height);
  std::size_t at = header_bytes;
  // For 720 rows of 72 bytes, block 1 lands at 719 * 72 = 51768 and block 720 at 0.
  for (std::size_t number = 1; number <= block_count; ++number) {
    const std::string block_name = "block " + std::to_string(number) + " of " + std::to_string(block_count);
    if (at == file.size()) return refused("cut short before " + block_name);
    const auto data = file.subspan(at);
    // This check makes each unpacked row fit its place in the bitmap exactly. A remainder too
    // short for a block header is left to unpack_block to report.
    if (data.size() >= block_header_bytes && word_at(data, 2) != row_bytes) {
      return refused(block_name + " is for a row of " + bytes(word_at(data, 2)) + ", not " + std::to_string(row_bytes));
    }
    UnpackedBlock block = unpack_block(data);
    if (!block.error.empty()) return refused(block_name + ": " + block.error);
    // Block 1 is the bottom row.
    std::copy(block.row.begin(), block.row.end(),
              pic.bitmap.begin() + static_cast<std::ptrdiff_t>((block_count - number) * row_bytes));
    pic.blocks.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(block.block_bytes));
    // A block that unpacked takes at least its 5 header bytes, so the walk moves forward.
    at += block.block_bytes;
  }
  if (at != file.size()) return refused("data after the last block");
  return result;
}

}  // namespace korvan
