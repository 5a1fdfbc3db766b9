// The command tail made from host words, as later DOS systems handed host
// paths to programs that knew only short names.
//
// A blank goes before each word. A word passes as it is unless it holds a
// blank, a tab, a '"', a byte below 20h or a ':' (but for a drive C: in
// front: "Q:A" is a host name), or is longer than a program can add an
// extension to within DOS's 63 characters, or the tail would be longer than
// DOS's 126 characters; then the longest words whose mapped form is shorter
// are mapped first until it fits. Bytes of 80h and above pass as they are.
// A mapped word is taken as a host path: its folder gets a drive
// (pc/dos/drives.h), in the order the mapped words name them, and its name
// its short name there: "D:MYCARD~1", or "C:\NAME" for a name in the host's
// root.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pc/dos/drives.h"
#include "pc/dos/names.h"

namespace pc {

inline constexpr std::size_t longest_dos_path = 63;
inline constexpr std::size_t longest_word_as_is = longest_dos_path - 4;  // room for ".PIC"

struct CommandLine {
  std::string tail;
  std::vector<TypedWord> words;  // each word, as the tail carries it and as typed
};

// Fails with a message, and no tail, when a word is empty, when the mapped
// words name more folders than D: to Z:, or when the tail cannot be made to
// fit.
bool build_command_tail(std::span<const std::string> words, Drives& drives, CommandLine& line, std::string& message);

}  // namespace pc
