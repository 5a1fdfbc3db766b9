// The near heap: first fit, splits, merges, the give-back at the top, the
// margin below the stack, the double-free abort and the overflow report.
#include <gtest/gtest.h>

#include <utility>

#include "tests/runtime/stand_in.h"

namespace korvan::testing {
namespace {

using pc::testing::TestPc;

// A block's header is two words. The second holds the size; the first holds the header's own
// address while the block is in use, or the next free header, 0 at the end, once it is free.
constexpr uint16_t header_bytes = 4;

using FreeList = std::vector<std::pair<NearPtr, uint16_t>>;  // header, size

// A snapshot for comparing the heap before and after a call. Equality covers the top and the free
// blocks in list order, so a block filed in the wrong place is noticed as well.
struct HeapState {
  NearPtr top = 0;
  FreeList free_list;
  bool operator==(const HeapState&) const = default;
};

HeapState heap_state(const Cpu& cpu) {
  HeapState state{data_word(cpu, layout::heap_top), {}};
  // Follows the link word of each free header until it reads 0. A block still marked as in use
  // would point to itself and keep this loop from ending.
  for (NearPtr at = data_word(cpu, layout::free_list_head); at != 0; at = data_word(cpu, at)) {
    state.free_list.emplace_back(at, data_word(cpu, static_cast<NearPtr>(at + 2)));
  }
  return state;
}

// Callers hold the address behind the header, so the header lies 4 bytes lower and its size word 2
// bytes lower.
NearPtr header_of(NearPtr pointer) { return static_cast<NearPtr>(pointer - header_bytes); }
uint16_t block_size(const Cpu& cpu, NearPtr pointer) { return data_word(cpu, static_cast<NearPtr>(pointer - 2)); }
// The state to which a heap must return when everything is freed: the top back at the start and no
// free block left over.
HeapState empty_heap() { return {heap_start, {}}; }

// Runs body as the main operation on a fresh machine.
pc::RunResult on_fresh_heap(TestPc& pc, const std::function<void(Cpu&)>& body) {
  return run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) { body(cpu); });
}

// For bodies that do all their checking while the program runs and need neither its result nor the
// machine afterwards.
void on_fresh_heap(const std::function<void(Cpu&)>& body) {
  TestPc pc;
  on_fresh_heap(pc, body);
}

// The size asked for and the size the block gets, which is rounded up to an even number: 89
// becomes 90 and raises the top by 94.
struct FirstCase {
  uint16_t size;
  uint16_t rounded;
};

class FirstAllocation : public ::testing::TestWithParam<FirstCase> {};

TEST_P(FirstAllocation, ReturnsTheHeapStartPlus4AndRaisesTheTopByTheRoundedSizePlus4) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr pointer = heap_alloc(cpu, GetParam().size);
    EXPECT_EQ(pointer, heap_start + header_bytes);
    EXPECT_EQ(heap_state(cpu), (HeapState{static_cast<NearPtr>(heap_start + GetParam().rounded + header_bytes), {}}));
    EXPECT_EQ(block_size(cpu, pointer), GetParam().rounded);
    EXPECT_EQ(data_word(cpu, header_of(pointer)), header_of(pointer)) << "the in-use mark";
  });
}

// 0 still gives a block, made of the header alone. 51840 is above 32767, so it would fail if sizes
// were treated as signed.
INSTANTIATE_TEST_SUITE_P(Sizes, FirstAllocation,
                         ::testing::Values(FirstCase{0, 0}, FirstCase{1, 2}, FirstCase{89, 90}, FirstCase{90, 90},
                                           FirstCase{51840, 51840}));

TEST(NearAlloc, ClearsExactlyTheRequestedBytes) {
  on_fresh_heap([](Cpu& cpu) {
    // Dirties the memory that the block will occupy, so that the zeros found later must have been
    // stored by near_alloc.
    fill_bytes(cpu, heap_start, 100, 0xAA);
    const NearPtr pointer = near_alloc(cpu, 89);
    EXPECT_EQ(bytes_at(cpu, pointer, 89), std::vector<uint8_t>(89, 0));
    // The block was rounded to 90 bytes, but only the 89 requested ones are cleared; its last byte
    // still holds AAh.
    EXPECT_EQ(bytes_at(cpu, static_cast<NearPtr>(pointer + 89), 1), std::vector<uint8_t>{0xAA});
  });
}

