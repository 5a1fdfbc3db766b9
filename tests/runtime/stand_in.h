// The link seam for the run-time's tests: a stand-in main operation that runs
// whatever body a test hands it, and helpers to look at the data segment and
// the MCB chain from outside.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/runtime/internal.h"
#include "converter/runtime/runtime.h"
#include "tests/support/test_pc.h"

namespace korvan::testing {

using MainBody = std::function<void(Cpu& cpu, uint16_t argument_count, NearPtr argument_vector)>;

// The stand-in's static data: seven bytes, so that the heap start needs
// rounding.
inline constexpr std::array<uint8_t, 7> stand_in_static_data{'s', 't', 'a', 'n', 'd', 0, 'i'};
inline constexpr NearPtr heap_start = (conversion_data_offset + stand_in_static_data.size() + 1) & ~1u;

// Loads and runs the converter with these host words; body plays the main
// operation.
pc::RunResult run_korvan(pc::testing::TestPc& pc, const MainBody& body, const std::vector<std::string>& words = {});
// The same with the PSP's command tail replaced by these raw characters
// before start-up reads it (tabs, bytes above 7Fh and all).
pc::RunResult run_korvan_with_tail(pc::testing::TestPc& pc, std::string_view raw_tail, const MainBody& body);

// Names a case of a parameterised test after its `name` field.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

uint16_t data_word(const Cpu& cpu, NearPtr at);
void set_data_word(Cpu& cpu, NearPtr at, uint16_t value);
// The NUL-terminated text at a near pointer.
std::string text_at(const Cpu& cpu, NearPtr at);
// Copies a text and its NUL into a fresh near-heap block.
NearPtr put_text(Cpu& cpu, std::string_view text);
std::vector<uint8_t> bytes_at(const Cpu& cpu, NearPtr at, uint16_t count);
void put_bytes(Cpu& cpu, NearPtr at, const std::vector<uint8_t>& bytes);

struct ChainBlock {
  uint16_t segment;  // of the control block
  uint8_t signature;
  uint16_t owner;
  uint16_t size_paragraphs;
  bool operator==(const ChainBlock&) const = default;
};
// The MCB chain from a control block to the last one.
std::vector<ChainBlock> chain_from(pc::Memory& memory, uint16_t first_mcb);
// Blocks whose owner is their own block segment: the arena's mark. The
// program's own block, which its PSP owns and so carries the same mark, is
// not counted.
int self_owned_blocks(pc::Machine& machine);

// The machine behind the converter's door, for a test that looks past it.
inline pc::Machine& machine_of(Cpu& cpu) { return static_cast<pc::Machine&>(cpu.door); }

}  // namespace korvan::testing
