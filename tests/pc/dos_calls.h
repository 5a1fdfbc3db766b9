// Helpers for calling DOS on a test machine with a small program loaded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/loader.h"
#include "tests/support/test_pc.h"

namespace pc::testing {

// A program with 4 KiB of static data to hold names and buffers, 1 KiB of
// stack, and no extra memory beyond what it needs.
inline constexpr LoadImage small_image{0x100, 0x1000, 0x400, 0, 0, {}};

inline ProgramStart load(TestPc& pc, const LoadImage& image = small_image, std::string_view tail = "") {
  ProgramStart start;
  std::string message;
  const Program program{"TEST.EXE", image, nullptr};
  EXPECT_TRUE(load_program(pc.machine, program, tail, start, message)) << message;
  return start;
}

inline Registers int21(Door& machine, Registers regs) {
  machine.interrupt(0x21, regs);
  return regs;
}

inline Registers call(Door& machine, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t ds = 0,
                      uint16_t es = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  regs.ds = ds;
  regs.es = es;
  return int21(machine, regs);
}

// Writes the bytes of text (and a NUL after it) at segment:offset.
// Makes calls as a running program makes them, the last of which must end
// it; returns the exit code.
inline int exit_code_after(Machine& machine, const std::function<void()>& ending_calls) {
  return run_on_program_stack(machine, [&] {
    ending_calls();
    ADD_FAILURE() << "the program went on";
  });
}

inline void put_text(Memory& memory, uint16_t segment, uint16_t offset, std::string_view text) {
  for (const char c : text) memory.write8(segment, offset++, static_cast<uint8_t>(c));
  memory.write8(segment, offset, 0);
}

inline std::string get_text(const Memory& memory, uint16_t segment, uint16_t offset, std::size_t count) {
  const auto bytes = memory.bytes(segment, offset, count);
  return {bytes.begin(), bytes.end()};
}

// Names the cases of a parameterised test by their name field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.name;
  }
};

// One memory control block as a test sees it.
struct Block {
  uint16_t mcb;
  char signature;
  uint16_t owner;
  uint16_t size_paragraphs;
  bool operator==(const Block&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Block& block) {
  return out << std::hex << "{MCB " << block.mcb << " '" << block.signature << "' owner " << block.owner << " size "
             << block.size_paragraphs << "}";
}

// The chain from DOS's first MCB to the first 'Z' (or an invalid signature).
inline std::vector<Block> chain(Machine& machine) {
  std::vector<Block> blocks;
  for (Mcb mcb(machine.memory, machine.dos.first_mcb); mcb.is_valid(); mcb = Mcb(machine.memory, mcb.next_segment())) {
    blocks.push_back({mcb.segment(), static_cast<char>(mcb.signature()), mcb.owner(), mcb.size_paragraphs()});
    if (mcb.is_last()) break;
  }
  return blocks;
}

}  // namespace pc::testing
