/*
 * Matches the text exactly, case included, against the fixed words, then against the frames
 * prefix, and throws for whatever is left.
 */
#include "host/display_choice.h"

#include <stdexcept>

namespace host {

DisplayChoice parse_display_choice(std::string_view text) {
  constexpr std::string_view frames_prefix = "frames:";
  if (text.empty() || text == "auto") return DisplayChoice{DisplayKind::automatic, {}};
  if (text == "window") return DisplayChoice{DisplayKind::window, {}};
  if (text == "terminal") return DisplayChoice{DisplayKind::terminal, {}};
  if (text == "none") return DisplayChoice{DisplayKind::none, {}};
  // A bare "frames:" names no directory and falls through to the throw; "frames:out" gives the
  // directory "out".
  if (text.starts_with(frames_prefix) && text.size() > frames_prefix.size()) {
    return DisplayChoice{DisplayKind::frames, std::string(text.substr(frames_prefix.size()))};
  }
  throw std::runtime_error("PC_DISPLAY must be auto, window, terminal, frames:DIR or none, not \"" + std::string(text) +
                           "\"");
}

}  // namespace host
