// Picking the display and the keyboard that goes with it from PC_DISPLAY.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/display_choice.h"
#include "host/display_module.h"
#include "pc/devices.h"

namespace host {

// A display with its keyboard: window and terminal bring their own keys;
// frames and none read standard input as DOS key codes.
struct Console {
  std::unique_ptr<pc::Display> display;
  std::unique_ptr<pc::Keyboard> keyboard;
  pc::Keyboard* keys = nullptr;           // keyboard, or the display's own
  ModuleFramesDisplay* frames = nullptr;  // set for frames, to ask about failures
  std::unique_ptr<pc::HostFile> input;    // standard input for the keyboard
};

// Opens the chosen display; name titles the window, prefixes the screenshots
// and names the display modules (display_module.h). The window and the
// terminal, and auto's choice among them, are loaded the first time the
// program shows a graphics screen or waits for a key; a failure then throws
// std::runtime_error with the reason, which run_main reports. On failure now
// (a window asked for where there is no graphical display, a frames
// directory that cannot be made, a module that cannot be loaded) returns
// nothing with a sentence in message.
std::optional<Console> open_console(const DisplayChoice& choice, const std::string& name, std::string& message);

}  // namespace host
