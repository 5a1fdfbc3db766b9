// The door: all that a DOS program sees of the PC. Software interrupts with
// registers, I/O ports, and the 1 MiB address space; and what a program
// declares to DOS so that it can be loaded.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/door/memory.h"
#include "pc/door/registers.h"

namespace pc {

class Door {
 public:
  // INT n with the registers as the program set them; services change them.
  // The services that end the program (4Ch, Ctrl-C, Ctrl-Break) do not come
  // back.
  virtual void interrupt(uint8_t number, Registers& regs) = 0;
  virtual uint8_t port_in(uint16_t port) = 0;
  virtual void port_out(uint16_t port, uint8_t value) = 0;

  Memory memory;

 protected:
  Door() = default;
  ~Door() = default;
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
};

// The load image as the program's executable header declares it. Code,
// static data and stack each start on a paragraph.
struct LoadImage {
  uint32_t code_bytes = 0;
  uint32_t static_data_bytes = 0;
  uint16_t initial_stack_bytes = 0;
  uint16_t min_extra_paragraphs = 0;
  uint16_t max_extra_paragraphs = 0xFFFF;  // FFFFh takes all free memory
  // Initialised static data, copied to the start of the static data area;
  // the rest of that area is zero.
  std::span<const uint8_t> initial_data;
};

// Where DOS put the program: its registers at entry.
struct ProgramStart {
  uint16_t psp_segment = 0;
  uint16_t code_segment = 0;
  uint16_t data_segment = 0;   // first paragraph of the static data
  uint16_t stack_segment = 0;  // first paragraph of the initial stack
  uint16_t stack_pointer = 0;  // initial_stack_bytes
};

// The program's entry. A program that returns from it ends with code 0.
using ProgramEntry = void (*)(Door& door, const ProgramStart& start);

struct Program {
  std::string_view file_name;  // as DOS names it in the environment, e.g. "VISTEL.EXE"
  LoadImage image;
  ProgramEntry entry = nullptr;
};

}  // namespace pc
