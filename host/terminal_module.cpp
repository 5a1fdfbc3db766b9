// The terminal display's module. It is never unloaded: the terminal session's
// signal handlers and exit hook live here.
#include "host/display_module.h"
#include "host/terminal_display.h"

extern "C" [[gnu::visibility("default")]] host::ModuleDisplay* display_module_entry(const char* name,
                                                                                    std::string& message) noexcept {
  return host::make_module_display<host::TerminalDisplay>(message, name);
}
