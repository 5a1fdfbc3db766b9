/*
 * Exercises the emulated video BIOS, the CRTC and the I/O bus on the machine of a fresh TestPc, so
 * no test sees another's state. Mode sets go in through interrupt 10h and are judged by the video
 * mode, display memory and cursor location. CRTC registers are reached in two steps, the index
 * port before the data port.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

// AH holds the function and AL the mode, so 0x0040 is function 0 with mode 40h.
void set_mode(Machine& machine, uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  machine.interrupt(0x10, regs);
}

std::span<const uint8_t> display_memory(const Machine& machine) {
  return machine.memory.bytes(display_segment, 0, display_memory_bytes);
}

TEST(VideoBios, Mode40hClearsAllDisplayMemory) {
  TestPc pc;
  std::ranges::fill(pc.machine.memory.bytes(display_segment, 0, display_memory_bytes), uint8_t{0xA5});
  set_mode(pc.machine, 0x0040);
  EXPECT_EQ(pc.machine.video_mode, VideoMode::graphics_640x400);
  EXPECT_TRUE(std::ranges::all_of(display_memory(pc.machine), [](uint8_t b) { return b == 0; }));
}

TEST(VideoBios, Mode3FillsDisplayMemoryWithBlanks) {
  TestPc pc;
  set_mode(pc.machine, 0x0040);
  // Mode 40h left zeros here; a stray value at the far end shows that the fill goes past the 4000
  // bytes of one 80x25 page.
  pc.machine.memory.write8(0xBFFF, 0xF, 0xFF);  // the last byte
  set_mode(pc.machine, 0x0003);
  EXPECT_EQ(pc.machine.video_mode, VideoMode::text_80x25);
  const auto memory = display_memory(pc.machine);
  for (std::size_t i = 0; i < memory.size(); i += 2) {
    ASSERT_EQ(memory[i], ' ') << i;
    ASSERT_EQ(memory[i + 1], 0x07) << i;
  }
}

TEST(VideoBios, AModeSetPutsTheCursorHome) {
  TestPc pc;
  EXPECT_EQ(pc.machine.crtc.cursor_location(), crtc_initial_cursor);
  set_mode(pc.machine, 0x0003);
  EXPECT_EQ(pc.machine.crtc.cursor_location(), 0);
}

// An accepted mode set would overwrite the 0x42 and move the cursor from its initial place to 0.
TEST(VideoBios, OtherModesAndFunctionsChangeNothing) {
  TestPc pc;
  pc.machine.memory.write8(display_segment, 0, 0x42);
  set_mode(pc.machine, 0x0013);
  set_mode(pc.machine, 0x0140);  // function 1, not a mode set
  EXPECT_EQ(pc.machine.video_mode, VideoMode::text_80x25);
  EXPECT_EQ(pc.machine.memory.read8(display_segment, 0), 0x42);
  EXPECT_EQ(pc.machine.crtc.cursor_location(), crtc_initial_cursor);
}

// Row n is in bank n % 4, at byte n / 4 * 80, with banks 0x200 paragraphs (8192 bytes) apart. Row
// 5 is written as 6 at BA00:0050 and must come out at frame byte 400.
TEST(VideoBios, BanksUnfoldIntoScreenRows) {
  TestPc pc;
  for (int row = 0; row < 8; ++row) {
    pc.machine.memory.write8(static_cast<uint16_t>(0xB800 + (row % 4) * 0x200), static_cast<uint16_t>(row / 4 * 80),
                             static_cast<uint8_t>(row + 1));
  }
  GraphicsFrame frame;
  unfold_banks(display_memory(pc.machine), frame);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(frame[row * 80], row + 1) << row;
}

TEST(Crtc, CursorRegistersStartAt0780hAndReadBackThroughThePorts) {
  TestPc pc;
  Machine& m = pc.machine;
  m.port_out(crtc_index_port, crtc_cursor_high);
  EXPECT_EQ(m.port_in(crtc_data_port), 0x07);
  m.port_out(crtc_index_port, crtc_cursor_low);
  EXPECT_EQ(m.port_in(crtc_data_port), 0x80);
  EXPECT_EQ(m.port_in(crtc_index_port), crtc_cursor_low);
  m.port_out(crtc_data_port, 0x34);
  m.port_out(crtc_index_port, crtc_cursor_high);
  m.port_out(crtc_data_port, 0x12);
  EXPECT_EQ(m.crtc.cursor_location(), 0x1234);
}

// The write of 0x55 must be dropped, not stored or wrapped onto a real register.
TEST(Crtc, AnIndexBeyondR17ReadsZeroAndKeepsNothing) {
  TestPc pc;
  pc.machine.port_out(crtc_index_port, 18);
  pc.machine.port_out(crtc_data_port, 0x55);
  EXPECT_EQ(pc.machine.port_in(crtc_data_port), 0);
}

TEST(Ports, NothingElseIsOnTheBus) {
  TestPc pc;
  EXPECT_EQ(pc.machine.port_in(0x60), 0xFF);
}

}  // namespace
}  // namespace pc::testing
