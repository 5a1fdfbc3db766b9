#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

constexpr uint16_t psp = 0x0912;
constexpr uint16_t small_load_paragraphs = 0x10 + 0x10 + 0x100 + 0x40;  // PSP, code, data, stack
constexpr uint16_t all_free_paragraphs = 0xA000 - psp;

TEST(Loader, LaysDownDosBlockEnvironmentProgramAndFreeRest) {
  TestPc pc;
  load(pc);
  const uint16_t end = psp + small_load_paragraphs;
  EXPECT_EQ(chain(pc.machine), (std::vector<Block>{{0x0800, 'M', 0x0008, 0x00FF},
                                                   {0x0900, 'M', psp, 0x0010},
                                                   {0x0911, 'M', psp, small_load_paragraphs},
                                                   {end, 'Z', 0, static_cast<uint16_t>(0xA000 - end - 1)}}));
  EXPECT_EQ(pc.machine.dos.current_psp, psp);
}

TEST(Loader, FillsThePsp) {
  TestPc pc;
  load(pc, small_image, " a b");
  Psp view(pc.machine.memory, psp);
  EXPECT_EQ(pc.machine.memory.read16(psp, 0), 0x20CD);  // INT 20h
  EXPECT_EQ(view.top_of_memory(), psp + small_load_paragraphs);
  EXPECT_EQ(view.environment_segment(), 0x0901);
  EXPECT_EQ(view.command_tail_count(), 4);
  EXPECT_EQ(get_text(pc.machine.memory, psp, 0x80, 6), "\x04 a b\r");
}

TEST(Loader, WritesTheEnvironmentWithTheProgramName) {
  TestPc pc;
  load(pc);
  using namespace std::string_literals;
  const std::string expected = "COMSPEC=C:\\COMMAND.COM\0PATH=\0\0\x01\0C:\\TEST.EXE\0"s;
  EXPECT_EQ(get_text(pc.machine.memory, 0x0901, 0, expected.size()), expected);
}

TEST(Loader, PlacesCodeDataAndStackOnParagraphs) {
  TestPc pc;
  const std::vector<uint8_t> data{1, 2, 3};
  LoadImage image{0x101, 0x20, 0x81, 0, 0, data};
  pc.machine.memory.write8(0x0935, 3, 0xEE);  // left over where the static data goes
  const ProgramStart start = load(pc, image);
  EXPECT_EQ(start.psp_segment, psp);
  EXPECT_EQ(start.code_segment, psp + 0x10);
  EXPECT_EQ(start.data_segment, psp + 0x10 + 0x11);
  EXPECT_EQ(start.stack_segment, start.data_segment + 2);
  EXPECT_EQ(start.stack_pointer, 0x81);
  EXPECT_EQ(get_text(pc.machine.memory, start.data_segment, 0, 4), std::string("\1\2\3\0", 4));
  EXPECT_EQ(pc.machine.memory.read8(0x0935, 3), 0);
  EXPECT_EQ(Mcb(pc.machine.memory, 0x0911).size_paragraphs(), 0x10 + 0x11 + 2 + 9);
}

struct AllocationCase {
  const char* name;
  uint16_t memory_kb;
  uint16_t min_extra;
  uint16_t max_extra;
  bool loads;
  uint16_t block_paragraphs;
};

