// MacPaint file, as the viewer reads it:
//
//   offset (bare)  offset (MacBinary)  bytes  content
//   -              0                   128    MacBinary header (tested, see below)
//   0              128                 512    MacPaint header (skipped unread)
//   512            640                 rest   PackBits stream of 720 rows x 72 bytes
//
// MacBinary header, the bytes tested:
//   0      byte   0
//   1      byte   name length n, 1..63        (bytes 0-1 as a big-endian word: 1..63)
//   2      n      name
//   2+n    byte   0 (simple test: the name's bytes are 32..127)
//   65     4      file type "PNTG" (standard header of a MacPaint document)
//   74     byte   0
//   82     byte   0
//
// PackBits item: control byte c, then
//   c = 00h..7Fh  c + 1 bytes, copied
//   c = 80h..FFh  one byte, repeated 257 - c times (80h: 129 times)
// A set bit in the file is black; every decoded byte is inverted so that a
// set bit is lit.
#include <algorithm>
#include <cstring>

#include "viewer/vistel.h"

namespace vistel {

namespace {

constexpr uint8_t max_name_length = 63;
constexpr std::size_t type_offset = 65;
constexpr std::string_view macpaint_type = "PNTG";
constexpr std::size_t zero_byte_offsets[] = {0, 74, 82};

bool passes_name_test(std::span<const uint8_t> file_bytes) {
  if (file_bytes.size() < 2) return false;
  const unsigned length = file_bytes[0] << 8 | file_bytes[1];
  if (length == 0 || length > max_name_length || file_bytes.size() < 2 + length + 1) return false;
  const auto name = file_bytes.subspan(2, length);
  return std::all_of(name.begin(), name.end(), [](uint8_t c) { return c >= 32 && c <= 127; }) &&
         file_bytes[2 + length] == 0;
}

bool is_macpaint_document_header(std::span<const uint8_t> file_bytes) {
  if (file_bytes.size() < macbinary_header_bytes) return false;
  const uint8_t length = file_bytes[1];
  return std::all_of(std::begin(zero_byte_offsets), std::end(zero_byte_offsets),
                     [&](std::size_t at) { return file_bytes[at] == 0; }) &&
         length >= 1 && length <= max_name_length &&
         std::equal(macpaint_type.begin(), macpaint_type.end(), file_bytes.begin() + type_offset);
}

// The fast path writes items in whole chunks of 16 bytes; an item of up to
// 129 bytes then touches at most 144.
constexpr std::size_t chunk_bytes = 16;
constexpr std::size_t max_item_bytes = 144;

// Two 8-byte words at a time: loaded whole, then stored whole.
void invert_chunk(uint8_t* out, const uint8_t* in) {
  uint64_t words[2];
  std::memcpy(words, in, chunk_bytes);
  words[0] = ~words[0];
  words[1] = ~words[1];
  std::memcpy(out, words, chunk_bytes);
}

void fill_chunk(uint8_t* out, uint64_t pattern) {
  const uint64_t words[2] = {pattern, pattern};
  std::memcpy(out, words, chunk_bytes);
}

}  // namespace

bool has_macbinary_header(std::span<const uint8_t> file_bytes) {
  return passes_name_test(file_bytes) || is_macpaint_document_header(file_bytes);
}

void decode_picture(std::span<const uint8_t> read_buffer, std::size_t byte_count, std::span<uint8_t> picture_area) {
  const std::size_t end = std::min(byte_count, read_buffer.size());
  std::size_t read = macpaint_header_bytes;
  if (has_macbinary_header(read_buffer.first(end))) read += macbinary_header_bytes;
  const uint8_t* in = read_buffer.data();
  uint8_t* out = picture_area.data();
  std::size_t write = 0;
  while (read < end && write < picture_area.size()) {
    const uint8_t control = in[read++];
    const bool copy = control < 0x80;
    const std::size_t count = copy ? control + 1u : 257u - control;
    const std::size_t data_bytes = copy ? count : 1;
    if (data_bytes > read_buffer.size() - read) break;
    if (write + max_item_bytes <= picture_area.size() && (!copy || read + max_item_bytes <= read_buffer.size())) {
      // Whole chunks, which may run past the item: later items or the
      // clearing below overwrite the excess.
      if (copy) {
        for (std::size_t at = 0; at < count; at += chunk_bytes) invert_chunk(out + write + at, in + read + at);
      } else {
        const uint64_t pattern = uint64_t{static_cast<uint8_t>(~in[read])} * 0x0101010101010101u;
        for (std::size_t at = 0; at < count; at += chunk_bytes) fill_chunk(out + write + at, pattern);
      }
      write += count;
    } else {
      const std::size_t kept = std::min(count, picture_area.size() - write);
      if (copy) {
        std::transform(in + read, in + read + kept, out + write, [](uint8_t b) { return static_cast<uint8_t>(~b); });
      } else {
        std::fill_n(out + write, kept, static_cast<uint8_t>(~in[read]));
      }
      write += kept;
    }
    read += data_bytes;
  }
  std::fill(out + write, out + picture_area.size(), uint8_t{0});
}

}  // namespace vistel
