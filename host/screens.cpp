#include "host/screens.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "host/posix_files.h"
#include "host/stdin_keyboard.h"
#include "host/terminal_display.h"
#include "host/window_display.h"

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

}  // namespace

std::optional<Console> open_console(const DisplayChoice& choice, const std::string& name, std::string& message) {
  switch (choice.kind) {
    case DisplayKind::window:
      // SDL_VIDEODRIVER names a driver outright (offscreen, for one).
      if (!graphical_desktop() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        message = "PC_DISPLAY=window, but there is no graphical display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return std::nullopt;
      }
      try {
        return own_keys_console(std::make_unique<WindowDisplay>(name, name));
      } catch (const std::runtime_error& failure) {
        message = std::string("PC_DISPLAY=window, but no window can open: ") + failure.what();
        return std::nullopt;
      }
    case DisplayKind::terminal:
      return own_keys_console(std::make_unique<TerminalDisplay>(name));
    case DisplayKind::frames: {
      auto frames = FramesDisplay::create(choice.frames_directory, message);
      if (!frames) return std::nullopt;
      FramesDisplay* shown = frames.get();
      Console console = stdin_console(std::move(frames));
      console.frames = shown;
      return console;
    }
    case DisplayKind::none:
      return stdin_console(std::make_unique<NoneDisplay>());
    case DisplayKind::automatic:
      break;
  }
  if (graphical_desktop()) {
    try {
      return own_keys_console(std::make_unique<WindowDisplay>(name, name));
    } catch (const std::runtime_error&) {
      // no window after all: try the terminal
    }
  }
  if (::isatty(STDOUT_FILENO)) return own_keys_console(std::make_unique<TerminalDisplay>(name));
  return stdin_console(std::make_unique<NoneDisplay>());
}

}  // namespace host
