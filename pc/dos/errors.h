// DOS error codes, as INT 21h returns them in AX with the carry flag set, and
// the one table that turns a host errno into one of them.
#pragma once

#include <cstdint>

namespace pc {

enum class DosError : uint16_t {
  none = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  mcb_destroyed = 7,
  insufficient_memory = 8,
  invalid_block = 9,
  invalid_access = 12,
  invalid_drive = 15,
  write_protect = 19,
  general_failure = 31,
  sharing_violation = 32,
};

DosError dos_error_from_errno(int host_errno);

}  // namespace pc
