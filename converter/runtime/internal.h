// What the run-time's own files share, and their tests may use: the
// run-time's operations that the conversion does not call, bytes and words
// of the data segment, and the interrupt door with the registers set up as
// the converter keeps them (DS and ES on the data segment).
#pragma once

#include <cstdint>

#include "converter/runtime/runtime.h"
#include "pc/door/registers.h"
#include "pc/door/vocabulary.h"

namespace korvan {

// ---- The run-time's own operations, which the conversion does not call ----

// Start-up: sizes the data segment, moves the stack, shrinks the DOS block,
// copies and splits the command tail. Never returns.
[[noreturn]] void start_program(pc::Door& door, const pc::ProgramStart& start);
[[noreturn]] void split_command_tail(Cpu& cpu, NearPtr tail_copy);

// File layer. A handle above 15 has no entry: it reads as binary, and setting
// it does nothing.
inline constexpr uint16_t create_request = 7;
HandleMode handle_mode(const Cpu& cpu, uint16_t handle);
uint8_t lower_case(uint8_t c);
int32_t open_handle(Cpu& cpu, NearPtr name, uint16_t open_mode_value, uint16_t request);
int32_t create_handle(Cpu& cpu, NearPtr name, uint16_t open_mode_value);
void record_handle_mode(Cpu& cpu, int32_t handle, uint16_t open_mode_value);
void close_all_files(Cpu& cpu);

// Console output and stops.
void print_text(Cpu& cpu, NearPtr text);
void print_unsigned(Cpu& cpu, uint16_t value);
[[noreturn]] void fatal_abort(Cpu& cpu, NearPtr message);
void set_video_mode(Cpu& cpu, uint16_t mode_word);
[[noreturn]] void exit_to_dos(Cpu& cpu, uint16_t code);
uint16_t call_dos(Cpu& cpu, uint8_t function, uint16_t operand);

// Near heap.
NearPtr heap_alloc(Cpu& cpu, uint16_t size);
void heap_free(Cpu& cpu, NearPtr pointer);
NearPtr heap_grow(Cpu& cpu, uint16_t bytes);
uint16_t heap_space_left(const Cpu& cpu);
void fill_bytes(Cpu& cpu, NearPtr pointer, uint16_t count, uint8_t value);

// DOS arena allocator.
Segment arena_alloc(Cpu& cpu, uint16_t paragraphs);
uint16_t arena_coalesce(Cpu& cpu);
void arena_free(Cpu& cpu, Segment block);
void arena_release_all(Cpu& cpu);

}  // namespace korvan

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
