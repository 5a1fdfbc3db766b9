// The DOS arena allocator: the one probe of DOS, exact fits and splits in the
// MCB chain, coalescing, release and the overflow report.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/runtime/stand_in.h"

namespace korvan::testing {
namespace {

using pc::testing::TestPc;

// Walks the chain from the segment stored in arena_start. That word is 0 until DOS has granted the
// probe of an arena_alloc, so call this only after one.
std::vector<ChainBlock> arena_chain(Cpu& cpu) {
  return chain_from(cpu.door.memory, data_word(cpu, layout::arena_start));
}

// Takes the segment of the control block itself, one below the segment that arena_alloc returns.
ChainBlock block_at(Cpu& cpu, Segment mcb_segment) {
  const pc::Mcb mcb(cpu.door.memory, mcb_segment);
  return {mcb_segment, mcb.signature(), mcb.owner(), mcb.size_paragraphs()};
}

bool has_free_neighbours(const std::vector<ChainBlock>& chain) {
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (chain[i - 1].owner == 0 && chain[i].owner == 0) return true;
  }
  return false;
}

// Finds the arena start and merges DOS's free memory above the data segment
// into one block; its size.
uint16_t one_free_block(Cpu& cpu) {
  // Allocating one paragraph makes the probe that sets arena_start; releasing it then merges it
  // with the probe's rest and the memory above, which leaves a single free block.
  Segment probe = arena_alloc(cpu, 1);
  far_release(cpu, probe);
  const auto chain = arena_chain(cpu);
  EXPECT_EQ(chain.size(), 1u);
  return chain.front().size_paragraphs;
}

// The caller keeps the TestPc, so output, machine state and trace can still be read after body has
// returned or stopped the program.
pc::RunResult on_fresh_arena(TestPc& pc, const std::function<void(Cpu&)>& body) {
  return run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) { body(cpu); });
}

void on_fresh_arena(const std::function<void(Cpu&)>& body) {
  TestPc pc;
  on_fresh_arena(pc, body);
}

TEST(ArenaStart, IsFoundByOneProbeJustAboveTheDataSegmentAndStaysFixed) {
  on_fresh_arena([](Cpu& cpu) {
    EXPECT_EQ(arena_coalesce(cpu), 0) << "no arena start yet";
    // 1000h paragraphs are the full 64 KiB of the data segment. The first control block lies at
    // that end and takes one paragraph, so the first block begins at end + 1; after its 10
    // paragraphs the next control block follows at end + 11.
    const auto end = static_cast<Segment>(cpu.ds + 0x1000);
    const Segment first = arena_alloc(cpu, 10);
    EXPECT_EQ(data_word(cpu, layout::arena_start), end);
    EXPECT_EQ(first, end + 1);
    // DOS gave the probe's 100 paragraphs back as a free block of their own.
    EXPECT_EQ(block_at(cpu, static_cast<Segment>(end + 11)).size_paragraphs, 100 - 10 - 1);
    // The 89 paragraphs left of the probe are too few for this, so it comes from the block above
    // while the start stays put.
    arena_alloc(cpu, 2000);
    EXPECT_EQ(data_word(cpu, layout::arena_start), end);
  });
}

TEST(ArenaStart, AsksDosFor48hAnd49hOnceEachInAWholeRun) {
  TestPc pc;
  std::vector<pc::BusEvent> trace;
  pc.machine.trace = &trace;
  on_fresh_arena(pc, [](Cpu& cpu) {
    for (int i = 0; i < 3; ++i) {
      Segment block = far_alloc(cpu, 3285);
      Segment small = far_alloc(cpu, 1);
      far_release(cpu, block);
      far_release(cpu, small);
    }
  });
  // For an interrupt the high byte of the event's value is compared as AH, the DOS function
  // number.
  const auto calls_of = [&](uint8_t function) {
    return std::ranges::count_if(trace, [&](const pc::BusEvent& event) {
      return event.kind == pc::BusEvent::Kind::interrupt && event.number == 0x21 && (event.value >> 8) == function;
    });
  };
  EXPECT_EQ(calls_of(0x48), 1);
  EXPECT_EQ(calls_of(0x49), 1);
}

TEST(ArenaAlloc, MarksTheBlockWithItsOwnSegmentAndTheRequestedSize) {
  on_fresh_arena([](Cpu& cpu) {
    const Segment block = arena_alloc(cpu, 3240);
    const ChainBlock mcb = block_at(cpu, static_cast<Segment>(block - 1));
    // Its own segment as owner is the mark by which arena_release_all knows a block.
    EXPECT_EQ(mcb.owner, block);
    EXPECT_EQ(mcb.size_paragraphs, 3240);
  });
}

