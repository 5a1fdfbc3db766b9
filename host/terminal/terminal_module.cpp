// The terminal display's module. It is never unloaded: the terminal session's
// signal handlers and exit hook live here.
#include "host/display_module_adapter.h"
#include "host/terminal/terminal_display.h"

namespace {

std::unique_ptr<host::TerminalDisplay> open_terminal(const DisplayModuleOptions& options) {
  return std::make_unique<host::TerminalDisplay>(options.program != nullptr ? options.program : "",
                                                 options.keyboard != nullptr ? options.keyboard : "");
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const DisplayModule* display_module_entry() {
  return host::ModuleTable<host::TerminalDisplay, open_terminal>::get();
}
