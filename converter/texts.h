// The conversion's static data: its texts and constant bytes, laid end to
// end from conversion_data_offset, each followed by a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/runtime/runtime.h"

namespace korvan {

enum class ConversionText : std::size_t {
  empty,
  banner_title,
  banner_version,
  banner_author,
  banner_rights,
  usage_call,
  usage_command,
  usage_send,
  usage_modem,
  usage_xmodem,
  usage_parameters,
  usage_scale,
  usage_scale_0,
  usage_scale_1,
  usage_source,
  usage_source_extension,
  usage_dest,
  usage_dest_extension,
  usage_dest_added,
  usage_dest_ready,
  invalid_scale,
  invalid_picture,
  dest_too_long,
  dest_is_source_lead,
  dest_is_source_tail,
  cannot_open_source,
  cannot_read_source,
  cannot_create_dest,
  cannot_write_dest,
  cannot_resolve,
  reason_separator,
  reason_file_not_found,
  reason_path_not_found,
  reason_too_many_open_files,
  reason_access_denied,
  reason_write_protected,
  reason_general_failure,
  reason_disk_full,
  reason_dos_error,
  read_binary,
  write_binary,
  pic_fixed_bytes,  // byte 1, then FF 45 00 00 00 00: PIC header offsets 10 to 16
  count
};

NearPtr text_address(ConversionText text);
// The text's characters in the data segment, without its NUL.
std::span<const uint8_t> text_bytes(const Cpu& cpu, ConversionText text);

}  // namespace korvan
