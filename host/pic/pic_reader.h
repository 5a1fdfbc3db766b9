// PIC files as KORVAN writes them, read back: the bytes of a whole file in,
// the picture out, or a sentence saying what is out of place. Pure: the
// file's reading is the caller's (pic2png, the tests).
//
// The header, words 16-bit low byte first (pic_writer.h writes it):
//   offset 0   word      signature 1234h
//   offset 2   word      width: 576 or 1152
//   offset 4   word      height: 720 or 1440
//   offset 6   11 bytes  00 00 00 00 01 FF 45 00 00 00 00
//   offset 17  word      block count: the height
//   offset 19  ...       one block per row, bottom row first, and nothing after
// A block (row_packer.h): word block length (header included), word unpacked
// length (the row's bytes), escape byte, then the items that make the row:
//   v                  one byte v (v is not the escape)
//   escape, n, v       n bytes v (n 1 to 255)
//   escape, 0, nn, v   nn bytes v (word nn, 256 or more)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvan {

// One block's row, or an error saying what is wrong with the block.
struct UnpackedBlock {
  std::vector<uint8_t> row;
  std::size_t block_bytes = 0;  // how many bytes of data the block takes
  std::string error;
};
// The block at the start of data (any unpacked length).
UnpackedBlock unpack_block(std::span<const uint8_t> data);

// No PIC file is longer: 1440 blocks of rows of 144 bytes, each row byte at
// its costliest a run of one (3 bytes).
inline constexpr std::size_t max_pic_file_bytes = 19 + 1440 * (5 + 3 * 144);

struct PicFile {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<std::vector<uint8_t>> blocks;  // every block as stored, in file order
  std::vector<uint8_t> bitmap;               // the rows top first, (width + 7) / 8 bytes each, a set bit lit
};
struct PicResult {
  PicFile pic;
  std::string error;  // empty when the file is a whole PIC file
};
// The whole file: the header, each block, and nothing after the last.
PicResult read_pic(std::span<const uint8_t> file);

}  // namespace korvan
