/*
 * Exercises DOS console input and output, the version call, unknown functions and program exit on
 * a test PC. The console tests load a small program, queue keys, read them one at a time through
 * INT 21h, then look at what the test PC recorded: output text, presented screens and open files.
 * Keys must be queued before the read, because a read with an empty script ends the program.
 */
#include <gtest/gtest.h>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

class Console : public ::testing::Test {
 protected:
  void SetUp() override { ds = load(pc).data_segment; }
  uint8_t read_key() { return call(pc.machine, 0x0800).al(); }

  TestPc pc;
  uint16_t ds = 0;
};

TEST_F(Console, ReadsKeysWithoutEcho) {
  pc.keyboard.type("q\x1b\r");
  EXPECT_EQ(read_key(), 'q');
  EXPECT_EQ(read_key(), 0x1B);
  EXPECT_EQ(read_key(), '\r');
  EXPECT_EQ(pc.output_text(), "");
}

TEST_F(Console, AnExtendedKeyComesAsZeroThenItsScanCode) {
  pc.keyboard.press(KeyEvent::extended(0x47));  // Home
  pc.keyboard.type("x");
  EXPECT_EQ(read_key(), 0);
  EXPECT_EQ(read_key(), 0x47);
  EXPECT_EQ(read_key(), 'x');
}

// Two keys take three reads: the first waits and presents the screen, the second only fetches the
// pending scan code 50h, and the third waits again, giving two screens.
TEST_F(Console, TheScreenIsPresentedOncePerKeyNotBeforeAScanCode) {
  pc.keyboard.press(KeyEvent::extended(0x50));
  pc.keyboard.type("a");
  read_key();
  EXPECT_EQ(pc.display.shown.size(), 1u);
  read_key();
  EXPECT_EQ(pc.display.shown.size(), 1u);
  read_key();
  EXPECT_EQ(pc.display.shown.size(), 2u);
}

TEST_F(Console, ThePresentedScreenIsTheOneBeforeTheWait) {
  Registers mode;
  mode.ax = 0x0040;
  pc.machine.interrupt(0x10, mode);
  pc.machine.memory.write8(0xB800, 0, 0x80);  // top left pixel
  pc.keyboard.type("a");
  read_key();
  ASSERT_EQ(pc.display.shown.size(), 1u);
  EXPECT_EQ(pc.display.shown[0].mode, VideoMode::graphics_640x400);
  EXPECT_EQ(pc.display.shown[0].frame[0], 0x80);
}

struct BreakCase {
  const char* name;
  KeyEvent key;
};

class ConsoleBreak : public Console, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ConsoleBreak, EndsTheProgramWithCodeZeroAndEchoesCaretC) {
  // Leaves a file open on purpose, so that the open count of 0 at the end shows that the break
  // closed it.
  pc.files.add_file("A", {});
  put_text(pc.machine.memory, ds, 0, "A");
  call(pc.machine, 0x3D00, 0, 0, 0, ds);
  pc.keyboard.press(GetParam().key);
  // The read must not return: exit_code_after records a failure if control gets past the lambda.
  EXPECT_EQ(exit_code_after(pc.machine, [&] { read_key(); }), 0);
  EXPECT_EQ(pc.output_text(), "^C\r\n");
  EXPECT_EQ(pc.files.open_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleBreak,
                         ::testing::Values(BreakCase{"CtrlC", KeyEvent::character(3)},
                                           BreakCase{"CtrlBreak", KeyEvent::ctrl_break()}),
                         CaseName{});

TEST_F(Console, TheEndOfTheScriptIsCtrlBreak) {
  EXPECT_EQ(exit_code_after(pc.machine, [&] { read_key(); }), 0);
  EXPECT_EQ(pc.output_text(), "^C\r\n");
}

TEST_F(Console, PrintStringWritesUpToTheDollar) {
  put_text(pc.machine.memory, ds, 0x10, "\r\nABORT:- $not this");
  // DX is 10h, where the text was put. The '$' ends the string unprinted and comes back in AL.
  const Registers r = call(pc.machine, 0x0900, 0, 0, 0x10, ds);
  EXPECT_EQ(pc.output_text(), "\r\nABORT:- ");
  EXPECT_EQ(r.al(), '$');
}

TEST_F(Console, PrintStringFollowsHandleOne) {
  put_text(pc.machine.memory, ds, 0, "gone$");
  call(pc.machine, 0x3E00, 1);
  call(pc.machine, 0x0900, 0, 0, 0, ds);
  EXPECT_EQ(pc.output_text(), "");
}

TEST(Version, ReportsDos330ByDefault) {
  TestPc pc;
  Registers regs;
  regs.ax = 0x3000;
  // Nonzero beforehand, so the zeros checked below must come from the call.
  regs.bx = regs.cx = 0x1234;
  regs = int21(pc.machine, regs);
  EXPECT_EQ(regs.al(), 3);
  EXPECT_EQ(regs.ah(), 30);
  EXPECT_EQ(regs.bx, 0);
  EXPECT_EQ(regs.cx, 0);
}

TEST(Version, ReportsTheConfiguredVersion) {
  TestPc pc(MachineConfig{640, 2, 11});
  const Registers regs = call(pc.machine, 0x3000);
  EXPECT_EQ(regs.al(), 2);
  EXPECT_EQ(regs.ah(), 11);
}

TEST(UnknownFunction, ReturnsAlZeroAndChangesNothingElse) {
  TestPc pc;
  for (const uint16_t ax : {uint16_t{0x18FF}, uint16_t{0x61AA}, uint16_t{0xFF01}}) {
    Registers regs;
    regs.ax = ax;
    regs.bx = 0x1111;
    // Set beforehand to show that the call leaves carry alone; likewise AL starts nonzero in each
    // case, so 18FFh must become 1800h.
    regs.carry = true;
    regs = int21(pc.machine, regs);
    EXPECT_EQ(regs.ax, ax & 0xFF00);
    EXPECT_EQ(regs.bx, 0x1111);
    EXPECT_TRUE(regs.carry);
  }
}

TEST(Exit, LeavesTheProgramWithTheReturnCodeInAl) {
  TestPc pc;
  load(pc);
  // AH=4Ch ends the program with AL as its code, here FEh, expected as 254 and not as a negative
  // number.
  EXPECT_EQ(exit_code_after(pc.machine, [&] { call(pc.machine, 0x4CFE); }), 0xFE);
  EXPECT_EQ(pc.output_text(), "");
}

}  // namespace
}  // namespace pc::testing
