// The frames display's module.
#include "host/display_module_adapter.h"
#include "host/frames/frames_display.h"

namespace {

std::unique_ptr<host::FramesDisplay> open_frames(const DisplayModuleOptions& options) {
  // Null becomes an empty path, which create refuses with EINVAL in a std::runtime_error; a
  // std::string must not be built from null.
  return host::FramesDisplay::create(options.directory != nullptr ? options.directory : "");
}

}  // namespace

// C linkage keeps the exported name unmangled, so a lookup by plain name finds it.
extern "C" [[gnu::visibility("default")]] const DisplayModule* display_module_entry() {
  return host::ModuleTable<host::FramesDisplay, open_frames>::get();
}
