#include "host/screens.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/display_module.h"
#include "host/posix_files.h"
#include "host/stdin_keyboard.h"

namespace host {

namespace {

bool graphical_desktop() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

Console stdin_console(std::unique_ptr<pc::Display> display) {
  Console console;
  console.display = std::move(display);
  console.input = std::make_unique<FdFile>(STDIN_FILENO, FdFile::Ownership::borrowed);
  console.keyboard = std::make_unique<StdinKeyboard>(*console.input);
  console.keys = console.keyboard.get();
  return console;
}

template <class Both>
Console own_keys_console(std::unique_ptr<Both> display) {
  Console console;
  console.keys = display.get();
  console.display = std::move(display);
  return console;
}

// The entry of the module PROGRAM-KIND.so: beside the executable (the build
// tree), else in LIBDIR_FROM_BINDIR/PROGRAM/ from the executable's folder,
// the installed tree's (CMake gives the library folder's path from the
// program folder), so an installed tree works wherever it is moved.
// On failure returns null with a sentence in message. A loaded module stays
// loaded: its signal handlers and exit hooks may run until the end.
template <class Entry>
Entry* module_entry(const std::string& kind, const std::string& name, std::string& message) {
  std::error_code failure;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
  if (failure) {
    message = "cannot load the " + kind + " display: cannot find the program's directory: " + failure.message();
    return nullptr;
  }
  const std::string file = name + "-" + kind + ".so";
  const std::filesystem::path beside = executable.parent_path() / file;
  const std::filesystem::path installed =
      (executable.parent_path() / LIBDIR_FROM_BINDIR / name / file).lexically_normal();
  const std::filesystem::path& path = std::filesystem::exists(beside, failure) ? beside : installed;
  if (!std::filesystem::exists(path, failure)) {
    message =
        "cannot load the " + kind + " display: neither " + beside.string() + " nor " + installed.string() + " exists";
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void* entry = module != nullptr ? ::dlsym(module, display_module_entry_name) : nullptr;
  if (entry == nullptr) {
    message = "cannot load the " + kind + " display: " + ::dlerror();
    return nullptr;
  }
  return reinterpret_cast<Entry*>(entry);
}

// The window or the terminal; on failure nothing, with a sentence in message.
std::unique_ptr<ModuleDisplay> open_module_display(const std::string& kind, const std::string& name,
                                                   std::string& message) {
  ModuleDisplayEntry* entry = module_entry<ModuleDisplayEntry>(kind, name, message);
  return std::unique_ptr<ModuleDisplay>(entry != nullptr ? entry(name.c_str(), message) : nullptr);
}

// The window, the terminal or auto's choice, made the first time the program
// shows a graphics screen or waits for a key; a text screen before then
// shows nothing (its text is on standard output). A display that cannot be
// had, or that fails, throws std::runtime_error with the reason.
class DeferredDisplay final : public pc::Display, public pc::Keyboard {
 public:
  DeferredDisplay(DisplayKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  void present(const pc::Screen& screen) override {
    if (!chosen_ && screen.mode != pc::VideoMode::graphics_640x400) return;
    choose();
    if (!module_) return none_.display->present(screen);
    std::string message;
    if (!module_->present(screen, message)) throw std::runtime_error(message);
  }

  pc::KeyEvent read_key() override {
    choose();
    if (!module_) return none_.keys->read_key();
    std::string message;
    pc::KeyEvent key;
    if (!module_->read_key(key, message)) throw std::runtime_error(message);
    return key;
  }

 private:
  void choose() {
    if (chosen_) return;
    module_ = open_chosen_module();
    if (!module_) none_ = stdin_console(std::make_unique<NoneDisplay>());
    chosen_ = true;
  }

  // The window or the terminal; nothing when auto chooses none.
  std::unique_ptr<ModuleDisplay> open_chosen_module() const {
    std::string message;
    if (kind_ == DisplayKind::window) {
      if (auto window = open_module_display("window", name_, message)) return window;
      throw std::runtime_error("PC_DISPLAY=window, but no window can open: " + message);
    }
    if (kind_ == DisplayKind::automatic && graphical_desktop()) {
      // A window that cannot open leaves the terminal.
      if (auto window = open_module_display("window", name_, message)) return window;
    }
    if (kind_ == DisplayKind::terminal || ::isatty(STDOUT_FILENO)) {
      if (auto terminal = open_module_display("terminal", name_, message)) return terminal;
      throw std::runtime_error(message);
    }
    return nullptr;
  }

  DisplayKind kind_;
  std::string name_;
  bool chosen_ = false;
  std::unique_ptr<ModuleDisplay> module_;
  Console none_;  // auto's choice where neither fits
};

}  // namespace

std::optional<Console> open_console(const DisplayChoice& choice, const std::string& name, std::string& message) {
  switch (choice.kind) {
    case DisplayKind::window:
      // SDL_VIDEODRIVER names a driver outright (offscreen, for one).
      if (!graphical_desktop() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        message = "PC_DISPLAY=window, but there is no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return std::nullopt;
      }
      break;
    case DisplayKind::frames: {
      auto* entry = module_entry<ModuleFramesDisplayEntry>("frames", name, message);
      std::unique_ptr<ModuleFramesDisplay> frames(entry != nullptr ? entry(choice.frames_directory.c_str(), message)
                                                                   : nullptr);
      if (!frames) return std::nullopt;
      ModuleFramesDisplay* shown = frames.get();
      Console console = stdin_console(std::move(frames));
      console.frames = shown;
      return console;
    }
    case DisplayKind::none:
      return stdin_console(std::make_unique<NoneDisplay>());
    case DisplayKind::terminal:
    case DisplayKind::automatic:
      break;
  }
  return own_keys_console(std::make_unique<DeferredDisplay>(choice.kind, name));
}

}  // namespace host
