#include "pc/dos/int21.h"

#include <array>

#include "pc/door/vocabulary.h"
#include "pc/dos/services.h"

namespace pc {

namespace {

using Service = void (*)(Machine&, Registers&);
constexpr std::size_t function_count = 256;  // one for each value of AH

constexpr std::array<Service, function_count> services = [] {
  std::array<Service, function_count> table{};
  table[dos_function::read_key_without_echo] = dos::read_key_without_echo;
  table[dos_function::print_string] = dos::print_string;
  table[dos_function::get_version] = dos::get_version;
  table[dos_function::create_file] = dos::create_file;
  table[dos_function::open_file] = dos::open_file;
  table[dos_function::close_file] = dos::close_file;
  table[dos_function::read_file] = dos::read_file;
  table[dos_function::write_file] = dos::write_file;
  table[dos_function::delete_file] = dos::delete_file;
  table[dos_function::seek_file] = dos::seek_file;
  table[dos_function::allocate_memory] = dos::allocate_memory;
  table[dos_function::free_memory] = dos::free_memory;
  table[dos_function::resize_memory] = dos::resize_memory;
  table[dos_function::exit_program] = dos::exit_program;
  table[dos_function::canonical_name] = dos::canonical_name;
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