TEST(FillBytes, GoesOnAtTheSegmentStartPastItsLastByte) {
  on_fresh_heap([](Cpu& cpu) {
    // 1000h paragraphs are 64 KB, so this is the first byte behind the data segment, where the run
    // would land if the offset did not wrap.
    const auto past_segment = [&] { return cpu.door.memory.read8(static_cast<uint16_t>(cpu.ds + 0x1000), 0); };
    const uint8_t past_before = past_segment();
    // Four of the six bytes go to FFFCh to FFFFh and two to offsets 0 and 1. Offset 2 must not
    // become 77h.
    fill_bytes(cpu, 0xFFFC, 6, 0x77);
    EXPECT_EQ(bytes_at(cpu, 0xFFFC, 4), std::vector<uint8_t>(4, 0x77));
    EXPECT_EQ(bytes_at(cpu, 0x0000, 3), (std::vector<uint8_t>{0x77, 0x77, 0x02}));
    EXPECT_EQ(past_segment(), past_before) << "nothing past the segment";
  });
}

// Zeros are cleared rather than stored; bytes written before are cleared on
// both sides of the wrap, and the bytes around the run keep their value.
TEST(FillBytes, ZerosGoOnAtTheSegmentStartPastItsLastByteToo) {
  on_fresh_heap([](Cpu& cpu) {
    fill_bytes(cpu, 0xFFF8, 12, 0x77);
    // Clears the middle of the twelve bytes above: the last four of the segment and offsets 0 and
    // 1. FFF8h to FFFBh and offsets 2 and 3 have to keep 77h.
    fill_bytes(cpu, 0xFFFC, 6, 0);
    EXPECT_EQ(bytes_at(cpu, 0xFFF8, 8), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_at(cpu, 0x0000, 4), (std::vector<uint8_t>{0, 0, 0x77, 0x77}));
  });
}

// FE00h less the 4 header bytes is FDFCh, so FDFDh is the smallest size refused. FFFFh matters
// because rounding it up in 16 bits would give 0.
TEST(HeapAlloc, RefusesRequestsAboveFE00hLess4AndChangesNothing) {
  on_fresh_heap([](Cpu& cpu) {
    for (const uint16_t size : {uint16_t{0xFDFD}, uint16_t{0xFE00}, uint16_t{0xFFFF}}) {
      EXPECT_EQ(heap_alloc(cpu, size), 0) << size;
      EXPECT_EQ(heap_state(cpu), empty_heap());
    }
    EXPECT_EQ(heap_grow(cpu, 0xFE01), 0);
  });
}

// Two bytes more than the room are refused and leave the heap as it was. Exactly the room is
// granted, and the old top comes back as the start of the new space. After that even a request for
// 0 bytes fails, since its header needs 4.
TEST(HeapGrow, KeepsAtLeast512BytesBelowTheStackPointer) {
  on_fresh_heap([](Cpu& cpu) {
    const uint16_t room = heap_space_left(cpu);
    EXPECT_EQ(room, cpu.sp - heap_start - 512);
    EXPECT_EQ(heap_grow(cpu, static_cast<uint16_t>(room + 2)), 0);
    EXPECT_EQ(heap_state(cpu), empty_heap());
    EXPECT_EQ(heap_grow(cpu, room), heap_start);
    EXPECT_EQ(heap_space_left(cpu), 0);
    EXPECT_EQ(heap_alloc(cpu, 0), 0);
  });
}

TEST(HeapGrow, SeesTheStackSpaceTakenSinceStartUp) {
  on_fresh_heap([](Cpu& cpu) {
    const uint16_t room = heap_space_left(cpu);
    // Holds 200 bytes of stack until the end of the scope. The limit is worked out from the
    // current stack pointer, so a room measured earlier is no longer available.
    const StackFrame frame(cpu, 200);
    EXPECT_EQ(heap_space_left(cpu), room - 200);
    EXPECT_EQ(heap_grow(cpu, room), 0);
  });
}

// The topmost block does not go to the free list: the top simply falls to its header. That is why
// the next request of the same size gets the same address.
TEST(HeapFree, OfTheTopBlockLowersTheTopAndTheSameSizeComesBackAtTheSamePlace) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    const NearPtr b = heap_alloc(cpu, 20);
    heap_free(cpu, b);
    EXPECT_EQ(heap_state(cpu), (HeapState{header_of(b), {}}));
    EXPECT_EQ(heap_alloc(cpu, 20), b);
    EXPECT_EQ(data_word(cpu, header_of(a)), header_of(a)) << "the block below stays in use";
  });
}

