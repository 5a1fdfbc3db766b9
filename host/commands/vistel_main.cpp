// vistel on the emulated PC: the display from PC_DISPLAY, then the program;
// --help and --version answered by the host.
#include <cstdlib>
#include <string>

#include "host/commands/host_options.h"
#include "host/commands/run.h"
#include "host/display_choice.h"
#include "host/files/picture_file.h"
#include "host/files/posix_files.h"
#include "host/screens.h"
#include "viewer/vistel.h"

int main(int argc, char** argv) {
  // Answered before PC_DISPLAY is read, so a bad value there cannot stop --help or --version.
  if (const auto answered =
          host::answer_host_option(vistel::vistel_program(), "vistel", host::Screens::shown, argc, argv))
    return *answered;
  const char* display_text = std::getenv("PC_DISPLAY");
  host::PosixFileSystem posix_files([&](std::string_view line) { host::report_failure(argv[0], line); });
  host::RememberingFileSystem files(posix_files);
  std::unique_ptr<host::Console> console;
  try {
    // getenv gives null for an unset variable; the empty text put in its place is read as auto.
    const host::DisplayChoice choice = host::parse_display_choice(display_text != nullptr ? display_text : "");
    // The callback asks files for the name when it runs, as nothing has been opened yet; files is
    // declared before console and so outlives it.
    console = host::open_console(choice, {"vistel", [&] { return files.last_opened(); }});
  } catch (const std::runtime_error& failure) {
    host::report_failure(argv[0], failure.what());
    return host::pc_failure_exit_code;
  }
  const int code = host::run_main(vistel::vistel_program(), argc, argv, files, console->display(), console->keyboard());
  // A failure that comes out only at closing, such as a frame that could not be written, turns
  // even a code of 0 into 125.
  if (const std::string failure = console->close(); !failure.empty()) {
    host::report_failure(argv[0], failure);
    return host::pc_failure_exit_code;
  }
  return code;
}
