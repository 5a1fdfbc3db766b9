#include "converter/row_packer.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvan {
namespace {

// Runs this short (and not of the escape value) cost less as plain bytes.
constexpr std::size_t longest_plain_run = 3;
constexpr std::size_t shortest_long_run = 256;

static_assert(std::endian::native == std::endian::little, "row bytes are read and written as little-endian words");

constexpr uint64_t every_byte = 0x0101010101010101u;

uint64_t bytes_at(std::span<const uint8_t> row, std::size_t at) {
  uint64_t word;
  std::memcpy(&word, row.data() + at, sizeof word);
  return word;
}

#if defined(__SSE2__)
// Sixteen bytes at a time with SSE2, which every x86-64 has: a mask of
// sixteen bits, one a byte, says which bytes compare equal.
__m128i bytes16_at(std::span<const uint8_t> row, std::size_t at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + at));
}

unsigned equal_bytes(__m128i x, __m128i y) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))); }

// The lowest of the values 0 to 3 that the row (16 bytes or more) does not
// hold, 4 when it holds them all: one pass, the last sixteen bytes
// overlapping the ones before.
unsigned lowest_missing_value(std::span<const uint8_t> row) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1), two = _mm_set1_epi8(2), three = _mm_set1_epi8(3);
  __m128i zeros = zero, ones = zero, twos = zero, threes = zero;
  const auto look = [&](std::size_t at) {
    const __m128i x = bytes16_at(row, at);
    zeros = _mm_or_si128(zeros, _mm_cmpeq_epi8(x, zero));
    ones = _mm_or_si128(ones, _mm_cmpeq_epi8(x, one));
    twos = _mm_or_si128(twos, _mm_cmpeq_epi8(x, two));
    threes = _mm_or_si128(threes, _mm_cmpeq_epi8(x, three));
  };
  for (std::size_t at = 0; at + 16 <= row.size(); at += 16) look(at);
  look(row.size() - 16);
  const auto any = [](__m128i found) { return _mm_movemask_epi8(found) != 0 ? 1u : 0u; };
  return static_cast<unsigned>(std::countr_one(any(zeros) | any(ones) << 1 | any(twos) << 2 | any(threes) << 3));
}

constexpr std::size_t window_positions = 14;  // judged per sixteen-byte window
constexpr std::size_t window_bytes = 16;      // stored whole
constexpr std::size_t window_reach = 17;      // bytes a window reads: sixteen, and the one after them

// Of the positions from at, how many (up to window_positions) come before a
// run of four or more equal bytes or an escape byte begins.
std::size_t plain_positions(std::span<const uint8_t> row, std::size_t at, uint8_t escape) {
  const __m128i here = bytes16_at(row, at);
  const unsigned equals_next = equal_bytes(here, bytes16_at(row, at + 1));
  const unsigned run_of_four = equals_next & (equals_next >> 1) & (equals_next >> 2);
  const unsigned stops =
      (run_of_four | equal_bytes(here, _mm_set1_epi8(static_cast<char>(escape)))) & ((1u << window_positions) - 1);
  return stops == 0 ? window_positions : static_cast<std::size_t>(std::countr_zero(stops));
}
#else
constexpr uint64_t low_seven_bits = 0x7F7F7F7F7F7F7F7Fu;

// Bit 7 of each byte that is zero set, every other bit clear.
uint64_t zero_bytes(uint64_t word) { return ~(((word & low_seven_bits) + low_seven_bits) | word | low_seven_bits); }

// Whether value occurs in the row (8 bytes or more), sixteen bytes at a time,
// then eight (the last word may overlap the one before it).
bool occurs_in(std::span<const uint8_t> row, uint8_t value) {
  const uint64_t repeated = every_byte * value;
  const auto found_at = [&](std::size_t at) { return zero_bytes(bytes_at(row, at) ^ repeated); };
  std::size_t at = 0;
  for (; at + 2 * sizeof(uint64_t) <= row.size(); at += 2 * sizeof(uint64_t)) {
    if ((found_at(at) | found_at(at + sizeof(uint64_t))) != 0) return true;
  }
  if (at + sizeof(uint64_t) <= row.size() && found_at(at) != 0) return true;
  return found_at(row.size() - sizeof(uint64_t)) != 0;
}

// The lowest of the values 0 to 3 that the row (16 bytes or more) does not
// hold, 4 when it holds them all: each looked for in turn.
unsigned lowest_missing_value(std::span<const uint8_t> row) {
  unsigned value = 0;
  while (value < 4 && occurs_in(row, static_cast<uint8_t>(value))) ++value;
  return value;
}

