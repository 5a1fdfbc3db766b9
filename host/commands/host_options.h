// --help and --version, which the host answers itself when one of them is
// the command's one argument; any other command line, a file named --help
// given as ./--help among them, goes to the program as it stands.
#pragma once

#include <optional>
#include <string_view>

#include "pc/door/door.h"

namespace host {

enum class HostOption : uint8_t { none, help, version };

HostOption host_option(int argc, char** argv);

// "NAME VERSION" on a line of standard output, the project's version.
void print_version(std::string_view name);

// Text for standard output, written whole.
void print_text(std::string_view text);

// What the host's notes after a DOS program's help cover: files, memory and
// exit codes always; for a program with a screen the displays and keys too.
enum class Screens : uint8_t { none, shown };

// For the DOS program called name: --help runs it with no words on no
// display (so it prints its own help or usage text) and then prints the
// host's notes, and ends the process with 0 (or the host's own code when the
// PC could not run it); --version prints the version and gives 0. Nothing
// for any other command line.
std::optional<int> answer_host_option(const pc::Program& program, std::string_view name, Screens screens, int argc,
                                      char** argv);

}  // namespace host
