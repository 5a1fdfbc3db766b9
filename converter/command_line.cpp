// The converter's main operation: banner, usage, scale, destination name,
// then the conversion.
#include <algorithm>
#include <utility>

#include "converter/pic_writer.h"
#include "converter/reports.h"
#include "converter/text_ops.h"
#include "converter/texts.h"
#include "pc/door/vocabulary.h"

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

// Whether the two names stand for one file: DOS function 60h gives each its
// full name, which is the same for every spelling of one file. A name whose
// folder does not exist is no file to overwrite, and the open or the create
// reports it; a name whose full form DOS cannot give otherwise stops the
// program, since without it the source could be overwritten.
bool same_file(Cpu& cpu, NearPtr first, NearPtr second) {
  StackFrame first_full(cpu, canonical_name_bytes);
  StackFrame second_full(cpu, canonical_name_bytes);
  for (const auto& [name, full] : {std::pair{first, first_full.address()}, std::pair{second, second_full.address()}}) {
    if (canonical_name(cpu, name, full) == 0) continue;
    const auto error = static_cast<pc::DosError>(file_error(cpu));
    if (error == pc::DosError::file_not_found || error == pc::DosError::path_not_found) return false;
    stop_on_file_error(cpu, T::cannot_resolve, name, file_error(cpu));
  }
  const auto first_text = near_text(cpu, first_full.address());
  const auto second_text = near_text(cpu, second_full.address());
  return std::equal(first_text.begin(), first_text.end(), second_text.begin(), second_text.end());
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

  pc::Memory& memory = cpu.door.memory;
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
