/*
 * Checks the DOS memory calls (AH=48h allocate, 49h free, 4Ah resize) by the chain of memory
 * control blocks they leave in the emulated memory. Each test starts from a loaded program with
 * one free block above it, makes calls through the fixture's helpers and compares registers and
 * chain with values worked out from free_mcb and free_size. A block's MCB takes one paragraph just
 * below its data, so a block of n paragraphs uses n + 1 and the next MCB lies n + 1 above its own.
 * Failed calls set carry and return 7 for a destroyed chain, 8 for too little memory or 9 for an
 * invalid block.
 */
#include <gtest/gtest.h>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

constexpr uint16_t psp = 0x0912;

// A loaded program that holds only what it needs: everything from `free_mcb`
// up to the top of 640 KiB is one free block.
class MemoryServices : public ::testing::Test {
 protected:
  void SetUp() override {
    load(pc);
    // The program's block ends where the free block's MCB begins. The size leaves out that MCB's
    // own paragraph, hence the - 1 below.
    free_mcb = static_cast<uint16_t>(Psp(pc.machine.memory, psp).top_of_memory());
    free_size = static_cast<uint16_t>(0xA000 - free_mcb - 1);
  }
  Registers allocate(uint16_t paragraphs) { return call(pc.machine, 0x4800, paragraphs); }
  // The segment passed in ES is that of the block's data, as allocation returned it, not that of
  // its MCB one paragraph lower.
  Registers free(uint16_t segment) { return call(pc.machine, 0x4900, 0, 0, 0, 0, segment); }
  Registers resize(uint16_t segment, uint16_t paragraphs) {
    return call(pc.machine, 0x4A00, paragraphs, 0, 0, 0, segment);
  }
  // The chain from the first block above the program.
  std::vector<Block> arena() {
    std::vector<Block> blocks = chain(pc.machine);
    // Drops the DOS, environment and program blocks, so arena()[0] is the block whose MCB is at
    // free_mcb. The chain must hold at least these three.
    blocks.erase(blocks.begin(), blocks.begin() + 3);
    return blocks;
  }
  // The segment of an MCB counted from free_mcb: after a first block of 0x10 paragraphs the next
  // one is at(0x11).
  uint16_t at(uint16_t paragraphs_above) const { return static_cast<uint16_t>(free_mcb + paragraphs_above); }

  TestPc pc;
  uint16_t free_mcb = 0;
  uint16_t free_size = 0;
};

TEST_F(MemoryServices, AllocationSplitsTheFirstFreeBlock) {
  const Registers r = allocate(0x10);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, free_mcb + 1);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'M', psp, 0x10},
                                         {at(0x11), 'Z', 0, static_cast<uint16_t>(free_size - 0x11)}}));
}

// With nothing left over, no new MCB is written and the allocated block itself keeps the 'Z' that
// ends the chain.
TEST_F(MemoryServices, AnExactFitIsNotSplit) {
  const Registers r = allocate(free_size);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'Z', psp, free_size}}));
}

// The paragraph left over is used up by the new MCB, so the free block it heads has size 0 and
// still ends the chain.
TEST_F(MemoryServices, ALeftoverOfOneParagraphBecomesAnEmptyFreeBlock) {
  ASSERT_FALSE(allocate(static_cast<uint16_t>(free_size - 1)).carry);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'M', psp, static_cast<uint16_t>(free_size - 1)},
                                         {at(free_size), 'Z', 0, 0}}));
}

TEST_F(MemoryServices, TooLargeARequestReportsTheLargestFreeBlock) {
  const Registers r = allocate(0xFFFF);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, free_size);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'Z', 0, free_size}}));
}

TEST_F(MemoryServices, FirstFitTakesTheLowestHoleThatHolds) {
  const uint16_t a = allocate(0x10).ax;
  const uint16_t b = allocate(0x20).ax;
  // Keeps a and b apart from the large free block at the end, so that merging can join only those
  // two.
  allocate(0x10);
  free(a);
  free(b);
  // a and b are two free blocks until an allocation walks over them and merges.
  EXPECT_EQ(arena()[0], (Block{free_mcb, 'M', 0, 0x10}));
  EXPECT_EQ(arena()[1], (Block{at(0x11), 'M', 0, 0x20}));
  // Neither hole holds 0x25 alone. Merged they give 0x10 + 1 + 0x20 = 0x31, the 1 being b's MCB;
  // taking 0x25 and a new MCB leaves 0x0B.
  const Registers r = allocate(0x25);
  EXPECT_EQ(r.ax, a);
  EXPECT_EQ(arena()[0], (Block{free_mcb, 'M', psp, 0x25}));
  EXPECT_EQ(arena()[1], (Block{at(0x26), 'M', 0, 0x10 + 1 + 0x20 - 0x25 - 1}));
}

// DOS walks the whole chain on every allocation: free runs past the block
// it takes are merged too.
TEST_F(MemoryServices, AllocationMergesFreeBlocksBeyondTheOneItTakes) {
  const uint16_t a = allocate(0x10).ax;
  allocate(0x10);
  const uint16_t c = allocate(0x10).ax;
  const uint16_t d = allocate(0x10).ax;
  allocate(0x10);
  free(a);
  free(c);
  free(d);
  EXPECT_EQ(allocate(0x08).ax, a);
  // Index 3 because a was split in two: 8 paragraphs taken, 7 free, then the block kept between,
  // then c and d as one block of 0x10 + 1 + 0x10.
  EXPECT_EQ(arena()[3], (Block{static_cast<uint16_t>(c - 1), 'M', 0, 0x21}));
}

