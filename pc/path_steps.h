// Paths taken apart as text alone, with no host asked and no link followed.
#pragma once

#include <string>
#include <string_view>

namespace pc {

// The path from the root with its "." and ".." steps taken away (the root's
// parent is the root) and no empty steps: "/" or "/a/b". The path is read as
// if it began at the root.
std::string steps_taken(std::string_view path);

}  // namespace pc
