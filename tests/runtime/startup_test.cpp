// Start-up: the sizing of the data segment, the stack moved into it, the
// shrunk DOS block, the initial static data, and the command tail split into
// the argument vector.
#include <gtest/gtest.h>

#include "tests/runtime/stand_in.h"

namespace korvan::testing {
namespace {

using pc::testing::TestPc;

constexpr uint16_t top_reserve = 0x60;
constexpr uint16_t minimum_free = 0x200;
constexpr uint16_t segment_ceiling = 0x1000;

struct Seen {
  bool called = false;
  uint16_t psp = 0, ds = 0, ss = 0, sp = 0;
  uint16_t program_block_paragraphs = 0;
  std::vector<std::string> arguments;  // slot 0 first
  std::vector<NearPtr> argument_pointers;
};

MainBody record(Seen& seen) {
  return [&seen](Cpu& cpu, uint16_t argument_count, NearPtr argument_vector) {
    seen.called = true;
    seen.psp = cpu.psp;
    seen.ds = cpu.ds;
    seen.ss = cpu.ss;
    seen.sp = cpu.sp;
    seen.program_block_paragraphs = pc::Mcb(cpu.door.memory, static_cast<uint16_t>(cpu.psp - 1)).size_paragraphs();
    for (uint16_t i = 0; i < argument_count; ++i) {
      const NearPtr pointer = data_word(cpu, static_cast<NearPtr>(argument_vector + 2 * i));
      seen.argument_pointers.push_back(pointer);
      seen.arguments.push_back(text_at(cpu, pointer));
    }
  };
}

// The first paragraph beyond the load image and its initial stack.
uint16_t program_end(uint16_t ds) {
  const pc::LoadImage& image = korvan_program().image;
  return static_cast<uint16_t>(ds + (image.static_data_bytes + 15) / 16 + image.initial_stack_bytes / 16);
}

uint16_t top_for(uint16_t memory_kb) { return static_cast<uint16_t>(memory_kb * 64); }

Seen run_on(uint16_t memory_kb, pc::RunResult& result) {
  TestPc pc({.memory_kb = memory_kb});
  Seen seen;
  result = run_korvan(pc, record(seen));
  return seen;
}

TEST(StartUp, OnA640KMachineTheDataSegmentIsAFull64KAndTheFirstStackWordIsItsLastTwoBytes) {
  TestPc pc;
  Seen seen;
  uint8_t count_byte = 0xEE;
  uint8_t after_count = 0xEE;
  const pc::RunResult result = run_korvan(pc, [&](Cpu& cpu, uint16_t count, NearPtr vector) {
    record(seen)(cpu, count, vector);
    count_byte = cpu.door.memory.read8(cpu.ds, 0xFFFE);
    after_count = cpu.door.memory.read8(cpu.ds, 0xFFFF);
  });
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(seen.ss, seen.ds);
  // The empty tail's copy (count byte and carriage return) is the first word
  // pushed.
  EXPECT_EQ(seen.sp, 0xFFFE);
  EXPECT_EQ(count_byte, 0);
  EXPECT_EQ(after_count,
            0);  // the carriage return, now the NUL after the last character
  EXPECT_EQ(seen.program_block_paragraphs, seen.ds + segment_ceiling - seen.psp);
}

TEST(StartUp, ShrinksTheProgramBlockSoThatAllMemoryAboveTheDataSegmentIsFree) {
  TestPc pc;
  uint16_t end = 0;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) { end = static_cast<uint16_t>(cpu.ds + segment_ceiling); });
  bool found = false;
  for (const ChainBlock& block : chain_from(pc.machine.memory, pc::dos_first_mcb)) {
    if (block.segment != end) continue;
    found = true;
    EXPECT_EQ(block.owner, pc::Mcb::owner_free);
    EXPECT_EQ(block.segment + 1 + block.size_paragraphs, top_for(640));
  }
  EXPECT_TRUE(found) << "no control block at the data segment's end";
}

TEST(StartUp, WhereMemoryIsShortTheDataSegmentEnds60hParagraphsBelowTheTop) {
  constexpr uint16_t memory_kb = 96;
  pc::RunResult result;
  const Seen seen = run_on(memory_kb, result);
  ASSERT_TRUE(seen.called);
  const uint16_t end = top_for(memory_kb) - top_reserve;
  ASSERT_LT(end, seen.ds + segment_ceiling) << "96 KiB no longer short of a full segment";
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(seen.sp, static_cast<uint16_t>((end - seen.ds) * 16 - 2));
  EXPECT_EQ(seen.program_block_paragraphs, end - seen.psp);
}

