// The window display's module.
#include "host/display_module.h"
#include "host/window_display.h"

extern "C" [[gnu::visibility("default")]] host::ModuleDisplay* display_module_entry(const char* name,
                                                                                    std::string& message) noexcept {
  // The same name goes in twice, for the constructor's two strings: the window's title and the
  // screenshots' prefix.
  return host::make_module_display<host::WindowDisplay>(message, name, name);
}
