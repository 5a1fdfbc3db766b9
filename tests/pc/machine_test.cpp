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

// A fresh memory reads zero and a clear leaves what no write reached as it
// is: each way of writing, in the run's first or last piece, inside it,
// across pieces or at the top, is cleared; the bytes beside the run keep
// what was written.
TEST(Memory, ClearZeroesWhatEachWayOfWritingLeftInTheRun) {
  using Write = void (*)(Memory&, uint32_t);
  const std::pair<const char*, Write> ways[] = {
      {"write8",
       [](Memory& m, uint32_t at) {
         for (const uint32_t byte : {at, at + 1}) m.write8(static_cast<uint16_t>(byte >> 4), byte & 0xF, 0xA5);
       }},
      {"write16", [](Memory& m, uint32_t at) { m.write16(static_cast<uint16_t>(at >> 4), at & 0xF, 0xA5A5); }},
      {"bytes", [](Memory& m, uint32_t at) { std::ranges::fill(m.bytes(at, 2), uint8_t{0xA5}); }},
      {"copy_in",
       [](Memory& m, uint32_t at) {
         m.copy_in(at, std::vector<uint8_t>{0xA5, 0xA5});
       }},
  };
  struct Case {
    uint32_t linear;
    std::size_t count;
    uint32_t written;  // where two bytes are written before the clear
  };
  const Case cases[] = {
      {0x1234, 0x30000, 0x1234},                                          // the run's first bytes
      {0x1234, 0x30000, 0x31232},                                         // its last
      {0x1234, 0x30000, 0x17FFF},                                         // across two pieces inside it
      {0x1234, 0x30000, 0x1233},                                          // one byte before it, one in it
      {0x1234, 0x30000, 0x31233},                                         // one in it, one after it
      {0x20FF0, 0x20, 0x20FFF},                                           // a short run across two pieces
      {address_space_bytes - 0x20000, 0x20000, address_space_bytes - 2},  // at the top
  };
  for (const auto& [way, write] : ways) {
    for (const Case& c : cases) {
      Memory memory;
      write(memory, c.written);
      memory.clear(c.linear, c.count);
      const Memory& read = memory;
      const auto all = read.bytes(0, address_space_bytes);
      uint32_t first_wrong = address_space_bytes;
      for (uint32_t at = 0; at < address_space_bytes && first_wrong == address_space_bytes; ++at) {
        const bool kept = at - c.written < 2 && !(at >= c.linear && at - c.linear < c.count);
        if (all[at] != (kept ? 0xA5 : 0)) first_wrong = at;
      }
      EXPECT_EQ(first_wrong, address_space_bytes)
          << way << " at " << c.written << ", run " << c.linear << "+" << c.count;
    }
  }
}

}  // namespace
}  // namespace pc::testing
