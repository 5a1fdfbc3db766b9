#include "converter/macpaint.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace korvan {
namespace {

constexpr std::size_t longest_name = 63;
constexpr std::size_t file_type_offset = 65;
constexpr std::array<uint8_t, 4> macpaint_file_type{'P', 'N', 'T', 'G'};
constexpr std::size_t zero_byte_offsets[] = {74, 82};
constexpr uint8_t inverted = 0xFF;

bool has_plain_name(std::span<const uint8_t> head, std::size_t name_length) {
  if (head.size() < 2 + name_length + 1) return false;
  const auto name = head.subspan(2, name_length);
  const bool printable = std::all_of(name.begin(), name.end(), [](uint8_t c) { return static_cast<int8_t>(c) >= 32; });
  return printable && head[2 + name_length] == 0;
}

bool is_macpaint_document_header(std::span<const uint8_t> head) {
  if (head.size() <= zero_byte_offsets[1]) return false;
  const auto type = head.subspan(file_type_offset, macpaint_file_type.size());
  return std::equal(type.begin(), type.end(), macpaint_file_type.begin()) &&
         std::all_of(std::begin(zero_byte_offsets), std::end(zero_byte_offsets),
                     [&](std::size_t at) { return head[at] == 0; });
}

}  // namespace

bool has_macbinary_header(std::span<const uint8_t> head) {
  if (head.size() < 2) return false;
  const std::size_t name_length = head[0] * 256u + head[1];
  if (name_length == 0 || name_length > longest_name) return false;
  return has_plain_name(head, name_length) || is_macpaint_document_header(head);
}

namespace {

// Writes count bytes at out through piece(to, offset, bytes), a piece of
// 8, 4, 2 or 1 bytes at a time: whole words, then the last as a word that
// overlaps the one before (for fewer than eight bytes, two overlapping
// halves or quarters). Nothing outside the count bytes is written, and no
// item costs a call or a loop of single bytes.
template <class Piece>
void store_pieces(uint8_t* out, std::size_t count, Piece piece) {
  if (count >= 8) {
    for (std::size_t done = 0; done + 8 < count; done += 8) piece(out + done, done, 8);
    piece(out + count - 8, count - 8, 8);
  } else if (count >= 4) {
    piece(out, 0, 4);
    piece(out + count - 4, count - 4, 4);
  } else if (count >= 2) {
    piece(out, 0, 2);
    piece(out + count - 2, count - 2, 2);
  } else {
    piece(out, 0, 1);
  }
}

// Items decoded while this much room is left before the picture's end and
// before the packed data's end are stored in whole 16-byte chunks (the longest
// item, 129 bytes, rounded up), without checks: a chunk past the item's end is
// overwritten by the items after it. The rest is decoded exactly.
constexpr std::size_t chunk_bytes = 16;
constexpr std::size_t chunked_room = 144;

void store_chunk(uint8_t* to, uint64_t low, uint64_t high) {
  std::memcpy(to, &low, sizeof low);
  std::memcpy(to + sizeof low, &high, sizeof high);
}

uint64_t inverted_word(const uint8_t* from) {
  uint64_t word;
  std::memcpy(&word, from, sizeof word);
  return ~word;
}

}  // namespace

int16_t unpack_picture(std::span<const uint8_t> packed, std::span<uint8_t> picture) {
  const std::size_t wanted = picture.size();
  std::size_t produced = 0;
  std::size_t at = 0;
  while (wanted - produced >= chunked_room && packed.size() - at >= chunked_room) {
    const uint8_t control = packed[at++];
    uint8_t* const to = picture.data() + produced;
    if (control >= 128) {
      const std::size_t run = 257u - control;
      const uint64_t repeated = 0x0101010101010101u * static_cast<uint8_t>(packed[at++] ^ inverted);
      store_chunk(to, repeated, repeated);
      for (std::size_t done = chunk_bytes; done < run; done += chunk_bytes) store_chunk(to + done, repeated, repeated);
      produced += run;
    } else {
      const std::size_t literal = control + 1u;
      const uint8_t* const from = packed.data() + at;
      store_chunk(to, inverted_word(from), inverted_word(from + 8));
      for (std::size_t done = chunk_bytes; done < literal; done += chunk_bytes) {
        store_chunk(to + done, inverted_word(from + done), inverted_word(from + done + 8));
      }
      at += literal;
      produced += literal;
    }
  }
  while (produced != wanted) {
    if (at == packed.size()) return -1;
    const uint8_t control = packed[at++];
    if (control >= 128) {
      const std::size_t run = 257u - control;
      if (at == packed.size() || produced + run > wanted) return -1;
      const uint64_t repeated = 0x0101010101010101u * static_cast<uint8_t>(packed[at++] ^ inverted);
      store_pieces(picture.data() + produced, run,
                   [&](uint8_t* to, std::size_t, std::size_t bytes) { std::memcpy(to, &repeated, bytes); });
      produced += run;
    } else {
      const std::size_t literal = control + 1u;
      if (packed.size() - at < literal || produced + literal > wanted) return -1;
      const uint8_t* const from = packed.data() + at;
      store_pieces(picture.data() + produced, literal, [&](uint8_t* to, std::size_t offset, std::size_t bytes) {
        uint64_t piece = 0;
        std::memcpy(&piece, from + offset, bytes);
        piece = ~piece;
        std::memcpy(to, &piece, bytes);
      });
      at += literal;
      produced += literal;
    }
  }
  return 0;
}

uint16_t read_word(Cpu& cpu, uint16_t handle) {
  StackFrame word(cpu, 2);
  if (read_file(cpu, handle, word.address(), 2) != 2) return 0xFFFF;
  return cpu.door.memory.read16(cpu.ds, word.address());
}

int16_t skip_macbinary_header(Cpu& cpu, uint16_t handle) {
  StackFrame head(cpu, macbinary_header_bytes);
  const uint16_t first = read_word(cpu, handle);
  // Bytes 0 and 1 read as one big-endian value: the name length when byte 0 is 0.
  const uint16_t name_length = static_cast<uint16_t>((first << 8) | (first >> 8));
  pc::Memory& memory = cpu.door.memory;
  memory.write8(cpu.ds, head.address(), static_cast<uint8_t>(name_length >> 8));
  memory.write8(cpu.ds, static_cast<uint16_t>(head.address() + 1), static_cast<uint8_t>(name_length));
  std::size_t head_bytes = 2;
  if (name_length >= 1 && name_length <= longest_name) {
    const int32_t got = read_file(cpu, handle, static_cast<NearPtr>(head.address() + 2), macbinary_header_bytes - 2);
    if (got > 0) head_bytes += static_cast<std::size_t>(got);
  }
  const bool found = has_macbinary_header(memory.bytes(cpu.ds, head.address(), head_bytes));
  seek_file(cpu, handle, found ? macbinary_header_bytes : 0, 0);
  return found ? 1 : 0;
}

}  // namespace korvan
