#include "converter/row_packer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace korvan {
namespace {

// Runs this short (and not of the escape value) cost less as plain bytes.
constexpr std::size_t longest_plain_run = 3;
constexpr std::size_t shortest_long_run = 256;

static_assert(std::endian::native == std::endian::little, "row bytes are read and written as little-endian words");

constexpr uint64_t every_byte = 0x0101010101010101u;
constexpr uint64_t low_seven_bits = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t first_six_bytes_high_bit = 0x0000808080808080u;
constexpr std::size_t window_positions = 6;  // judged per eight-byte window
constexpr std::size_t window_reach = 9;      // bytes a window reads: eight, and the one after them

uint64_t bytes_at(std::span<const uint8_t> row, std::size_t at) {
  uint64_t word;
  std::memcpy(&word, row.data() + at, sizeof word);
  return word;
}

// Bit 7 of each byte that is zero set, every other bit clear.
uint64_t zero_bytes(uint64_t word) { return ~(((word & low_seven_bits) + low_seven_bits) | word | low_seven_bits); }

// Whether value occurs in the row, sixteen bytes at a time, then eight (the
// last word may overlap the one before it): a missing value is looked for
// in the whole row, with half the branches.
bool occurs_in(std::span<const uint8_t> row, uint8_t value) {
  if (row.size() < sizeof(uint64_t)) return std::find(row.begin(), row.end(), value) != row.end();
  const uint64_t repeated = every_byte * value;
  const auto found_at = [&](std::size_t at) { return zero_bytes(bytes_at(row, at) ^ repeated); };
  std::size_t at = 0;
  for (; at + 2 * sizeof(uint64_t) <= row.size(); at += 2 * sizeof(uint64_t)) {
    if ((found_at(at) | found_at(at + sizeof(uint64_t))) != 0) return true;
  }
  if (at + sizeof(uint64_t) <= row.size() && found_at(at) != 0) return true;
  return found_at(row.size() - sizeof(uint64_t)) != 0;
}

// The lowest values are tried one by one before the row is tallied: a
// picture row seldom holds more than a few of them.
constexpr unsigned values_tried_first = 4;

// The least frequent value of the row, the lowest winning a tie. Where a
// value is missing (always in rows shorter than 256 bytes) that is the lowest
// missing one, found from which values occur without counting them.
uint8_t choose_escape(std::span<const uint8_t> row) {
  for (unsigned value = 0; value < values_tried_first; ++value) {
    if (!occurs_in(row, static_cast<uint8_t>(value))) return static_cast<uint8_t>(value);
  }
  std::array<uint8_t, 256> occurs{};
  for (const uint8_t value : row) occurs[value] = 1;
  for (std::size_t value = values_tried_first; value < occurs.size(); ++value) {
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

// Every run of at most three bytes that are not the escape packs into itself.
// Of the six positions from the start of here (the row's bytes from some
// position on; next, the same from one position later), how many come before
// a run of four or more equal bytes or an escape byte begins.
std::size_t plain_positions(uint64_t here, uint64_t next, uint8_t escape) {
  const uint64_t equals_next = zero_bytes(here ^ next);
  const uint64_t run_of_four = equals_next & (equals_next >> 8) & (equals_next >> 16);
  const uint64_t stops = (run_of_four | zero_bytes(here ^ (every_byte * escape))) & first_six_bytes_high_bit;
  return stops == 0 ? window_positions : static_cast<std::size_t>(std::countr_zero(stops)) / 8;
}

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
    // Bytes that pack into themselves, a window at a time: the window's eight
    // bytes are stored whole (the size bound leaves room) and kept as far as
    // they are plain.
    while (at + window_reach <= row.size()) {
      const uint64_t here = bytes_at(row, at);
      std::memcpy(block.data() + out, &here, sizeof here);
      const std::size_t plain = plain_positions(here, bytes_at(row, at + 1), escape);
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
