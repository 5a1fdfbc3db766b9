#include "pc/dos/int21.h"

#include "pc/door/vocabulary.h"
#include "pc/dos/services.h"

namespace pc {

// A function DOS does not have returns AL = 0 and leaves the rest alone. A
// switch rather than a table of the services' addresses: a table would be
// data the loader relocates at every start.
void dos_interrupt(Machine& machine, Registers& regs) {
  switch (regs.ah()) {
    case dos_function::read_key_without_echo:
      return dos::read_key_without_echo(machine, regs);
    case dos_function::print_string:
      return dos::print_string(machine, regs);
    case dos_function::get_version:
      return dos::get_version(machine, regs);
    case dos_function::create_file:
      return dos::create_file(machine, regs);
    case dos_function::open_file:
      return dos::open_file(machine, regs);
    case dos_function::close_file:
      return dos::close_file(machine, regs);
    case dos_function::read_file:
      return dos::read_file(machine, regs);
    case dos_function::write_file:
      return dos::write_file(machine, regs);
    case dos_function::delete_file:
      return dos::delete_file(machine, regs);
    case dos_function::seek_file:
      return dos::seek_file(machine, regs);
    case dos_function::allocate_memory:
      return dos::allocate_memory(machine, regs);
    case dos_function::free_memory:
      return dos::free_memory(machine, regs);
    case dos_function::resize_memory:
      return dos::resize_memory(machine, regs);
    case dos_function::exit_program:
      return dos::exit_program(machine, regs);
    case dos_function::canonical_name:
      return dos::canonical_name(machine, regs);
    default:
      regs.set_al(0);
  }
}

}  // namespace pc
