// PC_DISPLAY: which display shows the emulated screen.
//   auto         a window where a graphical display exists, else the
//                terminal when standard output is one, else none (default)
//   window       an SDL window
//   terminal     the terminal on standard output
//   frames:DIR   every graphics screen presented, as DIR/NNNN.png
//   none         nothing
#pragma once

#include <string>
#include <string_view>

namespace host {

enum class DisplayKind : uint8_t { automatic, window, terminal, frames, none };

struct DisplayChoice {
  DisplayKind kind = DisplayKind::automatic;
  std::string frames_directory;  // for frames
};

// Reads PC_DISPLAY's text; an empty text is auto. Throws std::runtime_error
// with a sentence for the user when the text names no display.
DisplayChoice parse_display_choice(std::string_view text);

}  // namespace host