class FreeingBoth : public ::testing::TestWithParam<bool> {};

// Freeing a first puts it on the free list, and b must then join it so that both go back at the
// top. Freeing b first lowers the top, after which a is topmost itself.
TEST_P(FreeingBoth, InEitherOrderLeavesTheHeapEmpty) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    const NearPtr b = heap_alloc(cpu, 30);
    const bool a_first = GetParam();
    heap_free(cpu, a_first ? a : b);
    heap_free(cpu, a_first ? b : a);
    EXPECT_EQ(heap_state(cpu), empty_heap());
  });
}

INSTANTIATE_TEST_SUITE_P(Orders, FreeingBoth, ::testing::Bool());

TEST(HeapFree, MergesWithFreeNeighboursOnBothSides) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    const NearPtr b = heap_alloc(cpu, 20);
    const NearPtr c = heap_alloc(cpu, 30);
    // Keeps c away from the top, so that freeing c puts it on the list instead of giving it back.
    const NearPtr d = heap_alloc(cpu, 2);
    const NearPtr top = data_word(cpu, layout::heap_top);
    heap_free(cpu, c);
    heap_free(cpu, a);
    // c was freed before a, yet a comes first: the list is kept in order of address, which is what
    // lets neighbours be found and merged.
    EXPECT_EQ(heap_state(cpu), (HeapState{top, {{header_of(a), 10}, {header_of(c), 30}}}));
    heap_free(cpu, b);
    // The three become one block of 68 bytes: 10, 20 and 30, plus the headers of b and c, which
    // are now ordinary space.
    EXPECT_EQ(heap_state(cpu), (HeapState{top, {{header_of(a), 10 + 20 + 30 + 2 * header_bytes}}}));
    heap_free(cpu, d);
    EXPECT_EQ(heap_state(cpu), empty_heap());
  });
}

struct FitCase {
  const char* name;
  uint16_t request;
  uint16_t size_handed_out;
  bool leaves_empty_free_block;  // a free block of size 0 behind the one handed out
};

class FreeBlockFit : public ::testing::TestWithParam<FitCase> {};

// The free block has 10 bytes. A remainder can only become a block if it holds a 4-byte header, so
// with 2 to spare the whole block is handed out, and its size stays 10.
TEST_P(FreeBlockFit, IsHandedOutWholeUnlessItHas4BytesToSpare) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    heap_alloc(cpu, 2);  // keeps a from reaching the top
    heap_free(cpu, a);
    const NearPtr top = data_word(cpu, layout::heap_top);
    EXPECT_EQ(heap_alloc(cpu, GetParam().request), a);
    EXPECT_EQ(block_size(cpu, a), GetParam().size_handed_out);
    // For a request of 6 the remainder starts right behind those bytes, and its 4 bytes are all
    // header: 10 less 6 less 4 leaves a size of 0.
    const FreeList rest = GetParam().leaves_empty_free_block
                              ? FreeList{{static_cast<NearPtr>(a + GetParam().size_handed_out), 0}}
                              : FreeList{};
    EXPECT_EQ(heap_state(cpu), (HeapState{top, rest}));
  });
}

// 7 is rounded up to 8 before the fit is tested, so it leaves 2 to spare, just as 8 does.
INSTANTIATE_TEST_SUITE_P(Fits, FreeBlockFit,
                         ::testing::Values(FitCase{"Exactly", 10, 10, false}, FitCase{"TwoToSpare", 8, 10, false},
                                           FitCase{"TwoToSpareOddRequest", 7, 10, false},
                                           FitCase{"FourToSpareIsSplit", 6, 6, true}),
                         case_name<FitCase>);

TEST(HeapAlloc, TakesTheLowestFreeBlockThatFitsOrGrows) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    heap_alloc(cpu, 2);
    const NearPtr c = heap_alloc(cpu, 40);
    heap_alloc(cpu, 2);
    heap_free(cpu, a);
    heap_free(cpu, c);
    const NearPtr top = data_word(cpu, layout::heap_top);
    // a has only 10 bytes, so c is taken and split: 40 less 20 less a header leaves 16 free. The
    // 50 below fits neither remainder and raises the top, while the 4 goes to a, the lower of the
    // two.
    EXPECT_EQ(heap_alloc(cpu, 20), c);
    EXPECT_EQ(heap_alloc(cpu, 50), top + header_bytes);
    EXPECT_EQ(heap_alloc(cpu, 4), a);
  });
}

