// The one table that turns a host errno into a DOS error code.
#pragma once

#include "pc/door/vocabulary.h"

namespace pc {

DosError dos_error_from_errno(int host_errno);

}  // namespace pc
