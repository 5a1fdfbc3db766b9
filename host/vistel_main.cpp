// vistel on the emulated PC: the display from PC_DISPLAY, then the program;
// --help and --version answered by the host.
#include <cstdlib>
#include <string>

#include "host/display_choice.h"
#include "host/host_options.h"
#include "host/run.h"
#include "host/screens.h"
#include "viewer/vistel.h"

// Options the host answers return before the environment is read or a display opened; later
// failures report their reason on the way out with pc_failure_exit_code.
int main(int argc, char** argv) {
  if (const auto answered =
          host::answer_host_option(vistel::vistel_program(), "vistel", host::Screens::shown, argc, argv))
    return *answered;
  const char* display_text = std::getenv("PC_DISPLAY");
  std::string message;
  // An unset PC_DISPLAY is passed on as an empty string, so both cases get the same choice.
  const auto choice = host::parse_display_choice(display_text != nullptr ? display_text : "", message);
  if (!choice) {
    host::report_failure(argv[0], message);
    return host::pc_failure_exit_code;
  }
  auto console = host::open_console(*choice, "vistel", message);
  if (!console) {
    host::report_failure(argv[0], message);
    return host::pc_failure_exit_code;
  }
  const int code = host::run_main(vistel::vistel_program(), argc, argv, *console->display, *console->keys);
  // Checked only after the run, and it overrides the program's result: code 0 with a frames error
  // still exits as a failure. frames may be null.
  if (console->frames != nullptr && !console->frames->error().empty()) {
    host::report_failure(argv[0], console->frames->error());
    return host::pc_failure_exit_code;
  }
  return code;
}
