// A program that keeps to the door and the run-time a program may use:
// memory through the door, the heap, a thrown and caught exception.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pc/door/door.h"
#include "pc/door/vocabulary.h"

void trial_entry(pc::Door& door, const pc::ProgramStart& start) {
  static std::vector<uint8_t> words(16);
  std::memcpy(words.data(), door.memory.bytes(start.psp_segment, 0x80, 16).data(), words.size());
  try {
    if (words[0] > 126) throw std::length_error("command tail");
  } catch (const std::length_error&) {
    words.clear();
  }
  pc::Registers regs;
  regs.set_ah(pc::dos_function::exit_program);
  door.interrupt(pc::dos_interrupt_number, regs);
}