TEST(ArenaAlloc, HandsOutAnExactFitWithoutANewControlBlockAndKeepsItsSignature) {
  on_fresh_arena([](Cpu& cpu) {
    // The probe leaves two free blocks: its own 100 paragraphs ('M') and the rest ('Z').
    const Segment probe_block = arena_alloc(cpu, 100);
    auto chain = arena_chain(cpu);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], (ChainBlock{static_cast<uint16_t>(probe_block - 1), 'M', probe_block, 100}));
    const ChainBlock rest = chain[1];
    ASSERT_EQ(rest.owner, 0);
    // The request equals the free size, so no control block is split off: the chain stays at two
    // blocks and the last keeps its 'Z'.
    EXPECT_EQ(arena_alloc(cpu, rest.size_paragraphs), rest.segment + 1);
    chain = arena_chain(cpu);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[1], (ChainBlock{rest.segment, 'Z', static_cast<uint16_t>(rest.segment + 1), rest.size_paragraphs}));
  });
}

TEST(ArenaAlloc, SplitsABlockOneParagraphTooLargeIntoAZeroParagraphFreeBlock) {
  on_fresh_arena([](Cpu& cpu) {
    const Segment block = arena_alloc(cpu, 99);  // from the probe's 100 paragraphs
    const auto chain = arena_chain(cpu);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0], (ChainBlock{static_cast<uint16_t>(block - 1), 'M', block, 99}));
    // 99 of 100 paragraphs leave one, which the new control block itself uses up, so it governs 0
    // paragraphs.
    EXPECT_EQ(chain[1], (ChainBlock{static_cast<uint16_t>(block + 99), 'M', 0, 0}));
  });
}

TEST(ArenaFree, OfTheOnlyBlockLeavesNoTwoFreeNeighbours) {
  on_fresh_arena([](Cpu& cpu) {
    Segment block = arena_alloc(cpu, 50);
    // The chain is now 50 used, 49 free and the rest free; the release has to merge all three.
    ASSERT_TRUE(has_free_neighbours(arena_chain(cpu))) << "the probe's rest lies beside the free memory above";
    far_release(cpu, block);
    EXPECT_EQ(block, 0);
    const auto chain = arena_chain(cpu);
    EXPECT_FALSE(has_free_neighbours(chain));
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].signature, 'Z');
  });
}

TEST(FarRelease, TakesZeroAndFFFFhAsNoBlock) {
  on_fresh_arena([](Cpu& cpu) {
    arena_alloc(cpu, 50);
    const auto chain = arena_chain(cpu);
    Segment none = 0;
    far_release(cpu, none);
    Segment marked = 0xFFFF;
    far_release(cpu, marked);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(arena_chain(cpu), chain);
  });
}

TEST(ArenaReleaseAll, FreesSelfOwnedBlocksAndNoOthers) {
  on_fresh_arena([](Cpu& cpu) {
    const Segment a = arena_alloc(cpu, 30);
    const Segment foreign = arena_alloc(cpu, 20);
    const Segment dos_block = arena_alloc(cpu, 10);
    // 30, 20 and 10 paragraphs, each with a control block, leave 37 of the probe's 100, too few
    // for 500. This block therefore comes from the memory above, and once released it merges with
    // the free blocks on both sides into chain[3].
    arena_alloc(cpu, 500);
    pc::Mcb(cpu.door.memory, static_cast<Segment>(foreign - 1)).set_owner(0x1234);
    pc::Mcb(cpu.door.memory, static_cast<Segment>(dos_block - 1)).set_owner(pc::Mcb::owner_dos);
    arena_release_all(cpu);
    const auto chain = arena_chain(cpu);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], (ChainBlock{static_cast<uint16_t>(a - 1), 'M', 0, 30}));
    EXPECT_EQ(chain[1], (ChainBlock{static_cast<uint16_t>(foreign - 1), 'M', 0x1234, 20}));
    EXPECT_EQ(chain[2], (ChainBlock{static_cast<uint16_t>(dos_block - 1), 'M', pc::Mcb::owner_dos, 10}));
    EXPECT_EQ(chain[3].owner, 0);
    EXPECT_EQ(chain[3].signature, 'Z');
  });
}

