// The video BIOS (INT 10h) and the display adapter of the AT&T PC6300.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "pc/devices.h"
#include "pc/door/registers.h"
#include "pc/door/vocabulary.h"

namespace pc {

class Machine;

// Unfolds the four banks of mode 40h display memory into row order.
void unfold_banks(std::span<const uint8_t> display_memory, GraphicsFrame& frame);

// INT 10h. Function 00h (AH = 0) sets the mode in AL: 03h fills display
// memory with blanks (20h, attribute 07h), 40h clears it to 0; both put the
// cursor at location 0. Other modes and functions are ignored.
void video_interrupt(Machine& machine, Registers& regs);

}  // namespace pc