TEST(StartUp, NeedsAtLeast200hFreeParagraphsBeyondTheProgramEnd) {
  pc::RunResult result;
  const uint16_t ds = run_on(640, result).ds;
  // The smallest memory whose limit lies 200h paragraphs or more above the
  // program end.
  const auto enough_kb = static_cast<uint16_t>((program_end(ds) + minimum_free + top_reserve + 63) / 64);

  const Seen enough = run_on(enough_kb, result);
  EXPECT_TRUE(enough.called);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(enough.program_block_paragraphs, top_for(enough_kb) - top_reserve - enough.psp);

  TestPc pc({.memory_kb = static_cast<uint16_t>(enough_kb - 1)});
  bool called = false;
  result = run_korvan(pc, [&](Cpu&, uint16_t, NearPtr) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(pc.output_text(), "Not enough memory to run program");
}

TEST(StartUp, UnderDos1TheProgramBlockIsNotShrunk) {
  TestPc pc({.memory_kb = 640, .dos_major = 0, .dos_minor = 0});
  Seen seen;
  const pc::RunResult result = run_korvan(pc, record(seen));
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(seen.program_block_paragraphs, top_for(640) - seen.psp);
  EXPECT_EQ(seen.sp, 0xFFFE);
}

TEST(StartUp, LaysDownTheInitialStaticData) {
  TestPc pc;
  std::vector<uint8_t> modes;
  std::vector<uint16_t> words;
  std::vector<uint8_t> conversion_data;
  uint16_t space_left = 0;
  uint16_t sp = 0;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    modes = bytes_at(cpu, layout::handle_modes, 16);
    for (NearPtr at = layout::file_error; at < layout::argument_vector; at += 2) words.push_back(data_word(cpu, at));
    conversion_data = bytes_at(cpu, conversion_data_offset, stand_in_static_data.size());
    space_left = heap_space_left(cpu);
    sp = cpu.sp;
  });
  EXPECT_EQ(modes, (std::vector<uint8_t>{2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // file_error, free-list head, heap top, stack margin, arena start, the three
  // start-up parameters
  EXPECT_EQ(words, (std::vector<uint16_t>{0, 0, heap_start, 512, 0, 0x60, 0x200, 0x1000}));
  EXPECT_EQ(conversion_data, std::vector<uint8_t>(stand_in_static_data.begin(), stand_in_static_data.end()));
  EXPECT_EQ(space_left, sp - heap_start - 512);
}

struct TailCase {
  const char* name;
  std::string_view tail;
  std::vector<std::string> arguments;  // after slot 0
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, SplitsAtBlanksAndTabsAndFoldsCapitals) {
  TestPc pc;
  Seen seen;
  const pc::RunResult result = run_korvan_with_tail(pc, GetParam().tail, record(seen));
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(result.exit_code, 0);
  std::vector<std::string> expected{"c"};
  expected.insert(expected.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(seen.arguments, expected);
  // The argument texts are pieces of the tail copy at the top of the stack.
  for (std::size_t i = 1; i < seen.argument_pointers.size(); ++i) {
    EXPECT_GT(seen.argument_pointers[i], seen.sp);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTail,
    ::testing::Values(TailCase{"Empty", "", {}}, TailCase{"OnlyBlanksAndTabs", " \t  \t ", {}},
                      TailCase{
                          "RunsOfSeparatorsAroundThreeWords", " \t 0  \tpic.mac\t\t out \t", {"0", "pic.mac", "out"}},
                      TailCase{"CapitalsInEveryWord", " 1 SOURCE.MAC Dest", {"1", "source.mac", "dest"}},
                      TailCase{"BytesFrom80hUnchanged", " \x80\xC4\xFF \xE9T\xC9", {"\x80\xC4\xFF", "\xE9t\xC9"}},
                      TailCase{"CommasWithoutBlanksMakeOneWord", " 0,a,b", {"0,a,b"}},
                      TailCase{"TheUsageFormKeepsItsCommas", " 0, pic.mac, out", {"0,", "pic.mac,", "out"}},
                      TailCase{"QuotesBelongToTheirWords", " \"a b\"", {"\"a", "b\""}},
                      TailCase{"OddLengthTail", " abc", {"abc"}}),
    case_name<TailCase>);

TEST(CommandTail, HostWordsArriveThroughTheLoadersTail) {
  TestPc pc;
  Seen seen;
  run_korvan(pc, record(seen), {"0", "PIC.MAC", "Out"});
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"c", "0", "pic.mac", "out"}));
}

std::vector<std::string> words(int count) {
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back("w" + std::to_string(i));
  return result;
}

TEST(CommandTail, ThirtyArgumentsAreAccepted) {
  TestPc pc;
  Seen seen;
  const pc::RunResult result = run_korvan(pc, record(seen), words(30));
  ASSERT_TRUE(seen.called);
  EXPECT_EQ(seen.arguments.size(), 31u);
  EXPECT_EQ(seen.arguments.back(), "w29");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(CommandTail, AThirtyFirstArgumentStopsWithTooManyArgsAndCode2) {
  TestPc pc;
  Seen seen;
  const pc::RunResult result = run_korvan(pc, record(seen), words(31));
  EXPECT_FALSE(seen.called);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(pc.output_text(), "\nTOO MANY ARGS");
}

TEST(CommandTail, TheMainOperationsReturnEndsTheRunWithCode0) {
  TestPc pc;
  const pc::RunResult result = run_korvan(pc, [](Cpu& cpu, uint16_t, NearPtr) {
    set_handle_mode(cpu, 1, HandleMode::binary);
    print_line(cpu, put_text(cpu, "Invalid MacPaint picture file"));
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(pc.output_text(), "Invalid MacPaint picture file\r\n");
}

}  // namespace
}  // namespace korvan::testing
