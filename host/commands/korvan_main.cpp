// KORVAN on the emulated PC: no display, keys (if it ever asks) from
// standard input; --help and --version answered by the host.
#include <unistd.h>

#include "converter/runtime/runtime.h"
#include "host/commands/host_options.h"
#include "host/commands/run.h"
#include "host/files/posix_files.h"
#include "host/stdin_keyboard.h"

int main(int argc, char** argv) {
  if (const auto answered =
          host::answer_host_option(korvan::korvan_program(), "korvan", host::Screens::none, argc, argv))
    return *answered;
  host::NoneDisplay display;
  host::FdFile input(STDIN_FILENO, host::FdFile::Ownership::borrowed);
  host::StdinKeyboard keyboard(input);
  host::PosixFileSystem files([&](std::string_view line) { host::report_failure(argv[0], line); });
  return host::run_main(korvan::korvan_program(), argc, argv, files, display, keyboard);
}
