// Host paths taken apart, and symbolic links followed by hand.
#pragma once

#include <string>

#include "pc/devices.h"

namespace host {

// The folder of a path ("." for a bare name, "/" for a name in the root)
// and its last part.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
// Whether the path's last part is "." or "..", or nothing (it ends in a
// separator): the name of a folder itself, never a link and no name in
// its folder.
bool names_a_folder_itself(const std::string& path);

// A number of a numbered file name, not negative, in decimal with zeros
// before it to four digits at least: "0007", "0123", "12345".
std::string four_digits(int number);

// The path a chain of symbolic links ends at, whether that exists or not;
// the path itself when it is no link (as a folder named itself never is).
// ELOOP past the kernel's 40 links.
pc::HostResult<std::string> link_target(const std::string& path);

}  // namespace host
