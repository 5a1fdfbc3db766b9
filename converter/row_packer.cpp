#include "converter/row_packer.h"

#include <array>
#include <cassert>

namespace korvan {
namespace {

// Runs this short (and not of the escape value) cost less as plain bytes.
constexpr std::size_t longest_plain_run = 3;
constexpr std::size_t shortest_long_run = 256;

// The least frequent value of the row, the lowest winning a tie. Where a
// value is missing (always in rows shorter than 256 bytes) that is the lowest
// missing one, found from which values occur without counting them.
uint8_t choose_escape(std::span<const uint8_t> row) {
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

}  // namespace

uint16_t pack_row(std::span<const uint8_t> row, std::span<uint8_t> block) {
  assert(!row.empty() && block.size() >= max_block_bytes(row.size()));
  const uint8_t escape = choose_escape(row);
  put_word(block, 2, row.size());
  block[4] = escape;

  std::size_t out = block_header_bytes;
  std::size_t at = 0;
  while (at < row.size()) {
    const uint8_t value = row[at];
    std::size_t end = at + 1;
    while (end < row.size() && row[end] == value) ++end;
    const std::size_t run = end - at;
    if (run <= longest_plain_run && value != escape) {  // written out: a loop here became a call of memset
      block[out] = value;
      if (run >= 2) block[out + 1] = value;
      if (run == 3) block[out + 2] = value;
      out += run;
    } else {
      block[out++] = escape;
      if (run < shortest_long_run) {
        block[out++] = static_cast<uint8_t>(run);
      } else {
        block[out++] = 0;
        put_word(block, out, run);
        out += 2;
      }
      block[out++] = value;
    }
    at = end;
  }
  put_word(block, 0, out);
  return static_cast<uint16_t>(out);
}

}  // namespace korvan
