/*
 * Handles the BIOS mode set, which clears display memory and homes the cursor, and copies the four
 * interleaved banks of graphics memory into a frame with its rows in screen order.
 */
#include "pc/bios/video.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace pc {

void unfold_banks(std::span<const uint8_t> display_memory, GraphicsFrame& frame) {
  for (int row = 0; row < screen_height; ++row) {
    // Row 5 is in bank 1 (5 % 4), second row there (5 / 4 = 1): one bank plus one row of bytes in.
    const std::size_t source = (row % 4) * display_bank_bytes + (row / 4) * screen_row_bytes;
    std::memcpy(frame.data() + row * screen_row_bytes, display_memory.data() + source, screen_row_bytes);
  }
}

namespace {

void set_video_mode(Machine& machine, uint8_t mode) {
  auto memory = machine.memory.bytes(display_segment, 0, display_memory_bytes);
  switch (static_cast<VideoMode>(mode)) {
    case VideoMode::text_80x25:
      for (std::size_t i = 0; i < memory.size(); i += 2) {
        memory[i] = ' ';
        memory[i + 1] = 0x07;
      }
      break;
    case VideoMode::graphics_640x400:
      std::fill(memory.begin(), memory.end(), uint8_t{0});
      break;
    default:
      // Returning here leaves memory, the current mode and the cursor as they were.
      return;  // not a mode of this adapter
  }
  machine.video_mode = static_cast<VideoMode>(mode);
  machine.crtc.set_cursor_location(0);
}

}  // namespace

void video_interrupt(Machine& machine, Registers& regs) {
  if (regs.ah() == 0x00) set_video_mode(machine, regs.al());
}

}  // namespace pc
