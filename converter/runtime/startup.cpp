// Start-up: the converter as DOS loads it, the sizing of its data segment,
// the move of the stack into that segment, and the split of the command tail
// into the argument vector.
//
// clang-format off
// Data segment after start-up (offsets):
//   0000h            static data (layout in runtime.h), the conversion's from
//                    conversion_data_offset
//   heap start       near heap, growing upward (first even offset above the
//                    static data)
//   ...              room
//   SP ... end       stack, growing downward; the command-tail copy at its top
// clang-format on
#include <algorithm>
#include <vector>

#include "converter/runtime/internal.h"

namespace korvan {

using detail::data_byte;
using detail::data_word;
using detail::set_data_byte;
using detail::set_data_word;
namespace dos = detail::dos;

namespace {

constexpr uint32_t code_bytes = 0x2400;  // the converter's code, about 9 KiB
constexpr std::string_view program_file_name = "KORVAN.EXE";
constexpr uint16_t too_many_args_code = 2;
constexpr uint16_t not_enough_memory_code = 255;
constexpr uint8_t blank = 0x20;
constexpr uint8_t tab = 0x09;

constexpr uint16_t paragraphs_for(uint32_t bytes) { return static_cast<uint16_t>((bytes + 15) / 16); }

void put_word(std::vector<uint8_t>& image, NearPtr at, uint16_t value) {
  image[at] = static_cast<uint8_t>(value);
  image[at + 1u] = static_cast<uint8_t>(value >> 8);
}

// The initialised static data: the run-time's variables and texts, then the
// conversion's, up to the heap start.
std::vector<uint8_t> static_data_image() {
  const std::span<const uint8_t> conversion = conversion_static_data();
  const auto heap_start = static_cast<NearPtr>((conversion_data_offset + conversion.size() + 1) & ~std::size_t{1});
  std::vector<uint8_t> image(heap_start, 0);
  constexpr std::array<HandleMode, 5> predefined{HandleMode::text, HandleMode::text, HandleMode::text,
                                                 HandleMode::binary, HandleMode::binary};
  for (std::size_t handle = 0; handle < predefined.size(); ++handle) {
    image[layout::handle_modes + handle] = static_cast<uint8_t>(predefined[handle]);
  }
  put_word(image, layout::heap_top, heap_start);
  put_word(image, layout::stack_margin, 512);
  put_word(image, layout::top_reserve, 0x60);
  put_word(image, layout::minimum_free, 0x200);
  put_word(image, layout::segment_ceiling, 0x1000);
  runtime_texts.copy_to(image);
  std::copy(conversion.begin(), conversion.end(), image.begin() + conversion_data_offset);
  return image;
}

[[noreturn]] void not_enough_memory(Cpu& cpu) {
  call_dos(cpu, dos::print_string, text_address(RuntimeText::not_enough_memory));
  exit_to_dos(cpu, not_enough_memory_code);
}

}  // namespace

StackFrame::StackFrame(Cpu& cpu, uint16_t bytes)
    : cpu_(cpu), bytes_(static_cast<uint16_t>((bytes + 1u) & ~1u)), address_(static_cast<NearPtr>(cpu.sp - bytes_)) {
  cpu_.sp = address_;
}

StackFrame::~StackFrame() { cpu_.sp = static_cast<uint16_t>(cpu_.sp + bytes_); }

const pc::Program& korvan_program() {
  static const std::vector<uint8_t> image = static_data_image();
  static const pc::Program program{
      program_file_name,
      pc::LoadImage{code_bytes, static_cast<uint32_t>(image.size()), initial_stack_bytes, 0, 0xFFFF, image},
      start_program};
  return program;
}

void start_program(pc::Door& door, const pc::ProgramStart& start) {
  Cpu cpu{door, start.psp_segment, start.data_segment, start.stack_segment, start.stack_pointer};

  const uint32_t top = pc::Psp(door.memory, cpu.psp).top_of_memory();
  const uint16_t top_reserve = data_word(cpu, layout::top_reserve);
  if (top <= top_reserve) not_enough_memory(cpu);
  const uint32_t limit =
      std::min<uint32_t>(top - top_reserve, uint32_t{cpu.ds} + data_word(cpu, layout::segment_ceiling));
  const uint32_t program_end = uint32_t{start.stack_segment} + paragraphs_for(start.stack_pointer);
  if (program_end >= limit || limit - program_end < data_word(cpu, layout::minimum_free)) not_enough_memory(cpu);
  const auto end = static_cast<Segment>(limit);

  const bool saved_interrupt_flag = cpu.interrupt_flag;
  cpu.interrupt_flag = false;
  cpu.ss = cpu.ds;
  cpu.sp = static_cast<uint16_t>((end - cpu.ds) * 16u);  // a full 64 KiB segment gives 0
  cpu.interrupt_flag = saved_interrupt_flag;

  pc::Registers regs = detail::registers_for(cpu, dos::get_version);
  detail::int21(cpu, regs);
  if (regs.al() != 0) {
    regs = detail::registers_for(cpu, dos::resize_memory);
    regs.es = cpu.psp;
    regs.bx = static_cast<uint16_t>(end - cpu.psp);
    detail::int21(cpu, regs);
  }

  // The count byte, the characters and the carriage return, rounded down to
  // even.
  const auto tail_bytes = static_cast<uint16_t>((pc::Psp(door.memory, cpu.psp).command_tail_count() + 3u) & ~1u);
  const StackFrame tail_copy(cpu, tail_bytes);
  for (uint16_t i = 0; i < tail_bytes; ++i) {
    set_data_byte(cpu, static_cast<NearPtr>(tail_copy.address() + i),
                  door.memory.read8(cpu.psp, static_cast<uint16_t>(pc::Psp::command_tail_offset + i)));
  }
  set_data_word(cpu, layout::free_list_head, 0);
  split_command_tail(cpu, tail_copy.address());
}

void split_command_tail(Cpu& cpu, NearPtr tail_copy) {
  const uint8_t count = data_byte(cpu, tail_copy);
  const auto first = static_cast<NearPtr>(tail_copy + 1);
  const auto at = [first](uint16_t i) { return static_cast<NearPtr>(first + i); };

  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t c = data_byte(cpu, at(i));
    set_data_byte(cpu, at(i), c == blank || c == tab ? 0 : lower_case(c));
  }
  set_data_byte(cpu, at(count), 0);

  uint16_t argument_count = 1;
  for (uint16_t i = 0; i <= count; ++i) {
    if (data_byte(cpu, at(i)) == 0) continue;
    set_data_word(cpu, static_cast<NearPtr>(layout::argument_vector + 2 * argument_count), at(i));
    ++argument_count;
    if (argument_count == layout::argument_slots) {
      call_dos(cpu, dos::print_string, text_address(RuntimeText::too_many_args));
      exit_to_dos(cpu, too_many_args_code);
    }
    while (data_byte(cpu, at(i)) != 0) ++i;
  }
  set_data_word(cpu, layout::argument_vector, text_address(RuntimeText::program_name));

  main_operation(cpu, argument_count, layout::argument_vector);
  stop_program(cpu, 0);
}

}  // namespace korvan
