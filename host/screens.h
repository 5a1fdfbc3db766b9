// Picking the display and the keyboard that goes with it from PC_DISPLAY,
// and loading the display's module (display_module.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/display_choice.h"
#include "pc/devices.h"

namespace host {

// A display with its keyboard: window and terminal bring their own keys;
// frames and none read standard input as DOS key codes.
class Console {
 public:
  virtual ~Console() = default;
  virtual pc::Display& display() = 0;
  virtual pc::Keyboard& keyboard() = 0;
  // Ends the display: empty, or the failure it kept to the end (a frame
  // that could not be written).
  virtual std::string close() = 0;
};

struct ConsoleNames {
  std::string program;  // names the modules, titles the window, prefixes the screenshots
  // The host path of the program's picture, asked when the window or the
  // terminal opens and at the first key: the window's title names it, and
  // where it is standard input's own file (vistel /dev/stdin < p.mac, a
  // pipe) the keys do not come from there: the terminal's come from the
  // controlling terminal (/dev/tty), and frames and none have none.
  std::function<std::string()> picture;
};

// Opens the chosen display. The module files it may need are checked now:
// for auto, the window's where a window server is named and the terminal's
// where standard output is a terminal. The window and the terminal, and
// auto's choice among them, are loaded the first time the program shows a
// graphics screen or waits for a key: auto takes the window only where a
// window server answers (window_servers.h), else the terminal when standard
// output is one, else none, and says nothing when it passes one by. A
// failure then throws std::runtime_error with the reason, which run_main
// reports. A failure now (a window asked for where no window server is
// named, a module file that is missing, a frames directory that cannot be
// made) throws it at once.
std::unique_ptr<Console> open_console(const DisplayChoice& choice, const ConsoleNames& names);

}  // namespace host
