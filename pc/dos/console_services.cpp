// INT 21h console functions.
#include <array>
#include <vector>

#include "pc/dos/loader.h"
#include "pc/dos/services.h"

namespace pc::dos {

namespace {

// The return code of a program that Ctrl-C or Ctrl-Break ends.
constexpr uint8_t break_exit_code = 0;

// Writes to the program's standard output handle, if it still has one.
void write_to_standard_output(Machine& machine, std::span<const uint8_t> text) {
  const DosHandle& output = machine.dos.handles[standard_output_handle];
  if (output.file != nullptr && !text.empty()) output.file->write(text);
}

// DOS's break handling: "^C" and a line end on the console, then the
// default INT 23h handler ends the program with return code 0.
[[noreturn]] void break_program(Machine& machine) {
  constexpr std::array<uint8_t, 4> echo{'^', 'C', '\r', '\n'};
  write_to_standard_output(machine, echo);
  terminate_program(machine, break_exit_code);
}

}  // namespace

// 08h: AL the next key, not echoed. An extended key comes as 0 and then, on
// the next call, its scan code. The screen is presented each time a new key
// is awaited, not before the scan code of an extended key. Ctrl-C and
// Ctrl-Break end the program.
void read_key_without_echo(Machine& machine, Registers& regs) {
  if (machine.dos.pending_scan) {
    regs.set_al(*machine.dos.pending_scan);
    machine.dos.pending_scan.reset();
    return;
  }
  machine.present();
  const KeyEvent key = machine.devices.keyboard.read_key();
  switch (key.kind) {
    case KeyEvent::Kind::ctrl_break:
      break_program(machine);
    case KeyEvent::Kind::extended:
      machine.dos.pending_scan = key.code;
      regs.set_al(0);
      return;
    case KeyEvent::Kind::character:
      if (key.code == ctrl_c_key) break_program(machine);
      regs.set_al(key.code);
      return;
  }
}

// 09h: writes the text at DS:DX up to, not including, the first '$' to
// standard output.
void print_string(Machine& machine, Registers& regs) {
  std::vector<uint8_t> text;
  for (uint16_t offset = regs.dx; text.size() < segment_bytes; ++offset) {
    const uint8_t c = machine.memory.read8(regs.ds, offset);
    if (c == '$') break;
    text.push_back(c);
  }
  write_to_standard_output(machine, text);
  regs.set_al('$');
}

}  // namespace pc::dos