class LoaderAllocation : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(LoaderAllocation, GivesTheBlockDosWould) {
  const AllocationCase& c = GetParam();
  TestPc pc(MachineConfig{c.memory_kb});
  LoadImage image = small_image;
  image.min_extra_paragraphs = c.min_extra;
  image.max_extra_paragraphs = c.max_extra;
  ProgramStart start;
  std::string message;
  const bool loaded = load_program(pc.machine, {"TEST.EXE", image, nullptr}, "", start, message);
  ASSERT_EQ(loaded, c.loads) << message;
  if (!loaded) {
    EXPECT_EQ(message, "Program too big to fit in memory");
    return;
  }
  const Mcb block(pc.machine.memory, 0x0911);
  EXPECT_EQ(block.size_paragraphs(), c.block_paragraphs);
  const uint16_t top = static_cast<uint16_t>(c.memory_kb * 64);
  EXPECT_EQ(block.is_last(), psp + c.block_paragraphs == top);
  EXPECT_EQ(Psp(pc.machine.memory, psp).top_of_memory(), psp + c.block_paragraphs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderAllocation,
    ::testing::Values(AllocationCase{"NoExtraTakesTheLoadSize", 640, 0, 0, true, small_load_paragraphs},
                      AllocationCase{"MaximumThatFitsIsGiven", 640, 0, 0x1000, true, small_load_paragraphs + 0x1000},
                      AllocationCase{"MaximumFFFFhTakesAllFreeMemory", 640, 0, 0xFFFF, true, all_free_paragraphs},
                      AllocationCase{"MaximumBeyondFreeTakesAllFreeMemory", 640, 0x10, 0x9600, true,
                                     all_free_paragraphs},
                      AllocationCase{"MinimumExactlyFreeLoads", 640, all_free_paragraphs - small_load_paragraphs,
                                     0xFFFF, true, all_free_paragraphs},
                      AllocationCase{"MinimumOneBeyondFreeIsTooBig", 640,
                                     all_free_paragraphs - small_load_paragraphs + 1, 0xFFFF, false, 0},
                      AllocationCase{"SmallMemoryIsTooBig", 40, 0, 0xFFFF, false, 0},
                      AllocationCase{"SmallMemoryHoldsASmallerMinimum", 64, 0x100, 0xFFFF, true, 64 * 64 - psp}),
    CaseName{});

// Programs for run_program. An entry is a plain function, so what it saw is
// kept in these.
int entries = 0;
uint16_t allocated = 0;

const Program returning{"RETURN.EXE", small_image, [](Door&, const ProgramStart&) { ++entries; }};

const Program exiting_with_7{"EXIT.EXE", small_image, [](Door& machine, const ProgramStart&) {
                               ++entries;
                               call(machine, 0x4C07);
                             }};

// Allocates two blocks, gives the second to another owner, opens a file and
// exits without freeing or closing anything.
const Program leaking{"LEAK.EXE", small_image, [](Door& machine, const ProgramStart& start) {
                        allocated = call(machine, 0x4800, 0x10).ax;
                        const uint16_t other = call(machine, 0x4800, 0x20).ax;
                        Mcb(machine.memory, static_cast<uint16_t>(other - 1)).set_owner(0x1234);
                        put_text(machine.memory, start.data_segment, 0, "IN.DAT");
                        call(machine, 0x3D00, 0, 0, 0, start.data_segment);
                        call(machine, 0x4C00);
                      }};

TEST(RunProgram, AnEntryThatReturnsEndsWithCodeZeroAndPresentsOnce) {
  TestPc pc;
  entries = 0;
  const RunResult result = pc.run(returning, {"x"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(pc.display.shown.size(), 1u);
}

const Program waiting_for_a_key{"WAIT.EXE", small_image, [](Door& machine, const ProgramStart&) {
                                  for (;;) call(machine, 0x0800);
                                }};

TEST(RunProgram, ExitFunctionGivesItsReturnCodeAndPresentsOnce) {
  TestPc pc;
  EXPECT_EQ(pc.run(exiting_with_7, {}).exit_code, 7);
  EXPECT_EQ(pc.display.shown.size(), 1u);
}

// A screen for each of the three key waits (the last ended by Ctrl-Break),
// and one as the program ends.
TEST(RunProgram, CtrlBreakEndsWithCodeZeroAndPresentsAtTheEnd) {
  TestPc pc;
  pc.keyboard.type("ab");
  EXPECT_EQ(pc.run(waiting_for_a_key, {}).exit_code, 0);
  EXPECT_EQ(pc.display.shown.size(), 4u);
}

TEST(RunProgram, TheTailReachesThePspWithHostPathsMapped) {
  TestPc pc;
  pc.run(returning, {"0", "a b"});
  const Psp view(pc.machine.memory, psp);
  EXPECT_EQ(std::string(view.command_tail().begin(), view.command_tail().end()), " 0 D:AB~1");
}

TEST(RunProgram, ExitFreesTheBlocksOfThePspOnlyAndClosesFiles) {
  TestPc pc;
  pc.files.add_file("IN.DAT", bytes_of("data"));
  pc.run(leaking, {});
  const std::vector<Block> blocks = chain(pc.machine);
  ASSERT_GE(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].owner, Mcb::owner_dos);
  EXPECT_EQ(blocks[1].owner, Mcb::owner_free);  // environment
  EXPECT_EQ(blocks[2].owner, Mcb::owner_free);  // program
  EXPECT_EQ(blocks[3], (Block{static_cast<uint16_t>(allocated - 1), 'M', Mcb::owner_free, 0x10}));
  EXPECT_EQ(blocks[4].owner, 0x1234);
  EXPECT_EQ(pc.files.open_count(), 0);
}

// Sixty-four short words: none of them shorter for being mapped.
// Static data and a stack of many pages: a program that writes them all,
// and one that counts what it finds there not zero.
constexpr LoadImage large_image{0x100, 0x30000, 0x8000, 0, 0, {}};
std::size_t not_zero = 0;

std::span<uint8_t> static_data_and_stack(Door& machine, const ProgramStart& start) {
  return machine.memory.bytes(start.data_segment, 0, large_image.static_data_bytes + large_image.initial_stack_bytes);
}

const Program scribbling{"SCRIBBLE.EXE", large_image, [](Door& machine, const ProgramStart& start) {
                           std::ranges::fill(static_data_and_stack(machine, start), uint8_t{0xA5});
                         }};
const Program counting{"COUNT.EXE", large_image, [](Door& machine, const ProgramStart& start) {
                         const auto run = static_data_and_stack(machine, start);
                         not_zero =
                             static_cast<std::size_t>(std::ranges::count_if(run, [](uint8_t b) { return b != 0; }));
                       }};

// A new machine after a run reads zero everywhere, and its program finds
// its static data and stack zero.
TEST(RunProgram, ANewMachineAfterARunIsZeroWhereItsProgramLooks) {
  TestPc pc;
  EXPECT_EQ(pc.run(scribbling, {}).exit_code, 0);
  pc.new_machine();
  const Memory& fresh = pc.machine.memory;
  EXPECT_EQ(std::ranges::count(fresh.bytes(0, address_space_bytes), uint8_t{0}), address_space_bytes);
  not_zero = 1;
  EXPECT_EQ(pc.run(counting, {}).exit_code, 0);
  EXPECT_EQ(not_zero, 0u);
}

TEST(RunProgram, ATailThatCannotBeMadeToFitRunsNothing) {
  TestPc pc;
  entries = 0;
  const RunResult result = pc.run(returning, std::vector<std::string>(64, "ab"));
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.message, "");
  EXPECT_EQ(entries, 0);
  EXPECT_TRUE(pc.display.shown.empty());
}

TEST(RunProgram, AProgramTooBigRunsNothing) {
  TestPc pc(MachineConfig{40});
  entries = 0;
  const RunResult result = pc.run(returning, {});
  EXPECT_EQ(result.message, "Program too big to fit in memory");
  EXPECT_NE(result.exit_code, 0);
  EXPECT_EQ(entries, 0);
}

// DOS leaves an ended program's stack as it is: nothing on it runs again,
// not even a destructor; the next program gets a stack of its own.
struct MarksItsEnd {
  ~MarksItsEnd() { ++frames_unwound; }
  static inline int frames_unwound = 0;
};

const Program exiting_from_deep_frames{"DEEP.EXE", small_image, [](Door& door, const ProgramStart&) {
                                         const MarksItsEnd outer;
                                         const auto deeper = [&](int depth, auto& self) -> void {
                                           const MarksItsEnd inner;
                                           if (depth == 0) {
                                             call(door, 0x4C05);
                                           } else {
                                             self(depth - 1, self);
                                           }
                                         };
                                         deeper(100, deeper);
                                         ++entries;  // never reached
                                       }};

TEST(RunProgram, ExitLeavesTheProgramsFramesWithoutUnwindingThem) {
  TestPc pc;
  entries = 0;
  MarksItsEnd::frames_unwound = 0;
  EXPECT_EQ(pc.run(exiting_from_deep_frames, {}).exit_code, 5);
  pc.new_machine();
  EXPECT_EQ(pc.run(exiting_with_7, {}).exit_code, 7);
  EXPECT_EQ(MarksItsEnd::frames_unwound, 0);
  EXPECT_EQ(entries, 1);  // exiting_with_7's
}

TEST(ProgramRun, APausedProgramGoesOnWhereItPausedWithItsFramesIntact) {
  TestPc pc;
  load(pc);
  int steps = 0;
  ProgramRun run(
      pc.machine,
      [&] {
        uint8_t code = 40;  // a local of the program's stack, kept across its pauses
        for (int pause = 0; pause < 2; ++pause) {
          ++steps;
          pause_program();
          code = static_cast<uint8_t>(code + 1);
        }
        call(pc.machine, static_cast<uint16_t>(0x4C00 | code));
      },
      ProgramStack::Pauses::may);
  for (int step = 1; step <= 2; ++step) {
    EXPECT_FALSE(run.ended());
    EXPECT_EQ(steps, step);
    run.resume();
  }
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.exit_code(), 42);
}

