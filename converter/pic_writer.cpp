/*
 * Turns a packed MacPaint picture into a PIC file. convert_picture has read_picture decode the
 * whole source into a near bitmap, then writes the header, the rows as packed blocks and, last,
 * the block count into the place kept for it. Destination checks each step on the output file, so
 * the row loop needs no error handling of its own.
 */
#include "converter/pic_writer.h"

#include <algorithm>
#include <cstring>

#include "converter/macpaint.h"
#include "converter/reports.h"
#include "converter/row_packer.h"
#include "converter/texts.h"

namespace korvan {
namespace {

constexpr uint16_t seek_start = 0;
constexpr uint16_t seek_current = 1;

struct OutputSize {
  uint16_t width;
  uint16_t height;
  uint16_t row_bytes;
  uint16_t block_buffer_bytes;
};

// Any scale other than 0 doubles. The block buffer is larger than the packer's worst case: a
// 72-byte row gets 1 + 72 + 16 = 89 bytes where 77 are needed, a 144-byte row 162 where 149 are
// needed.
constexpr OutputSize output_size(uint16_t scale) {
  const uint16_t factor = scale == 0 ? 1 : 2;
  const uint16_t row_bytes = static_cast<uint16_t>(picture_row_bytes * factor);
  return {static_cast<uint16_t>(picture_width * factor), static_cast<uint16_t>(picture_height * factor), row_bytes,
          static_cast<uint16_t>(row_bytes / 64 + row_bytes + 16)};
}
static_assert(output_size(0).block_buffer_bytes >= max_block_bytes(picture_row_bytes));
static_assert(output_size(1).block_buffer_bytes >= max_block_bytes(2 * picture_row_bytes));

// The destination once created: every write, the seek and the close are
// checked; a failure deletes the file and stops the program.
struct Destination {
  Cpu& cpu;
  NearPtr name;
  uint16_t handle;

  [[noreturn]] void fail() {
    // Fetched before the close and the delete, which are file calls themselves, so that the report
    // names the failure that led here.
    const uint16_t error = file_error(cpu);
    close_file(cpu, handle);
    delete_file(cpu, name);
    stop_on_file_error(cpu, ConversionText::cannot_write_dest, name, error);
  }
  // The results are 32-bit so that a byte count of 32768 or more stays distinct from -1.
  void expect(int32_t result, int32_t wanted) {
    if (result != wanted) fail();
  }
  void write(NearPtr buffer, uint16_t count) { expect(write_file(cpu, handle, buffer, count), count); }
  void write_word_checked(uint16_t value) { expect(write_word(cpu, value, handle), 2); }
};

std::span<uint8_t> near_bytes(Cpu& cpu, NearPtr at, std::size_t count) {
  return cpu.door.memory.bytes(cpu.ds, at, count);
}

// Reads the source's packed picture data into a new far buffer and decodes
// it into a new near picture bitmap. Returns the bitmap, or 0 (nothing left
// allocated) when the data is not a picture.
NearPtr read_picture(Cpu& cpu, NearPtr source) {
  const int32_t handle = open_file(cpu, source, text_address(ConversionText::read_binary));
  if (handle == 0) stop_on_file_error(cpu, ConversionText::cannot_open_source, source, file_error(cpu));
  const auto file = static_cast<uint16_t>(handle);
  Segment packed = far_alloc(cpu, packed_source_paragraphs);
  skip_macbinary_header(cpu, file);
  // The seek is relative: from offset 128 or 0, where the call before left the file, it lands on
  // 640 or 512. If it fails, the read is skipped and the same error report follows.
  const bool positioned = seek_file(cpu, file, macpaint_header_bytes, seek_current) != -1;
  const int32_t packed_count = positioned ? read_far(cpu, file, packed, 0, packed_source_bytes) : -1;
  if (packed_count == -1) stop_on_file_error(cpu, ConversionText::cannot_read_source, source, file_error(cpu));
  close_file(cpu, file);

  NearPtr picture = near_alloc(cpu, picture_bytes);
  // Only the bytes really read are decoded, so a truncated file runs out of input and yields -1
  // instead of taking in leftover memory.
  const int16_t unpacked = unpack_picture(cpu.door.memory.bytes(packed, 0, static_cast<std::size_t>(packed_count)),
                                          near_bytes(cpu, picture, picture_bytes));
  far_release(cpu, packed);
  // The caller sees 0 for bad data because the release clears picture.
  if (unpacked == -1) near_release(cpu, picture);
  return picture;
}

}  // namespace

// Bit b of a value sets bits 2b and 2b + 1 of its entry: 81h becomes C003h, stored as C0h, 03h.
// With the high byte first, the pixels keep their left-to-right order in the row.
void fill_bit_doubling_table(std::span<uint8_t> table) {
  for (unsigned value = 0; value < 256; ++value) {
    unsigned doubled = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) doubled |= 3u << (2 * bit);
    }
    table[2 * value] = static_cast<uint8_t>(doubled >> 8);
    table[2 * value + 1] = static_cast<uint8_t>(doubled);
  }
}

