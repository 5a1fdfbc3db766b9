// What the run-time's own files share: bytes and words of the data segment,
// and the two interrupt doors with the registers set up as the converter
// keeps them (DS and ES on the data segment).
#pragma once

#include <cstdint>

#include "converter/runtime/runtime.h"
#include "pc/door/registers.h"
#include "pc/door/vocabulary.h"

namespace korvan::detail {

// The DOS functions the run-time calls (INT 21h, AH).
namespace dos = pc::dos_function;

inline uint8_t data_byte(const Cpu& cpu, NearPtr at) { return cpu.door.memory.read8(cpu.ds, at); }
inline void set_data_byte(Cpu& cpu, NearPtr at, uint8_t value) { cpu.door.memory.write8(cpu.ds, at, value); }
inline uint16_t data_word(const Cpu& cpu, NearPtr at) { return cpu.door.memory.read16(cpu.ds, at); }
inline void set_data_word(Cpu& cpu, NearPtr at, uint16_t value) { cpu.door.memory.write16(cpu.ds, at, value); }

// Registers as they stand when the converter raises an interrupt: DS and ES
// address the data segment, AH holds the function.
inline pc::Registers registers_for(const Cpu& cpu, uint8_t function) {
  pc::Registers regs;
  regs.ds = cpu.ds;
  regs.es = cpu.ds;
  regs.set_ah(function);
  return regs;
}

inline void int21(Cpu& cpu, pc::Registers& regs) { cpu.door.interrupt(pc::dos_interrupt_number, regs); }

// BIOS set-video-mode word for 80x25 text, used before the overflow reports.
inline constexpr uint16_t text_mode_word = 0x0003;

// An allocator's overflow report on a text screen, then the stop with exit
// code 1: `overflow`, the requested figure, the text after it, the free
// figure, the text after that (three texts in a row of RuntimeText).
[[noreturn]] void report_overflow(Cpu& cpu, RuntimeText overflow, uint16_t requested, uint16_t free);

// A variable holding 0 or FFFFh holds no block; any other value is freed
// with free_block. Either way the variable ends as 0.
template <class FreeBlock>
void release_held(uint16_t& variable, FreeBlock free_block) {
  if (variable != 0 && variable != 0xFFFF) free_block(variable);
  variable = 0;
}

}  // namespace korvan::detail
