// PNG files of one-bit pictures, the part that needs no library: the file
// layout with its checksums, a picture's data in deflate blocks of two
// kinds, and writing a picture's file. A line that repeats the line above
// goes as a copy of it, every other line as it is: a frame's file comes out
// at a tenth to nine tenths of its pixels' size for next to no work (a
// smaller file costs the kernel less to write and to replace), where coding
// each byte would cost more than the smaller file saves.
//
//   signature  89 50 4E 47 0D 0A 1A 0A
//   chunk      length (4, big-endian, of the data), type (4), data, CRC-32
//              of type and data (4, big-endian)
//   IHDR       width (4), height (4), bit depth 1, colour type 0 (grey),
//              compression 0, filter 0, interlace 0
//   IDAT       zlib: 78 01, deflate blocks, Adler-32 of the data (4, big-endian)
//              the data: each row led by its filter byte (0: none)
//   IEND       no data
//
// Deflate's blocks (RFC 1951) go out as bits, the least significant first
// (a Huffman code's bits from its most significant):
//   header     last block (1 bit), kind (2 bits: 0 stored, 1 fixed codes)
//   stored     to the next whole byte, LEN and its complement (2 + 2,
//              little-endian), LEN bytes (at most 65,535)
//   fixed      pairs of a length (3-258) and a distance back (1-32,768), each
//              a fixed code and extra bits, copying that many bytes from that
//              far back; code 256 ends the block. The stream ends with an
//              empty last block of fixed codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/files/output_file.h"
#include "pc/bios/video.h"

namespace host {

// Rows top first, (width + 7) / 8 bytes each, the most significant bit
// leftmost, a set bit white.
struct OneBitPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rows;
};

// PNG's CRC-32 (that of ISO 3309 and zlib) and zlib's Adler-32, carried on
// from an earlier value for the bytes before.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler = 1);
// Adler-32 carried on from adler over times (below 2^32) copies of a line of
// line_bytes bytes whose own Adler-32 is line_adler, without going over its
// bytes.
uint32_t adler32_repeated(uint32_t line_adler, std::size_t line_bytes, std::size_t times, uint32_t adler);

// The whole PNG file of the picture, quick to make: lines stored or copied.
std::vector<uint8_t> quick_png(const OneBitPicture& picture);

// The user's sentence for a failure to write path.
std::string failure_text(const std::string& path, const OutputFailure& failure);

// Writes bytes as the file at path as OutputFile writes (a new file put in
// place only when whole, a device or FIFO written as it is): a failure
// leaves whatever was at path as it was and throws std::runtime_error with
// a sentence for the user.
void write_picture_file(const std::string& path, std::span<const uint8_t> bytes);

// A screen's rows (a GraphicsFrame's bytes) as a PNG file at path, written
// so.
void write_png(const std::string& path, std::span<const uint8_t, std::tuple_size_v<pc::GraphicsFrame>> frame);

}  // namespace host
