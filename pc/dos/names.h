// DOS file names to host paths.
//
// A name may start with a drive: C: (or none) is the host's root, a name
// on it that does not start with a separator is relative to the current
// directory (the host's); D: to Z: are the folders the drive table gave
// them, a name on them relative to that folder either way, and in that
// folder a component may be an alias (pc/dos/drives.h). A drive not given is
// path not found. '\' and '/' both separate. Each component is looked up
// without regard to case: an exact match wins; where several host names
// match only in case, the one first in byte order is taken.
#pragma once

#include <string>
#include <string_view>

#include "pc/devices.h"
#include "pc/dos/drives.h"
#include "pc/dos/errors.h"
#include "pc/dos/folder_listings.h"

namespace pc {

struct ResolvedName {
  std::string host_path;
  DosError error = DosError::none;  // path_not_found when a directory or the drive is missing
  bool exists = false;              // the last component was found
};

// Resolves every directory of the name; the last component is looked up too,
// and when it is missing host_path ends in the name as given (or as its
// alias stands for it).
ResolvedName resolve_dos_name(HostFileSystem& files, FolderListings& listings, const Drives& drives,
                              std::string_view dos_name);

}  // namespace pc
