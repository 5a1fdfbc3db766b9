// Console output, the screen cursor and the ways the converter ends.
//
// clang-format off
// 6845 CRT controller of the colour adapter, as toggle_cursor uses it:
//   3D4h  index port: 14 (0Eh) cursor location high, 15 (0Fh) cursor location low
//   3D5h  data port: the selected register
// clang-format on
#include <cstdlib>

#include "converter/runtime/internal.h"
#include "pc/door/vocabulary.h"

namespace korvan {

using detail::data_byte;
using detail::registers_for;
using detail::set_data_byte;
namespace dos = detail::dos;

namespace {

constexpr uint16_t standard_output = pc::standard_output_handle;
// DOS function 09h prints up to this character, not up to a NUL.
constexpr uint8_t dollar = '$';
constexpr uint16_t cursor_cell = 0;
constexpr uint16_t cursor_hidden = 0xFFFF;
constexpr uint16_t fatal_exit_code = 255;
constexpr uint16_t digits_buffer_bytes = 6;  // five digits and the NUL

// The index port must be written first, as it selects the register that the data port then reads.
uint8_t read_crtc(Cpu& cpu, uint8_t index) {
  cpu.door.port_out(pc::crtc_index_port, index);
  return cpu.door.port_in(pc::crtc_data_port);
}

void write_crtc(Cpu& cpu, uint8_t index, uint8_t value) {
  cpu.door.port_out(pc::crtc_index_port, index);
  cpu.door.port_out(pc::crtc_data_port, value);
}

}  // namespace

uint16_t count_chars(const Cpu& cpu, NearPtr text) {
  uint16_t count = 0;
  while (data_byte(cpu, static_cast<NearPtr>(text + count)) != 0) ++count;
  return count;
}

// Goes through the file layer by count, so a '$' in the text prints like any other character. An
// empty text gives just the line end.
void print_line(Cpu& cpu, NearPtr text) {
  write_file(cpu, standard_output, text, count_chars(cpu, text));
  write_file(cpu, standard_output, text_address(RuntimeText::line_end), 2);
}

void print_text(Cpu& cpu, NearPtr text) {
  const auto end = static_cast<NearPtr>(text + count_chars(cpu, text));
  // The '$' stands in for the NUL only during the call, so the text must lie in writable data and
  // hold no '$' of its own, which would end the output early.
  set_data_byte(cpu, end, dollar);
  call_dos(cpu, dos::print_string, text);
  set_data_byte(cpu, end, 0);
}

// Digits are stored from the end of the buffer backwards: 307 stores '7', '0', '3', and printing
// starts at the '3'. 65535 fills all six bytes.
void print_unsigned(Cpu& cpu, uint16_t value) {
  const StackFrame digits(cpu, digits_buffer_bytes);
  auto at = static_cast<NearPtr>(digits.address() + digits_buffer_bytes - 1);
  set_data_byte(cpu, at, 0);
  // The body runs at least once, so 0 prints as "0".
  do {
    --at;
    set_data_byte(cpu, at, static_cast<uint8_t>('0' + value % 10));
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  print_text(cpu, at);
}

void fatal_abort(Cpu& cpu, NearPtr message) {
  call_dos(cpu, dos::print_string, text_address(RuntimeText::abort_banner));
  // The NUL is not put back, since the program stops here. The banner and tail carry their own
  // '$'.
  set_data_byte(cpu, static_cast<NearPtr>(message + count_chars(cpu, message)), dollar);
  call_dos(cpu, dos::print_string, message);
  call_dos(cpu, dos::print_string, text_address(RuntimeText::abort_tail));
  stop_program(cpu, fatal_exit_code);
}

void set_video_mode(Cpu& cpu, uint16_t mode_word) {
  pc::Registers regs = registers_for(cpu, 0);
  regs.ax = mode_word;
  cpu.door.interrupt(pc::video_bios_interrupt, regs);
}

void detail::report_overflow(Cpu& cpu, RuntimeText overflow, uint16_t requested, uint16_t free) {
  const auto text = [overflow](std::size_t after) {
    // Relies on the three texts of a report being consecutive in RuntimeText.
    return text_address(static_cast<RuntimeText>(static_cast<std::size_t>(overflow) + after));
  };
  set_video_mode(cpu, text_mode_word);
  print_text(cpu, text(0));
  print_unsigned(cpu, requested);
  print_text(cpu, text(1));
  print_unsigned(cpu, free);
  print_text(cpu, text(2));
  stop_program(cpu, 1);
}

// Files and arena blocks are given up first, because exit_to_dos does not return.
void stop_program(Cpu& cpu, uint16_t code) {
  close_all_files(cpu);
  arena_release_all(cpu);
  exit_to_dos(cpu, code);
}

void exit_to_dos(Cpu& cpu, uint16_t code) {
  pc::Registers regs = registers_for(cpu, dos::exit_program);
  // DOS takes the exit code in AL, so only the low byte of the code counts.
  regs.set_al(static_cast<uint8_t>(code));
  detail::int21(cpu, regs);
  std::abort();  // function 4Ch does not come back
}

void toggle_cursor(Cpu& cpu) {
  const uint8_t high = read_crtc(cpu, pc::crtc_cursor_high);
  const uint8_t low = read_crtc(cpu, pc::crtc_cursor_low);
  const auto location = static_cast<uint16_t>(high << 8 | low);
  // Any location other than 0 goes to 0, so 0050h becomes 0, and the next call gives FFFFh, far
  // beyond the visible text.
  const uint16_t next = location == cursor_cell ? cursor_hidden : cursor_cell;
  write_crtc(cpu, pc::crtc_cursor_high, static_cast<uint8_t>(next >> 8));
  write_crtc(cpu, pc::crtc_cursor_low, static_cast<uint8_t>(next));
}

// Returns AX as DOS leaves it and drops the carry flag, so a caller cannot tell failure from the
// result alone.
uint16_t call_dos(Cpu& cpu, uint8_t function, uint16_t operand) {
  pc::Registers regs = registers_for(cpu, function);
  regs.dx = operand;
  detail::int21(cpu, regs);
  return regs.ax;
}

}  // namespace korvan