TEST(ArenaAlloc, NeverMergesAndSoRefusesWhatTwoFreeNeighboursCouldHold) {
  TestPc pc;
  uint16_t free_paragraphs = 0;
  const pc::RunResult result = on_fresh_arena(pc, [&](Cpu& cpu) {
    // Read before the first arena_alloc, whose probe cuts this one free block into 100 paragraphs,
    // a control block and the rest.
    free_paragraphs = block_at(cpu, static_cast<Segment>(cpu.ds + 0x1000)).size_paragraphs;
    EXPECT_EQ(arena_alloc(cpu, free_paragraphs), 0);
    {  // the chain is let go of before the stop, which leaves this frame behind
      const auto chain = arena_chain(cpu);
      ASSERT_EQ(chain.size(), 2u);  // the probe's 100 and the rest, both free
      EXPECT_EQ(chain[0].size_paragraphs + 1 + chain[1].size_paragraphs, free_paragraphs);
    }
    // Does not return: it prints the report and ends the run with code 1. The free figure counts
    // the two neighbours as one block, so it equals the requested one.
    far_alloc(cpu, free_paragraphs);
  });
  EXPECT_EQ(result.exit_code, 1);
  ASSERT_GE(free_paragraphs, 32768) << "the free figure should be one a signed word could not hold";
  const std::string kb = std::to_string(free_paragraphs / 64);
  EXPECT_EQ(pc.output_text(), "External Memory allocation overflow, " + kb + "k requested,  " + kb + "k free\r\n\r\n");
}

struct FarOverflowCase {
  const char* name;
  uint16_t left_free;  // paragraphs of the one free block left
  uint16_t request;
  const char* report;
};

class FarOverflow : public ::testing::TestWithParam<FarOverflowCase> {};

TEST_P(FarOverflow, ReportsKilobytesRequestedAndFreeAndStopsWithCode1) {
  TestPc pc;
  const pc::RunResult result = on_fresh_arena(pc, [](Cpu& cpu) {
    // Graphics mode first, so that finding text mode after the stop proves a reset.
    set_video_mode(cpu, 0x0040);
    const uint16_t free_paragraphs = one_free_block(cpu);
    // The 1 is the control block of the part that stays free. The result is cut to 16 bits, so
    // left_free must be below free_paragraphs or the request wraps.
    arena_alloc(cpu, static_cast<uint16_t>(free_paragraphs - GetParam().left_free - 1));
    far_alloc(cpu, GetParam().request);
  });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(pc.machine.video_mode, pc::VideoMode::text_80x25);
  EXPECT_EQ(pc.output_text(), GetParam().report);
  EXPECT_EQ(self_owned_blocks(pc.machine), 0);
}

// A kilobyte is 64 paragraphs and fractions are dropped: 51840 bytes are 3240 paragraphs, shown as
// 50k, and 2999 free ones show as 46k. The second case uses figures that a signed word would turn
// negative.
INSTANTIATE_TEST_SUITE_P(
    Reports, FarOverflow,
    ::testing::Values(FarOverflowCase{"PackedSourceBuffer", 2999, (51840 + 15) / 16,
                                      "External Memory allocation overflow, 50k requested,  46k free\r\n\r\n"},
                      FarOverflowCase{"LargestFreeOf32768Paragraphs", 32768, 0xFFFF,
                                      "External Memory allocation overflow, 1023k requested,  512k free\r\n\r\n"}),
    case_name<FarOverflowCase>);

// Takes every free paragraph from DOS for the program itself; the block's segment.
Segment take_all_free_memory(Cpu& cpu) {
  pc::Registers regs;
  regs.set_ah(0x48);
  regs.bx = 0xFFFF;  // refused, with the largest free block in BX
  cpu.door.interrupt(0x21, regs);
  // The refusal left an error code in AX, so AH needs the function number again; BX already holds
  // the size to ask for.
  regs.set_ah(0x48);
  cpu.door.interrupt(0x21, regs);
  EXPECT_FALSE(regs.carry);
  return regs.ax;
}

TEST(ArenaAlloc, WhenDosRefusesTheProbeReturns0AndAsksAgainNextTime) {
  on_fresh_arena([](Cpu& cpu) {
    const Segment everything = take_all_free_memory(cpu);
    EXPECT_EQ(arena_alloc(cpu, 1), 0);
    EXPECT_EQ(data_word(cpu, layout::arena_start), 0);
    EXPECT_EQ(arena_coalesce(cpu), 0);

    pc::Registers regs;
    regs.set_ah(0x49);
    regs.es = everything;
    cpu.door.interrupt(0x21, regs);
    // With the memory given back, the probe is granted at the same place, and its control block
    // one paragraph below becomes the arena start.
    EXPECT_EQ(arena_alloc(cpu, 1), everything);
    EXPECT_EQ(data_word(cpu, layout::arena_start), everything - 1);
  });
}

TEST(FarAlloc, WithNoArenaStartReportsNothingFree) {
  TestPc pc;
  const pc::RunResult result = on_fresh_arena(pc, [](Cpu& cpu) {
    take_all_free_memory(cpu);
    // 64 paragraphs are 1k; the free figure is 0 as there is no chain to measure.
    far_alloc(cpu, 64);
  });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(pc.output_text(), "External Memory allocation overflow, 1k requested,  0k free\r\n\r\n");
}

}  // namespace
}  // namespace korvan::testing
