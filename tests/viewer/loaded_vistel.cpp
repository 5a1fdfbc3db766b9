/*
 * Loads vistel without starting it and opens PIC.MAC through the emulated DOS, so that the handle
 * is one the program itself could read from. The load has to come first, because the open keeps
 * the file's name in the PSP that the load sets up. rewind lets one loaded program read the file
 * again.
 */
#include "tests/viewer/loaded_vistel.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

#include "viewer/vistel.h"

namespace vistel::testing {

LoadedVistel::LoadedVistel(std::vector<uint8_t> file) {
  pc.files.add_file("PIC.MAC", std::move(file));
  std::string message;
  if (!pc::load_program(pc.machine, vistel_program(), "", start, message)) throw std::runtime_error(message);
  // The name, NUL-terminated, in the PSP's unused end for the open.
  constexpr uint16_t name_offset = 0xF0;
  // The explicit length of 8 keeps the NUL that DOS needs at the end of the name.
  constexpr std::string_view name("PIC.MAC\0", 8);
  std::ranges::copy(name, pc.machine.memory.bytes(start.psp_segment, name_offset, name.size()).begin());
  pc::Registers regs;
  regs.ax = 0x3D00;
  regs.ds = start.psp_segment;
  regs.dx = name_offset;
  pc.machine.interrupt(0x21, regs);
  if (regs.carry) throw std::runtime_error("PIC.MAC does not open");
  handle = regs.ax;
}

void LoadedVistel::rewind() {
  pc::Registers regs;
  regs.ax = 0x4200;
  regs.bx = handle;
  pc.machine.interrupt(0x21, regs);
}

std::span<const uint8_t> LoadedVistel::picture_area() const {
  return pc.machine.memory.bytes(picture_segment(start.data_segment), 0, picture_area_bytes);
}

}  // namespace vistel::testing
