#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "tests/support/test_pc.h"

namespace pc::testing {
namespace {

struct MemoryKbCase {
  const char* text;
  std::optional<uint16_t> value;
};

TEST(ParseMemoryKb, TakesWholeKibFrom40To640) {
  for (const MemoryKbCase& c : {MemoryKbCase{"640", 640}, MemoryKbCase{"40", 40}, MemoryKbCase{"256", 256},
                                MemoryKbCase{"39", {}}, MemoryKbCase{"641", {}}, MemoryKbCase{"", {}},
                                MemoryKbCase{"64k", {}}, MemoryKbCase{"-1", {}}, MemoryKbCase{" 64", {}}}) {
    std::string message;
    EXPECT_EQ(parse_memory_kb(c.text, message), c.value) << c.text;
    EXPECT_EQ(message.empty(), c.value.has_value()) << c.text;
  }
}

TEST(ParseMemoryKb, SaysWhatIsWrong) {
  std::string message;
  parse_memory_kb("lots", message);
  EXPECT_EQ(message, "PC_MEMORY_KB must be a whole number of KiB from 40 to 640, not \"lots\"");
}

TEST(Memory, WordsAreLittleEndianAndWrapInTheirSegment) {
  Memory memory;
  memory.write16(0x1000, 0x0010, 0xBEEF);
  EXPECT_EQ(memory.read8(0x1001, 0x0000), 0xEF);
  EXPECT_EQ(memory.read8(0x1001, 0x0001), 0xBE);
  memory.write16(0x2000, 0xFFFF, 0x1234);
  EXPECT_EQ(memory.read8(0x2000, 0xFFFF), 0x34);
  EXPECT_EQ(memory.read8(0x2000, 0x0000), 0x12);
}

TEST(Memory, AddressesWrapAtOneMebibyte) {
  Memory memory;
  memory.write8(0xFFFF, 0x0010, 0x77);
  EXPECT_EQ(memory.read8(0x0000, 0x0000), 0x77);
  const std::vector<uint8_t> data{1, 2, 3, 4};
  memory.copy_in(address_space_bytes - 2, data);
  std::vector<uint8_t> back(4);
  memory.copy_out(address_space_bytes - 2, back);
  EXPECT_EQ(back, data);
  EXPECT_EQ(memory.read8(0, 1), 4);
  EXPECT_THROW(memory.bytes(address_space_bytes - 1, 2), std::out_of_range);
}

// Runs that start and end inside a page, span whole pages, or lie in one.
TEST(Memory, ClearZeroesExactlyTheRunGiven) {
  for (const auto& [linear, count] : {std::pair<uint32_t, std::size_t>{0x1234, 0x5000},
                                      {0x3000, 0x2000},
                                      {0x10FFF, 2},
                                      {0x20000, 0},
                                      {address_space_bytes - 0x1001, 0x1001}}) {
    Memory memory;
    const auto all = memory.bytes(0, address_space_bytes);
    std::ranges::fill(all, uint8_t{0xA5});
    memory.clear(linear, count);
    uint32_t first_wrong = address_space_bytes;
    for (uint32_t at = 0; at < address_space_bytes && first_wrong == address_space_bytes; ++at) {
      if (all[at] != (at >= linear && at - linear < count ? 0 : 0xA5)) first_wrong = at;
    }
    EXPECT_EQ(first_wrong, address_space_bytes) << "run " << linear << "+" << count;
  }
  Memory memory;
  EXPECT_THROW(memory.clear(address_space_bytes - 1, 2), std::out_of_range);
}

}  // namespace
}  // namespace pc::testing
