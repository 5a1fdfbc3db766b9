// The window display's module.
#include "host/display_module_adapter.h"
#include "host/window/window_display.h"

namespace {

std::unique_ptr<host::WindowDisplay> open_window(const DisplayModuleOptions& options) {
  // A null option becomes an empty string, since building a std::string from a null pointer is
  // undefined; empty picture and video_driver then mean no picture and SDL's own choice.
  const auto text = [](const char* value) { return value != nullptr ? std::string(value) : std::string(); };
  return std::make_unique<host::WindowDisplay>(
      host::WindowOptions{text(options.program), text(options.picture), text(options.video_driver)});
}

}  // namespace

extern "C" [[gnu::visibility("default")]] const DisplayModule* display_module_entry() {
  return host::ModuleTable<host::WindowDisplay, open_window>::get();
}