void double_row(std::span<const uint8_t> table, std::span<const uint8_t> row, std::span<uint8_t> expanded) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    std::memcpy(&expanded[2 * i], &table[2 * row[i]], 2);  // one entry, both bytes at once
  }
}

int32_t write_word(Cpu& cpu, uint16_t value, uint16_t handle) {
  // write_file takes its data from a near address, so the value needs a place in the data segment
  // first.
  StackFrame word(cpu, 2);
  cpu.door.memory.write16(cpu.ds, word.address(), value);
  return write_file(cpu, handle, word.address(), 2);
}

int16_t convert_picture(Cpu& cpu, NearPtr source, NearPtr destination, uint16_t scale) {
  const OutputSize size = output_size(scale);
  NearPtr picture = read_picture(cpu, source);
  if (picture == 0) return -1;

  // Every buffer is taken before the destination exists, so that running out
  // of memory never leaves a broken PIC file.
  NearPtr block = near_alloc(cpu, size.block_buffer_bytes);
  NearPtr expanded = scale == 0 ? NearPtr{0} : near_alloc(cpu, size.row_bytes);
  StackFrame table(cpu, scale == 0 ? 0 : bit_doubling_table_bytes);
  if (scale != 0) fill_bit_doubling_table(near_bytes(cpu, table.address(), bit_doubling_table_bytes));

  const int32_t handle = open_file(cpu, destination, text_address(ConversionText::write_binary));
  if (handle == 0) stop_on_file_error(cpu, ConversionText::cannot_create_dest, destination, file_error(cpu));
  Destination out{cpu, destination, static_cast<uint16_t>(handle)};

  for (const uint16_t word : {pic_signature, size.width, size.height, uint16_t{0}, uint16_t{0}}) {
    out.write_word_checked(word);
  }
  const NearPtr fixed_bytes = text_address(ConversionText::pic_fixed_bytes);
  out.write(fixed_bytes, 1);
  out.write(static_cast<NearPtr>(fixed_bytes + 1), 6);
  // A seek by 0 only asks for the position: five words, one byte and six bytes make 10 + 1 + 6 =
  // 17. A different answer, -1 included, fails.
  const int32_t count_position = seek_file(cpu, out.handle, 0, seek_current);
  out.expect(count_position, pic_block_count_offset);
  // Holds the place of the count, which is written over this after the last row.
  out.write_word_checked(0);

  uint16_t blocks = 0;
  const std::span<uint8_t> block_bytes = near_bytes(cpu, block, size.block_buffer_bytes);
  // A row equal to the one before it packs into the block already made,
  // which is written again: blank stretches of a picture cost a compare.
  std::span<const uint8_t> packed_row;
  uint16_t length = 0;
  // The counter is signed so that the loop can end by going below 0.
  for (int row = picture_height - 1; row >= 0; --row) {
    const NearPtr row_start = static_cast<NearPtr>(picture + row * picture_row_bytes);
    const std::span<const uint8_t> row_bytes = near_bytes(cpu, row_start, picture_row_bytes);
    // packed_row starts empty, so the first row compares unequal and is packed. The comparison
    // uses the undoubled bitmap rows at either scale, while block and length keep the result that
    // belongs to packed_row.
    if (!std::equal(row_bytes.begin(), row_bytes.end(), packed_row.begin(), packed_row.end())) {
      if (scale == 0) {
        length = pack_row(row_bytes, block_bytes);
      } else {
        const std::span<uint8_t> expanded_bytes = near_bytes(cpu, expanded, size.row_bytes);
        double_row(near_bytes(cpu, table.address(), bit_doubling_table_bytes), row_bytes, expanded_bytes);
        length = pack_row(expanded_bytes, block_bytes);
      }
      packed_row = row_bytes;
    }
    out.write(block, length);
    ++blocks;
    if (scale != 0) {
      out.write(block, length);
      ++blocks;
    }
  }

  out.expect(seek_file(cpu, out.handle, count_position, seek_start), count_position);
  out.write_word_checked(blocks);
  // The close is checked too, so 0 is returned only for a file that was completed.
  out.expect(close_file(cpu, out.handle), 0);

  near_release(cpu, expanded);
  near_release(cpu, block);
  near_release(cpu, picture);
  return 0;
}

}  // namespace korvan
