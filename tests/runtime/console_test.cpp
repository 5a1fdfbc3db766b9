// Console output, the cursor toggle, the video-mode reset and every way the
// converter ends: handles 5 to 15 closed, no arena block left behind.
#include <gtest/gtest.h>

#include "tests/runtime/stand_in.h"

namespace korvan::testing {
namespace {

using pc::testing::bytes_of;
using pc::testing::TestPc;

// Output of body run as the main operation, with handle 1 binary as the
// converter's main operation sets it.
std::string output_of(const std::function<void(Cpu&)>& body) {
  TestPc pc;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    set_handle_mode(cpu, 1, HandleMode::binary);
    body(cpu);
  });
  return pc.output_text();
}

TEST(PrintLine, WritesTheTextAndALineEnd) {
  EXPECT_EQ(output_of([](Cpu& cpu) { print_line(cpu, put_text(cpu, "KORVAN")); }), "KORVAN\r\n");
  EXPECT_EQ(output_of([](Cpu& cpu) { print_line(cpu, put_text(cpu, "")); }), "\r\n");
}

TEST(PrintText, PrintsUpToTheNulAndLeavesTheTextAsItWas) {
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
  const std::string output = output_of([&](Cpu& cpu) {
    const NearPtr text = put_text(cpu, "50k requested,  ");
    // 17 bytes are the 16 characters and the NUL, so a terminator changed and not put back would
    // show too.
    before = bytes_at(cpu, text, 17);
    print_text(cpu, text);
    after = bytes_at(cpu, text, 17);
  });
  EXPECT_EQ(output, "50k requested,  ");
  EXPECT_EQ(after, before);
}

struct NumberCase {
  uint16_t value;
  const char* digits;
};

class PrintUnsigned : public ::testing::TestWithParam<NumberCase> {};

TEST_P(PrintUnsigned, PrintsDecimalDigitsWithoutFillOrSign) {
  uint16_t sp_before = 0;
  // Starts unequal to sp_before, so the test fails if body never runs.
  uint16_t sp_after = 1;
  const std::string output = output_of([&](Cpu& cpu) {
    sp_before = cpu.sp;
    print_unsigned(cpu, GetParam().value);
    sp_after = cpu.sp;
  });
  EXPECT_EQ(output, GetParam().digits);
  // Whatever the conversion puts on the stack has to be taken off again.
  EXPECT_EQ(sp_after, sp_before);
}

// 0 still prints one digit, zeros inside and at the end stay, and from 32768 on a signed word
// would print a minus sign.
INSTANTIATE_TEST_SUITE_P(Values, PrintUnsigned,
                         ::testing::Values(NumberCase{0, "0"}, NumberCase{7, "7"}, NumberCase{10, "10"},
                                           NumberCase{500, "500"}, NumberCase{32768, "32768"},
                                           NumberCase{51840, "51840"}, NumberCase{65535, "65535"}));

TEST(CountChars, CountsTheBytesBeforeTheNul) {
  std::vector<uint16_t> counts;
  output_of([&](Cpu& cpu) {
    for (const char* text : {"", "c", "Not enough memory"}) counts.push_back(count_chars(cpu, put_text(cpu, text)));
  });
  // The NUL is not counted: the empty text gives 0 and "Not enough memory" gives 17.
  EXPECT_EQ(counts, (std::vector<uint16_t>{0, 1, 17}));
}

TEST(SetVideoMode, SetsTheModeInTheLowByte) {
  TestPc pc;
  std::vector<pc::VideoMode> modes;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    // Graphics comes first, so that setting 0003h is a visible change whatever mode the machine
    // starts in. Both modes are noted inside body, before the end of the run could touch them.
    set_video_mode(cpu, 0x0040);
    modes.push_back(machine_of(cpu).video_mode);
    set_video_mode(cpu, 0x0003);
    modes.push_back(machine_of(cpu).video_mode);
  });
  EXPECT_EQ(modes, (std::vector<pc::VideoMode>{pc::VideoMode::graphics_640x400, pc::VideoMode::text_80x25}));
}

struct CursorCase {
  const char* name;
  uint16_t before;
  int toggles;
  uint16_t after;
};

class ToggleCursor : public ::testing::TestWithParam<CursorCase> {};

TEST_P(ToggleCursor, MovesTheCursorBetweenTheTopLeftCellAndFFFFh) {
  TestPc pc;
  uint16_t after = 0x1234;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    machine_of(cpu).crtc.set_cursor_location(GetParam().before);
    // Location 0 becomes FFFFh and the other tested ones become 0. The old place is not
    // remembered: two toggles take 0780h to 0 and then to FFFFh, not back to 0780h.
    for (int i = 0; i < GetParam().toggles; ++i) toggle_cursor(cpu);
    after = machine_of(cpu).crtc.cursor_location();
  });
  EXPECT_EQ(after, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Cursors, ToggleCursor,
                         ::testing::Values(CursorCase{"ElsewhereGoesToTheTopLeft", 0x0780, 1, 0x0000},
                                           CursorCase{"TopLeftGoesBeyondTheScreen", 0x0000, 1, 0xFFFF},
                                           CursorCase{"TwiceFromElsewhereEndsBeyondTheScreen", 0x0780, 2, 0xFFFF},
                                           CursorCase{"BeyondTheScreenComesBack", 0xFFFF, 1, 0x0000}),
                         case_name<CursorCase>);

