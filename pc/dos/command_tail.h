// The command tail made from host words, as later DOS systems handed host
// paths to programs that knew only short names.
//
// A blank goes before each word. A word passes as it is unless it holds a
// blank, a tab, a '"' or a byte below 20h, or is longer than 63 characters,
// or the tail would be longer than DOS's 126 characters; then the longest
// words whose mapped form is shorter are mapped first until it fits. Bytes
// of 80h and above pass as they are. A mapped word is taken as a host path:
// its folder gets a drive (pc/dos/drives.h), in the order the mapped words
// name them, and its name its short name there: "D:MYCARD~1", or
// "C:\NAME" for a name in the host's root.
#pragma once

#include <span>
#include <string>

#include "pc/devices.h"
#include "pc/dos/drives.h"

namespace pc {

inline constexpr std::size_t longest_word_as_is = 63;

// Fails with a message, and no tail, when a word is empty, when the mapped
// words name more folders than D: to Z:, or when the tail cannot be made to
// fit.
bool build_command_tail(std::span<const std::string> words, HostFileSystem& files, FolderListings& listings,
                        Drives& drives, std::string& tail, std::string& message);

}  // namespace pc