// The switches keep the registers a caller relies on, the floating-point
// rounding mode among them, on both stacks: set on the host's before the
// program starts, changed on the program's while it runs.
TEST(ProgramRun, EachStackKeepsItsRoundingModeAcrossTheSwitches) {
  TestPc pc;
  load(pc);
  const int host_rounding = std::fegetround();
  std::fesetround(FE_UPWARD);
  int seen_at_start = -1, seen_after_pause = -1;
  ProgramRun run(
      pc.machine,
      [&] {
        seen_at_start = std::fegetround();
        std::fesetround(FE_TOWARDZERO);
        pause_program();
        seen_after_pause = std::fegetround();
        call(pc.machine, 0x4C00);
      },
      ProgramStack::Pauses::may);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_DOWNWARD);
  run.resume();
  EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  std::fesetround(host_rounding);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(seen_at_start, FE_UPWARD);
  EXPECT_EQ(seen_after_pause, FE_TOWARDZERO);
}

// A frame of some size below the caller's, written whole: under
// AddressSanitizer, poison that a left program's frames kept there shows.
[[gnu::noinline]] int write_a_deep_frame() {
  std::array<uint8_t, 262144> frame{};  // deeper than the program went
  std::memset(frame.data(), 1, frame.size());
  return std::accumulate(frame.begin(), frame.end(), 0);
}

