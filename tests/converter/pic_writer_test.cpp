/*
 * Checks the bit-doubling table and the row expansion built on it. table makes the table with one
 * two-byte entry, high byte first, for each byte value, and double_row looks up the bytes of a row
 * in it. Chosen values fix the order of bits and bytes, and folding all 256 entries back shows
 * that each one stands for its own value.
 */
#include "converter/pic_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes table() {
  Bytes t(bit_doubling_table_bytes);
  fill_bit_doubling_table(t);
  return t;
}

TEST(BitDoublingTable, DoublesEachBitHighByteFirst) {
  const Bytes t = table();
  const struct {
    uint8_t value;
    uint8_t high;
    uint8_t low;
  } cases[] = {{0x80, 0xC0, 0x00}, {0x01, 0x00, 0x03}, {0xA5, 0xCC, 0x33}, {0x0F, 0x00, 0xFF},
               {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x40, 0x30, 0x00}, {0x10, 0x03, 0x00}};
  for (const auto& c : cases) {
    EXPECT_EQ(t[2 * c.value], c.high) << int{c.value};
    EXPECT_EQ(t[2 * c.value + 1], c.low) << int{c.value};
  }
}

TEST(BitDoublingTable, EveryEntryFoldsBackToItsValue) {
  // Each pair of adjacent bits is equal, and taking one of each gives v.
  const Bytes t = table();
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned entry = t[2 * v] << 8 | t[2 * v + 1];
    unsigned folded = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const unsigned pair = entry >> (2 * bit) & 3;
      ASSERT_TRUE(pair == 0 || pair == 3) << v;
      folded |= (pair & 1) << bit;
    }
    ASSERT_EQ(folded, v);
  }
}

TEST(DoubleRow, PutsEachBytesEntryAtTwiceItsPosition) {
  const Bytes row{0x80, 0xA5, 0x0F};
  // The filler 77 would show wherever double_row left a byte unwritten.
  Bytes expanded(6, 0x77);
  double_row(table(), row, expanded);
  EXPECT_EQ(expanded, (Bytes{0xC0, 0x00, 0xCC, 0x33, 0x00, 0xFF}));
}

}  // namespace
}  // namespace korvan