// The first free replaces a's in-use mark with a link, so the second no longer finds the header
// pointing to itself and stops the program with code 255.
TEST(HeapFree, OfABlockFreedTwiceAbortsAndLeavesTheHeapUntouched) {
  TestPc pc;
  NearPtr ds = 0;
  HeapState before;
  const pc::RunResult result = on_fresh_heap(pc, [&](Cpu& cpu) {
    ds = cpu.ds;
    const NearPtr a = heap_alloc(cpu, 10);
    // Keeps a below the top, so that freeing it leaves a header on the free list instead of
    // lowering the top.
    heap_alloc(cpu, 2);
    heap_free(cpu, a);
    before = heap_state(cpu);
    heap_free(cpu, a);
  });
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(pc.output_text(), "\r\nABORT:- Internal memory deallocation error in free()\r\n");
  // The run is over, so a new Cpu is set up on the same memory with the saved data segment, which
  // is all that heap_state needs.
  const Cpu after{pc.machine, 0, ds, ds, 0};  // the data segment as the run left it
  EXPECT_EQ(heap_state(after), before);
}

// Two bytes too far, the supposed header begins at a's size word. That holds 10 and not its own
// address, so the in-use test fails.
TEST(HeapFree, OfAPointerThatIsNoBlockInUseAborts) {
  TestPc pc;
  const pc::RunResult result = on_fresh_heap(pc, [](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    heap_free(cpu, static_cast<NearPtr>(a + 2));
  });
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(pc.output_text(), "\r\nABORT:- Internal memory deallocation error in free()\r\n");
}

// near_release sets the caller's pointer to 0 in all three cases. Only the real block reaches the
// heap; 0 and FFFFh leave it unchanged.
TEST(NearRelease, TakesZeroAndFFFFhAsNoBlock) {
  on_fresh_heap([](Cpu& cpu) {
    const NearPtr a = heap_alloc(cpu, 10);
    const HeapState in_use = heap_state(cpu);
    NearPtr none = 0;
    near_release(cpu, none);
    EXPECT_EQ(none, 0);
    NearPtr marked = 0xFFFF;
    near_release(cpu, marked);
    EXPECT_EQ(marked, 0);
    EXPECT_EQ(heap_state(cpu), in_use);
    NearPtr held = a;
    near_release(cpu, held);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(heap_state(cpu), empty_heap());
  });
}

struct OverflowCase {
  const char* name;
  uint16_t request;
  uint16_t left;  // heap_space_left when the request is made
  const char* report;
};

class NearOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(NearOverflow, ReportsOnATextScreenAndStopsWithCode1) {
  TestPc pc;
  const pc::RunResult result = on_fresh_heap(pc, [](Cpu& cpu) {
    set_video_mode(cpu, 0x0040);
    // Takes up all but the wanted number of bytes. heap_grow adds no header, so the remainder is
    // exact.
    heap_grow(cpu, static_cast<uint16_t>(heap_space_left(cpu) - GetParam().left));
    ASSERT_EQ(heap_space_left(cpu), GetParam().left);
    near_alloc(cpu, GetParam().request);
  });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(pc.machine.video_mode, pc::VideoMode::text_80x25);
  EXPECT_EQ(pc.output_text(), GetParam().report);
}

// The report names the size as it was requested, without rounding or header. That is how a request
// for 0 bytes can overflow with 0 free: the 4 header bytes do not fit.
INSTANTIATE_TEST_SUITE_P(
    Reports, NearOverflow,
    ::testing::Values(
        OverflowCase{"PictureBitmap", 51840, 500,
                     "Internal Memory allocation overflow, 51840 bytes requested,  500 bytes free\r\n\r\n"},
        OverflowCase{"AboveTheLimit", 0xFDFD, 20000,
                     "Internal Memory allocation overflow, 65021 bytes requested,  20000 bytes free\r\n\r\n"},
        OverflowCase{"NoRoomLeft", 0, 0,
                     "Internal Memory allocation overflow, 0 bytes requested,  0 bytes free\r\n\r\n"}),
    case_name<OverflowCase>);

}  // namespace
}  // namespace korvan::testing
