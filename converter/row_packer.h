// The row packer: one row of picture bytes becomes one self-delimiting PIC
// block. Words are 16-bit, low byte first.
//
//   offset 0  word   block length, these 5 header bytes included
//   offset 2  word   unpacked length: the row bytes the block reproduces
//   offset 4  byte   escape byte, chosen afresh for every row
//   offset 5  ...    packed data, a sequence of items:
//     plain byte  v                        one byte v (v is not the escape)
//     short run   escape, n (1-255), v     n bytes v
//     long run    escape, 0, word n, v     n bytes v (n of 256 or more)
//
// The escape byte is the least frequent value of the row, the lowest value
// winning a tie; in a row missing some value, the lowest missing value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvan {

inline constexpr std::size_t block_header_bytes = 5;

// The largest block a row of row_bytes can give.
constexpr std::size_t max_block_bytes(std::size_t row_bytes) {
  return block_header_bytes + row_bytes + 2 * (row_bytes / 256);
}

// Packs row (1 to FFFFh bytes) into block, which holds max_block_bytes of the
// row's length and does not overlap it. Returns the block length.
uint16_t pack_row(std::span<const uint8_t> row, std::span<uint8_t> block);

}  // namespace korvan