TEST(ToggleCursor, ReadsThenWritesRegisters14And15ThroughTheCrtcPortsInOrder) {
  using pc::BusEvent;
  TestPc pc;
  std::vector<BusEvent> trace;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    machine_of(cpu).crtc.set_cursor_location(0x0780);
    // Traced only around the toggle, so that the program's start and end add no events.
    machine_of(cpu).trace = &trace;
    toggle_cursor(cpu);
    machine_of(cpu).trace = nullptr;
  });
  const auto out = [](uint16_t port, uint16_t value) { return BusEvent{BusEvent::Kind::port_out, port, value}; };
  const auto in = [](uint16_t value) { return BusEvent{BusEvent::Kind::port_in, pc::crtc_data_port, value}; };
  // The register index goes to port 3D4h and its data through 3D5h. Register 14 holds the high
  // byte of the location and 15 the low one, so 0780h reads as 07h and 80h. Both are read before
  // either is written, and the two 00h bytes put the cursor at 0.
  EXPECT_EQ(trace, (std::vector<BusEvent>{out(0x3D4, 14), in(0x07), out(0x3D4, 15), in(0x80), out(0x3D4, 14),
                                          out(0x3D5, 0x00), out(0x3D4, 15), out(0x3D5, 0x00)}));
}

TEST(FatalAbort, ShowsTheBannerTheMessageAndALineEndAndEndsWith255) {
  TestPc pc;
  // fatal_abort does not return; its exit code 255 tells it from the 1 of an overflow.
  const pc::RunResult result =
      run_korvan(pc, [](Cpu& cpu, uint16_t, NearPtr) { fatal_abort(cpu, put_text(cpu, "broken heap")); });
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(pc.output_text(), "\r\nABORT:- broken heap\r\n");
}

// Every way out after start-up goes through stop_program.
struct ExitCase {
  const char* name;
  std::function<void(Cpu&)> leave;  // ends the run, or returns
  int exit_code;
};

class ExitPath : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitPath, ClosesHandles5To15AndGivesBackEveryArenaBlock) {
  TestPc pc;
  pc.files.add_file("in.mac", bytes_of("picture"));
  NearPtr ds = 0;
  int self_owned_before_exit = 0;
  const pc::RunResult result = run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    // Kept for after the run, when the machine's memory is still read at this segment.
    ds = cpu.ds;
    open_file(cpu, put_text(cpu, "in.mac"), put_text(cpu, "rb"));
    open_file(cpu, put_text(cpu, "out.pic"), put_text(cpu, "wb"));
    far_alloc(cpu, 3240);
    far_alloc(cpu, 1);
    // Counted while the blocks are held, so that 0 afterwards shows a release and not that nothing
    // was allocated.
    self_owned_before_exit = self_owned_blocks(machine_of(cpu));
    GetParam().leave(cpu);
  });
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
  EXPECT_EQ(self_owned_before_exit, 2);
  EXPECT_EQ(self_owned_blocks(pc.machine), 0);
  const auto modes = pc.machine.memory.bytes(ds, layout::handle_modes, 16);
  // A mode of 0 marks a closed handle. Entries 0 to 4 are DOS's standard handles and keep their
  // modes; 5 to 15, where the files opened above have their entries, must be 0.
  EXPECT_EQ(std::vector<uint8_t>(modes.begin(), modes.end()),
            (std::vector<uint8_t>{2, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// An exit code is cut to its low byte, so 100h ends as 0. Both overflow cases ask for FFFFh, more
// than is to be had, and end with 1; the abort and the double free end with 255.
INSTANTIATE_TEST_SUITE_P(
    Ways, ExitPath,
    ::testing::Values(ExitCase{"TheMainOperationReturns", [](Cpu&) {}, 0},
                      ExitCase{"StopWithCode1", [](Cpu& cpu) { stop_program(cpu, 1); }, 1},
                      ExitCase{"StopWithCode256KeepsTheLowByte", [](Cpu& cpu) { stop_program(cpu, 0x100); }, 0},
                      ExitCase{"NearOverflow", [](Cpu& cpu) { near_alloc(cpu, 0xFFFF); }, 1},
                      ExitCase{"FarOverflow", [](Cpu& cpu) { far_alloc(cpu, 0xFFFF); }, 1},
                      ExitCase{"FatalAbort",
                               [](Cpu& cpu) { fatal_abort(cpu, text_address(RuntimeText::deallocation_error)); }, 255},
                      ExitCase{"DoubleFree",
                               [](Cpu& cpu) {
                                 const NearPtr block = heap_alloc(cpu, 8);
                                 heap_free(cpu, block);
                                 // The second free of the same block ends the run instead of
                                 // returning.
                                 heap_free(cpu, block);
                               },
                               255}),
    case_name<ExitCase>);

TEST(ExitToDos, EndsWithoutClosingFilesOrReleasingArenaBlocks) {
  TestPc pc;
  NearPtr ds = 0;
  const pc::RunResult result = run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    ds = cpu.ds;
    open_file(cpu, put_text(cpu, "out.pic"), put_text(cpu, "wb"));
    far_alloc(cpu, 16);
    exit_to_dos(cpu, 3);
  });
  EXPECT_EQ(result.exit_code, 3);
  // Entry 5 belongs to out.pic, the first file opened. Its mode is still 1, where stop_program
  // would have left 0.
  EXPECT_EQ(pc.machine.memory.read8(ds, layout::handle_modes + 5), 1);
  EXPECT_EQ(self_owned_blocks(pc.machine), 1);  // left for DOS, which does not own it
}

}  // namespace
}  // namespace korvan::testing