TEST_F(MemoryServices, ABrokenChainBeyondTheFirstFitFailsTheAllocation) {
  const uint16_t a = allocate(0x10).ax;
  allocate(0x10);
  free(a);
  pc.machine.memory.write8(at(0x22), 0, 'X');  // the free block at the end
  const Registers r = allocate(0x08);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 7);
  // The hole at a was large enough, yet it is neither taken nor split when the walk fails further
  // on.
  EXPECT_EQ(arena()[0], (Block{free_mcb, 'M', 0, 0x10}));
}

TEST_F(MemoryServices, FreeMarksTheBlockFreeAndNothingElse) {
  const uint16_t a = allocate(0x10).ax;
  const Registers r = free(a);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'M', 0, 0x10},
                                         {at(0x11), 'Z', 0, static_cast<uint16_t>(free_size - 0x11)}}));
}

TEST_F(MemoryServices, LargestFreeIsMeasuredAfterMerging) {
  const uint16_t a = allocate(0x10).ax;
  free(a);
  const Registers r = allocate(0xFFFF);
  // Unmerged, the larger block would be 0x11 short of this. The failed request itself joins the
  // two before it reports.
  EXPECT_EQ(r.bx, free_size);
}

TEST_F(MemoryServices, ResizeShrinksAndGivesTheRestBackMergedWithTheFreeBlockAbove) {
  const Registers r = resize(psp, 0x20);
  EXPECT_FALSE(r.carry);
  const auto rest = static_cast<uint16_t>(psp + 0x20);
  EXPECT_EQ(chain(pc.machine), (std::vector<Block>{{0x0800, 'M', Mcb::owner_dos, 0x00FF},
                                                   {0x0900, 'M', psp, 0x0010},
                                                   {0x0911, 'M', psp, 0x20},
                                                   {rest, 'Z', 0, static_cast<uint16_t>(0xA000 - rest - 1)}}));
}

// The allocated block stops the merge, so the paragraphs given back stay a block of their own,
// less one for the new MCB.
TEST_F(MemoryServices, ResizeBelowAnAllocatedBlockLeavesAFreeBlockBetween) {
  allocate(0x10);
  ASSERT_FALSE(resize(psp, 0x20).carry);
  EXPECT_EQ(chain(pc.machine)[3],
            (Block{static_cast<uint16_t>(psp + 0x20), 'M', 0, static_cast<uint16_t>(free_mcb - psp - 0x21)}));
}

TEST_F(MemoryServices, ResizeGrowsIntoTheFreeBlockAbove) {
  const uint16_t a = allocate(0x10).ax;
  const Registers r = resize(a, 0x100);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(arena(), (std::vector<Block>{{free_mcb, 'M', psp, 0x100},
                                         {at(0x101), 'Z', 0, static_cast<uint16_t>(free_size - 0x101)}}));
}

TEST_F(MemoryServices, AFailedGrowthLeavesTheBlockAsLargeAsItCouldBe) {
  const uint16_t a = allocate(0x10).ax;
  allocate(0x10);
  const uint16_t c = allocate(0x10).ax;
  // This free space lies behind an allocated block and cannot help the growth: BX reports what the
  // block can reach, not the largest free block as a failed allocation does.
  free(c);
  const Registers r = resize(psp, 0xFFFF);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 8);
  EXPECT_EQ(r.bx, Mcb(pc.machine.memory, 0x0911).size_paragraphs());
  // The program's block met an allocated block at once: it stays as it was.
  EXPECT_EQ(r.bx, free_mcb - psp);
  free(a);
  const Registers grown = resize(psp, 0xFFFF);
  // Freeing a opens 0x10 paragraphs and its MCB, 0x11 in all. The call still fails, but the block
  // keeps what it gained.
  EXPECT_EQ(grown.bx, free_mcb - psp + 0x11);
  EXPECT_EQ(chain(pc.machine)[2], (Block{0x0911, 'M', psp, grown.bx}));
}

TEST_F(MemoryServices, ABlockWithoutAnMcbIsInvalid) {
  const Registers freed = free(0x5000);
  EXPECT_TRUE(freed.carry);
  EXPECT_EQ(freed.ax, 9);
  const Registers resized = resize(0x5000, 1);
  EXPECT_TRUE(resized.carry);
  EXPECT_EQ(resized.ax, 9);
}

TEST_F(MemoryServices, ABrokenChainIsReportedAsDestroyed) {
  const uint16_t a = allocate(0x10).ax;
  allocate(0x10);
  free(a);
  pc.machine.memory.write8(at(0x11), 0, 'X');  // the block after a
  const Registers allocated = allocate(0x20);
  EXPECT_TRUE(allocated.carry);
  EXPECT_EQ(allocated.ax, 7);
  // a's own MCB is intact, so the error is not 9. Growing needs the block above, and that is the
  // broken one.
  const Registers resized = resize(a, 0x20);
  EXPECT_TRUE(resized.carry);
  EXPECT_EQ(resized.ax, 7);
}

TEST_F(MemoryServices, ExitFreesOnlyTheBlocksOfItsPsp) {
  const uint16_t mine = allocate(0x10).ax;
  const uint16_t theirs = allocate(0x10).ax;
  // Allocation makes the current PSP the owner, so another program's block is made by writing the
  // owner into its MCB.
  Mcb(pc.machine.memory, static_cast<uint16_t>(theirs - 1)).set_owner(0x2000);
  EXPECT_EQ(exit_code_after(pc.machine, [&] { call(pc.machine, 0x4C03); }), 3);
  EXPECT_TRUE(Mcb(pc.machine.memory, static_cast<uint16_t>(mine - 1)).is_free());
  EXPECT_EQ(Mcb(pc.machine.memory, static_cast<uint16_t>(theirs - 1)).owner(), 0x2000);
  EXPECT_EQ(chain(pc.machine)[0].owner, Mcb::owner_dos);
}

}  // namespace
}  // namespace pc::testing
