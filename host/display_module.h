// The displays live in modules of their own beside the executable,
// PROGRAM-window.so, PROGRAM-terminal.so and PROGRAM-frames.so, each loaded
// only when its display is chosen: a run without a window, a terminal
// picture or frames loads neither SDL, nor libchafa, nor libpng. Each module
// exports one C entry, display_module_entry, that makes its display.
//
// The program carries its own C++ runtime and each module has the shared
// one, so no exception crosses between them: a module catches its display's
// failures and hands them back as a sentence.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "pc/devices.h"

namespace host {

inline constexpr char display_module_entry_name[] = "display_module_entry";

// The window or the terminal as a module hands it over. Each call returns
// false when the display failed, with the reason in message.
class ModuleDisplay {
 public:
  virtual ~ModuleDisplay() = default;
  virtual bool present(const pc::Screen& screen, std::string& message) noexcept = 0;
  virtual bool read_key(pc::KeyEvent& key, std::string& message) noexcept = 0;
};

// The window's and the terminal's entry: the display for the program called
// name (the window's title and the screenshots' prefix), owned by the
// caller; or null with the reason in message.
using ModuleDisplayEntry = ModuleDisplay*(const char* name, std::string& message) noexcept;

// The frames display (frames_display.h) as its module hands it over.
class ModuleFramesDisplay : public pc::Display {
 public:
  // The first failure to write a frame; empty while all went well.
  virtual std::string error() const = 0;
};

// The frames display's entry: the display writing into directory, made there
// when missing, owned by the caller; or null with the reason in message.
using ModuleFramesDisplayEntry = ModuleFramesDisplay*(const char* directory, std::string& message) noexcept;

// Runs action; an exception it throws becomes false with its sentence in
// message.
template <class Action>
bool without_exceptions(std::string& message, Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
    return true;
  } catch (const std::exception& failure) {
    message = failure.what();
    return false;
  }
}

// Inside a module: a display with its own keys (WindowDisplay,
// TerminalDisplay) as a ModuleDisplay.
template <class Shown>
class ModuleDisplayOf final : public ModuleDisplay {
 public:
  template <class... Arguments>
  explicit ModuleDisplayOf(Arguments&&... arguments) : shown_(std::forward<Arguments>(arguments)...) {}

  bool present(const pc::Screen& screen, std::string& message) noexcept override {
    return without_exceptions(message, [&] { shown_.present(screen); });
  }
  bool read_key(pc::KeyEvent& key, std::string& message) noexcept override {
    return without_exceptions(message, [&] { key = shown_.read_key(); });
  }

 private:
  Shown shown_;
};

// A window or terminal module's entry: the display made from these
// arguments, or null with the reason for its failure in message.
template <class Shown, class... Arguments>
ModuleDisplay* make_module_display(std::string& message, Arguments&&... arguments) noexcept {
  ModuleDisplay* made = nullptr;
  without_exceptions(message, [&] { made = new ModuleDisplayOf<Shown>(std::forward<Arguments>(arguments)...); });
  return made;
}

}  // namespace host
