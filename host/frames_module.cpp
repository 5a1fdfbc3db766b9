// The frames display's module.
#include <memory>

#include "host/display_module.h"
#include "host/frames_display.h"

namespace {

class FramesOf final : public host::ModuleFramesDisplay {
 public:
  explicit FramesOf(std::unique_ptr<host::FramesDisplay> shown) : shown_(std::move(shown)) {}
  void present(const pc::Screen& screen) override { shown_->present(screen); }
  std::string error() const override { return shown_->error(); }

 private:
  std::unique_ptr<host::FramesDisplay> shown_;
};

}  // namespace

// The caller takes ownership of the object returned. Null means create made no display; message is
// handed to create for the reason. Because of noexcept, an exception from create or new ends the
// process instead of reaching the caller.
extern "C" [[gnu::visibility("default")]] host::ModuleFramesDisplay* display_module_entry(
    const char* directory, std::string& message) noexcept {
  auto shown = host::FramesDisplay::create(directory, message);
  return shown ? new FramesOf(std::move(shown)) : nullptr;
}
