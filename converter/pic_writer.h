// The conversion driver and the PIC file writer.
//
// PIC file, words 16-bit low byte first:
//   offset 0   word     signature 1234h
//   offset 2   word     width in pixels: 576, or 1152 at scale 1
//   offset 4   word     height in rows: 720, or 1440 at scale 1
//   offset 6   word     0
//   offset 8   word     0
//   offset 10  byte     1
//   offset 11  6 bytes  FF 45 00 00 00 00
//   offset 17  word     block count: 720, or 1440 at scale 1
//   offset 19  ...      one block per output row, bottom row first (row_packer.h)
// At scale 1 every pixel is doubled across and every block written twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/runtime/runtime.h"

namespace korvan {

inline constexpr uint16_t picture_width = 576;
inline constexpr uint16_t picture_height = 720;
inline constexpr uint16_t picture_row_bytes = (picture_width + 7) / 8;
inline constexpr uint16_t picture_bytes = picture_row_bytes * picture_height;
// MacPaint packs each row on its own: a row without runs takes 73 bytes.
inline constexpr uint16_t packed_source_bytes = (picture_row_bytes + 1) * picture_height;
inline constexpr uint16_t packed_source_paragraphs = (packed_source_bytes + 15) / 16;

inline constexpr uint16_t pic_signature = 0x1234;
inline constexpr uint16_t pic_header_bytes = 19;
inline constexpr uint16_t pic_block_count_offset = 17;

// Entry v: each bit of v repeated in two adjacent bits, stored high byte first.
inline constexpr std::size_t bit_doubling_table_bytes = 256 * 2;
void fill_bit_doubling_table(std::span<uint8_t> table);
// Row byte i becomes expanded bytes 2i and 2i+1, taken from the table.
void double_row(std::span<const uint8_t> table, std::span<const uint8_t> row, std::span<uint8_t> expanded);

// Writes the value as two bytes, low byte first, in one write_file.
int32_t write_word(Cpu& cpu, uint16_t value, uint16_t handle);

// Converts the MacPaint file source into the PIC file destination (scale 0:
// own size, else doubled). Returns 0 when written, -1 when the picture data
// is invalid (no destination is then created). A file that cannot be opened,
// read, created or written is reported here, and the program stops with
// exit code 1; a destination written in part is deleted first.
int16_t convert_picture(Cpu& cpu, NearPtr source, NearPtr destination, uint16_t scale);

}  // namespace korvan
