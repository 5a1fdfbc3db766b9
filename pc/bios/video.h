// The video BIOS (INT 10h) and the display adapter of the AT&T PC6300.
//
// Display memory: 32 KiB at B800:0000-BFFF:000F.
//   mode 03h  80x25 text: character/attribute pairs from B800:0000
//   mode 40h  640x400, one bit a pixel, most significant bit leftmost, set
//             bit lit; four banks of 2000h bytes at B800h, BA00h, BC00h,
//             BE00h; screen row r in bank r mod 4 at byte (r div 4) * 80
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/devices.h"
#include "pc/registers.h"

namespace pc {

class Machine;

inline constexpr uint16_t display_segment = 0xB800;
inline constexpr uint32_t display_memory_bytes = 0x8000;
inline constexpr uint16_t display_bank_bytes = 0x2000;
inline constexpr int screen_width = 640;
inline constexpr int screen_height = 400;
inline constexpr int screen_row_bytes = screen_width / 8;

// A 640x400 graphics screen in plain row order: 80 bytes a row, top row
// first, most significant bit leftmost, set bit lit.
using GraphicsFrame = std::array<uint8_t, screen_row_bytes * screen_height>;

// Unfolds the four banks of mode 40h display memory into row order.
void unfold_banks(std::span<const uint8_t> display_memory, GraphicsFrame& frame);

// INT 10h. Function 00h (AH = 0) sets the mode in AL: 03h fills display
// memory with blanks (20h, attribute 07h), 40h clears it to 0; both put the
// cursor at location 0. Other modes and functions are ignored.
void video_interrupt(Machine& machine, Registers& regs);

}  // namespace pc
