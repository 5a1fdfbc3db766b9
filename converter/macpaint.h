// MacPaint source reading: the MacBinary test and PackBits decoding.
//
// The source file:
//   with MacBinary  without  bytes  content
//   0               -        128    MacBinary header
//   128             0        512    MacPaint header, skipped unread
//   640             512      rest   packed picture data
//
// The MacBinary header bytes that are judged:
//   0      byte   0
//   1      byte   name length n, 1 to 63
//   2      n      name
//   65     4      file type ("PNTG" for a MacPaint document)
//   74     byte   0
//   82     byte   0
//
// Packed picture data, one stream over all rows:
//   control n 0-127    then n + 1 bytes, each taken inverted
//   control n 128-255  then one byte, taken inverted 257 - n times
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/runtime/runtime.h"

namespace korvan {

inline constexpr uint16_t macbinary_header_bytes = 128;
inline constexpr uint16_t macpaint_header_bytes = 512;

// True when the first bytes of a file (head, as many as were read) begin with
// a MacBinary header: byte 0 is 0 and the name length is 1 to 63, and either
// every name byte is 32 to 127 with a 0 after the name, or the header is a
// standard one of a MacPaint document (type "PNTG", bytes 74 and 82 zero).
// Only bytes that were read are judged; a head too short for a test fails it.
bool has_macbinary_header(std::span<const uint8_t> head);

// Decodes packed data into picture, inverting every byte. Returns 0 when
// exactly picture.size() bytes were produced (later packed bytes are
// ignored), -1 when an item would carry the output past the end or the
// packed data ends first. Nothing past the picture is ever written; on -1,
// bytes after the last item decoded may have been.
int16_t unpack_picture(std::span<const uint8_t> packed, std::span<uint8_t> picture);

// The next two bytes of the file as a word, low byte first; FFFFh when fewer
// than two bytes were read.
uint16_t read_word(Cpu& cpu, uint16_t handle);

// Judges the file from its start and leaves it at offset 128 when it begins
// with a MacBinary header (returns 1), else at offset 0 (returns 0).
int16_t skip_macbinary_header(Cpu& cpu, uint16_t handle);

}  // namespace korvan