// A program that never pauses may run on the host's own stack, below its
// frames; either way its exit from deep frames comes back to the host with
// the host's frames and rounding mode as they were, and unwinds nothing.
class EitherStack : public ::testing::TestWithParam<ProgramStack::Pauses> {};

TEST_P(EitherStack, AnExitFromDeepFramesComesBackToTheHostAsItWas) {
  TestPc pc;
  load(pc);
  MarksItsEnd::frames_unwound = 0;
  const int host_rounding = std::fegetround();
  std::fesetround(FE_UPWARD);
  std::array<int, 64> host_frame{};  // the host's, above the program's frames
  std::ranges::fill(host_frame, 7);
  int frames_entered = 0;
  ProgramRun run(
      pc.machine,
      [&] {
        const MarksItsEnd outer;
        std::fesetround(FE_TOWARDZERO);
        const auto deeper = [&](int depth, auto& self) -> void {
          const MarksItsEnd inner;
          std::array<volatile int, 256> frame{};  // a frame of some size, written
          frame[0] = ++frames_entered;
          if (depth == 0) {
            call(pc.machine, 0x4C09);
          } else {
            self(depth - 1, self);
          }
        };
        deeper(50, deeper);
      },
      GetParam());
  const int rounding_after = std::fegetround();
  std::fesetround(host_rounding);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(run.exit_code(), 9);
  EXPECT_EQ(frames_entered, 51);
  EXPECT_EQ(rounding_after, FE_UPWARD);
  EXPECT_EQ(MarksItsEnd::frames_unwound, 0);
  EXPECT_EQ(std::ranges::count(host_frame, 7), 64);
  EXPECT_EQ(write_a_deep_frame(), 262144);
}

INSTANTIATE_TEST_SUITE_P(NeverOrMayPause, EitherStack,
                         ::testing::Values(ProgramStack::Pauses::never, ProgramStack::Pauses::may));

// A program that was to run to its end and pauses ends the process: no host
// would resume it.
TEST(ProgramRun, APauseOfAProgramThatNeverPausesEndsTheProcess) {
  TestPc pc;
  load(pc);
  EXPECT_DEATH(ProgramRun(
                   pc.machine, [] { pause_program(); }, ProgramStack::Pauses::never),
               "");
}

TEST(ProgramRun, APausedProgramDroppedLetsTheNextOneRun) {
  TestPc pc;
  load(pc);
  std::make_unique<ProgramRun>(
      pc.machine, [] { pause_program(); }, ProgramStack::Pauses::may)
      .reset();
  pc.new_machine();
  entries = 0;
  EXPECT_EQ(pc.run(exiting_with_7, {}).exit_code, 7);
  EXPECT_EQ(entries, 1);
}

TEST(RunOnProgramStack, AnExceptionLeavingTheProgramComesBackAfterTheCleanUp) {
  TestPc pc;
  pc.files.add_file("IN.DAT", bytes_of("data"));
  const uint16_t ds = load(pc).data_segment;
  EXPECT_THROW(run_on_program_stack(pc.machine,
                                    [&] {
                                      put_text(pc.machine.memory, ds, 0, "IN.DAT");
                                      call(pc.machine, 0x3D00, 0, 0, 0, ds);
                                      throw std::runtime_error("the display failed");
                                    }),
               std::runtime_error);
  EXPECT_EQ(pc.files.open_count(), 0);
}

}  // namespace
}  // namespace pc::testing
