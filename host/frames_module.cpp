// The frames display's module.
#include "host/display_module.h"

extern "C" [[gnu::visibility("default")]] host::FramesDisplay *display_module_entry(const char *directory,
                                                                                    std::string &message) noexcept {
  return host::FramesDisplay::create(directory, message).release();
}