constexpr uint64_t first_six_bytes_high_bit = 0x0000808080808080u;
constexpr std::size_t window_positions = 6;  // judged per eight-byte window
constexpr std::size_t window_bytes = 8;      // stored whole
constexpr std::size_t window_reach = 9;      // bytes a window reads: eight, and the one after them

// Of the positions from at, how many (up to window_positions) come before a
// run of four or more equal bytes or an escape byte begins.
std::size_t plain_positions(std::span<const uint8_t> row, std::size_t at, uint8_t escape) {
  const uint64_t here = bytes_at(row, at);
  const uint64_t equals_next = zero_bytes(here ^ bytes_at(row, at + 1));
  const uint64_t run_of_four = equals_next & (equals_next >> 8) & (equals_next >> 16);
  const uint64_t stops = (run_of_four | zero_bytes(here ^ (every_byte * escape))) & first_six_bytes_high_bit;
  return stops == 0 ? window_positions : static_cast<std::size_t>(std::countr_zero(stops)) / 8;
}
#endif

// The position after the run of equal bytes that begins at at, found eight
// bytes at a time; nothing past the row is read.
std::size_t run_end(std::span<const uint8_t> row, std::size_t at) {
  const uint8_t value = row[at];
  const uint64_t repeated = every_byte * value;
  std::size_t end = at + 1;
  for (; end + sizeof(uint64_t) <= row.size(); end += sizeof(uint64_t)) {
    const uint64_t differ = bytes_at(row, end) ^ repeated;
    if (differ != 0) return end + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
  }
  while (end < row.size() && row[end] == value) ++end;
  return end;
}

// The least frequent value of the row, the lowest winning a tie. Where a
// value is missing (always in rows shorter than 256 bytes) that is the lowest
// missing one, found from which values occur without counting them.
uint8_t choose_escape(std::span<const uint8_t> row) {
  // The lowest values are looked for first: a picture row seldom holds
  // more than a few of them.
  if (row.size() >= 16) {
    const unsigned missing = lowest_missing_value(row);
    if (missing < 4) return static_cast<uint8_t>(missing);
  }
  std::array<uint8_t, 256> occurs{};
  for (const uint8_t value : row) occurs[value] = 1;
  for (std::size_t value = 0; value < occurs.size(); ++value) {
    if (occurs[value] == 0) return static_cast<uint8_t>(value);
  }
  std::array<uint16_t, 256> counts{};
  for (const uint8_t value : row) ++counts[value];
  std::size_t escape = 0;
  for (std::size_t value = 1; value < counts.size(); ++value) {
    if (counts[value] < counts[escape]) escape = value;
  }
  return static_cast<uint8_t>(escape);
}

void put_word(std::span<uint8_t> block, std::size_t at, std::size_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Writes the item for the run of value that begins at at; returns the
// position after the run and moves out past the item.
std::size_t put_run(std::span<const uint8_t> row, std::size_t at, uint8_t escape, std::span<uint8_t> block,
                    std::size_t& out) {
  const uint8_t value = row[at];
  const std::size_t end = run_end(row, at);
  const std::size_t run = end - at;
  if (run <= longest_plain_run && value != escape) {  // written out: a loop here became a call of memset
    block[out] = value;
    if (run >= 2) block[out + 1] = value;
    if (run == 3) block[out + 2] = value;
    out += run;
    return end;
  }
  block[out++] = escape;
  if (run < shortest_long_run) {
    block[out++] = static_cast<uint8_t>(run);
  } else {
    block[out++] = 0;
    put_word(block, out, run);
    out += 2;
  }
  block[out++] = value;
  return end;
}

}  // namespace

uint16_t pack_row(std::span<const uint8_t> row, std::span<uint8_t> block) {
  assert(!row.empty() && block.size() >= max_block_bytes(row.size()));
  const uint8_t escape = choose_escape(row);
  put_word(block, 2, row.size());
  block[4] = escape;

  std::size_t out = block_header_bytes;
  std::size_t at = 0;
  while (at < row.size()) {
    // Bytes that pack into themselves, a window at a time: the window's
    // bytes are stored whole (the size bound leaves room) and kept as far as
    // they are plain.
    while (at + window_reach <= row.size()) {
      std::memcpy(block.data() + out, row.data() + at, window_bytes);
      const std::size_t plain = plain_positions(row, at, escape);
      out += plain;
      at += plain;
      if (plain < window_positions) break;
    }
    at = put_run(row, at, escape, block, out);
  }
  put_word(block, 0, out);
  return static_cast<uint16_t>(out);
}

}  // namespace korvan
