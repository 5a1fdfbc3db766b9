// DOS file names to host paths.
//
// A DOS name may start with a drive ("C:"), which is dropped; '\' and '/'
// both separate; a name that does not start with a separator is relative to
// the current directory (the host's). Each component is looked up without
// regard to case: an exact match wins; where several host names match only
// in case, the one first in byte order is taken.
#pragma once

#include <string>
#include <string_view>

#include "pc/devices.h"
#include "pc/dos/errors.h"

namespace pc {

struct ResolvedName {
  std::string host_path;
  DosError error = DosError::none;  // path_not_found when a directory is missing
  bool exists = false;              // the last component was found
};

// Resolves every directory of the name; the last component is looked up too,
// and when it is missing host_path ends in the name as given.
ResolvedName resolve_dos_name(HostFileSystem& files, std::string_view dos_name);

}  // namespace pc
