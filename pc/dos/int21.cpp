#include "pc/dos/int21.h"

#include <array>

#include "pc/dos/services.h"

namespace pc {

namespace {

using Service = void (*)(Machine&, Registers&);

constexpr std::array<Service, 256> services = [] {
  std::array<Service, 256> table{};
  table[0x08] = dos::read_key_without_echo;
  table[0x09] = dos::print_string;
  table[0x30] = dos::get_version;
  table[0x3C] = dos::create_file;
  table[0x3D] = dos::open_file;
  table[0x3E] = dos::close_file;
  table[0x3F] = dos::read_file;
  table[0x40] = dos::write_file;
  table[0x41] = dos::delete_file;
  table[0x42] = dos::seek_file;
  table[0x48] = dos::allocate_memory;
  table[0x49] = dos::free_memory;
  table[0x4A] = dos::resize_memory;
  table[0x4C] = dos::exit_program;
  table[0x60] = dos::canonical_name;
  return table;
}();

}  // namespace

// A function DOS does not have returns AL = 0 and leaves the rest alone.
void dos_interrupt(Machine& machine, Registers& regs) {
  if (const Service service = services[regs.ah()]) {
    service(machine, regs);
  } else {
    regs.set_al(0);
  }
}

}  // namespace pc
