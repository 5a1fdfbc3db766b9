// The drives DOS knows, and the short names of host files in them.
//
//   C:        the host's root; its current directory is the host's
//   D: .. Z:  given one per host folder, in the order they are asked for: by
//             the command tail for the folders of the host paths it maps (as
//             written), and by function 60h for the real folders of files
//
// A drive's folder is its root and its current directory. In a drive's root
// a host name that DOS cannot carry has an alias, made on demand and kept for
// the run: up to six characters of the name before its first dot, upper-
// cased, with the characters DOS forbids dropped, then "~N", then a dot and
// up to three characters of what follows the first dot. N is the first number
// whose stem no alias of the drive has and no name the drive gave as itself
// has before its first dot (case-blind). One host name keeps one alias. An
// alias is the run's own: the folder is not listed for it, and a host file
// there that carries the same short name is not reached through it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/devices.h"

namespace pc {

struct Alias {
  std::string stem;       // "MYCARD~1"
  std::string extension;  // "OLD", or empty
  std::string host_name;  // "my card.old": the whole name it stands for
};

struct Drive {
  char letter = 0;
  std::string folder;                      // the host folder as given: "" the current directory
  std::optional<std::string> real_folder;  // links resolved, once found
  std::vector<Alias> aliases;
  std::vector<std::string> given_as_is;  // the short names given as themselves
};

// DOS compares names without regard to the case of the letters A to Z.
bool same_but_case(std::string_view a, std::string_view b);

// A name DOS carries as it is: one to eight characters, then perhaps a dot
// and one to three more, none of them one that DOS forbids in a name.
bool is_short_name(std::string_view name);

class Drives {
 public:
  static constexpr char root_letter = 'C';
  static constexpr char first_given = 'D';
  static constexpr char last_given = 'Z';

  Drives();
  Drives(const Drives& other);  // a trial copy: its drives the other's, each a copy
  Drives& operator=(const Drives&) = delete;

  // The drive of a letter in either case; nullptr when it is not given.
  const Drive* find(char letter) const;
  // The drive whose folder is this one as written ("/" is C:), given the
  // next letter when none is; nullptr past Z:.
  Drive* drive_for(const std::string& folder);
  // The drive whose folder is this real folder (absolute, links resolved),
  // given the next letter when none is; nullptr past Z:.
  Drive* drive_for_real_folder(HostFileSystem& files, const std::string& real_folder);

 private:
  Drive* give(const std::string& folder);
  // Each on the heap: the machine, often on the stack, then holds 26
  // pointers rather than 26 drives, of which a run gives a few.
  std::array<std::unique_ptr<Drive>, 26> drives_;
};

// The name under which DOS shows host_name in the drive's root: the name
// itself when DOS carries it and no alias there has its stem, else its alias.
std::string short_name(Drive& drive, std::string_view host_name);

// The host name that a component in the drive's root stands for. For an
// alias: the host name when the alias's own extension follows it, else the
// host name up to its first dot and then what follows the alias as written;
// lower-cased when the alias is written in small letters. Any other
// component stands for itself.
std::string host_name_in_root(const Drive& drive, std::string_view component);

}  // namespace pc
