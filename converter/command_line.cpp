// The converter's main operation: banner, usage, scale, destination name,
// then the conversion.
#include <string>

#include "converter/pic_writer.h"
#include "converter/reports.h"
#include "converter/text_ops.h"
#include "converter/texts.h"
#include "pc/dos/names.h"

namespace korvan {
namespace {

using T = ConversionText;

constexpr T banner[] = {T::empty, T::banner_title, T::banner_version, T::banner_author, T::banner_rights, T::empty};

constexpr T usage[] = {T::usage_call,
                       T::empty,
                       T::usage_command,
                       T::empty,
                       T::usage_send,
                       T::usage_modem,
                       T::usage_xmodem,
                       T::usage_parameters,
                       T::empty,
                       T::usage_scale,
                       T::usage_scale_0,
                       T::usage_scale_1,
                       T::usage_source,
                       T::usage_source_extension,
                       T::usage_dest,
                       T::usage_dest_extension,
                       T::usage_dest_added,
                       T::usage_dest_ready};
static_assert(std::size(usage) == 18);

constexpr uint16_t complete_argument_count = 4;

[[noreturn]] void stop_with(Cpu& cpu, T text) {
  print_line(cpu, text_address(text));
  stop_program(cpu, 1);
}

// Whether the two names lead to the same host file, whatever their spelling.
bool same_file(Cpu& cpu, NearPtr first, NearPtr second) {
  pc::HostFileSystem& files = cpu.machine.devices.files;
  const auto resolve = [&](NearPtr name) {
    const std::span<const uint8_t> text = near_text(cpu, name);
    return pc::resolve_dos_name(files, std::string(text.begin(), text.end()));
  };
  const pc::ResolvedName a = resolve(first);
  const pc::ResolvedName b = resolve(second);
  return a.exists && b.exists && files.same_file(a.host_path, b.host_path);
}

}  // namespace

void main_operation(Cpu& cpu, uint16_t argument_count, NearPtr argument_vector) {
  set_handle_mode(cpu, 1, HandleMode::binary);
  toggle_cursor(cpu);
  for (const T line : banner) print_line(cpu, text_address(line));
  if (argument_count != complete_argument_count) {
    for (const T line : usage) print_line(cpu, text_address(line));
    stop_program(cpu, 1);
  }

  pc::Memory& memory = cpu.machine.memory;
  const auto argument = [&](int index) {
    return memory.read16(cpu.ds, static_cast<uint16_t>(argument_vector + 2 * index));
  };
  const uint8_t scale_char = memory.read8(cpu.ds, argument(1));
  if (scale_char != '0' && scale_char != '1') stop_with(cpu, T::invalid_scale);
  const uint16_t scale = scale_char == '1' ? 1 : 0;
  const NearPtr source = argument(2);

  StackFrame destination(cpu, destination_name_bytes);
  if (!make_destination_name(near_text(cpu, argument(3)),
                             memory.bytes(cpu.ds, destination.address(), destination_name_bytes))) {
    stop_with(cpu, T::dest_too_long);
  }
  if (same_file(cpu, source, destination.address())) {
    print_joined(cpu, {text_bytes(cpu, T::dest_is_source_lead), near_text(cpu, destination.address()),
                       text_bytes(cpu, T::dest_is_source_tail)});
    stop_program(cpu, 1);
  }
  if (convert_picture(cpu, source, destination.address(), scale) == -1) stop_with(cpu, T::invalid_picture);
}

}  // namespace korvan
