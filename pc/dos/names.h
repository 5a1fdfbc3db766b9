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
//
// On Linux case tells files apart, so a name that comes from a word of the
// command line is the word as the user typed it. A name equal to a whole
// word (case-blind, '\' and '/' alike) is the host path typed when that
// exists, else found by the rule above (a new file takes the typed
// spelling). A name equal only to a word followed by an extension the
// program added (".pic": a dot, no separator) is the typed path and the
// extension as written, with no case-blind search. An alias in the tail stands for the word typed.
// Names from no word follow the rule above.
#pragma once

#include <span>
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

// A word of the command line: as the program's tail carries it, and the
// host path the user typed.
struct TypedWord {
  std::string dos_text;   // "CARD.mac", or the drive and alias "D:MYCARD~1"
  std::string host_path;  // "CARD.mac", or "My Card"
};

// Resolves every directory of the name; the last component is looked up too,
// and when it is missing host_path ends in the name as given (or as its
// alias or its word stands for it).
ResolvedName resolve_dos_name(HostFileSystem& files, FolderListings& listings, const Drives& drives,
                              std::span<const TypedWord> typed_words, std::string_view dos_name);

}  // namespace pc
