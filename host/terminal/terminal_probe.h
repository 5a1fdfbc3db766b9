// Asking the terminal what it can draw. The query goes out when the picture
// is first shown, with the input raw so that the answers are not echoed:
//   ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ESC \   kitty graphics query
//   ESC [ ? 2026 $ p                             DECRQM: synchronized output?
//   ESC [ ? 2 ; 1 ; 0 S                          XTSMGRAPHICS: the largest
//                                                sixel image drawn now
//   ESC [ c                                      DA1, primary device attributes
// Every terminal answers DA1, and after the others, so its answer ends the
// replies: "ESC _ G i=31;OK ESC \" for kitty graphics, "ESC [ ? 2026 ; 1 $ y"
// (or ; 2) for synchronized output, "ESC [ ? 2 ; 0 ; W ; H S" for the size,
// and 4 among DA1's attributes for sixels. The size depends on the
// terminal's own (xterm answers its window's up to its maxGraphicSize), so
// it is asked again after a resize (graphics_limit_query).
// Inside tmux or GNU screen only the mode is asked: no APC string at all
// (tmux takes it as the pane's title, screen as its status line), and the
// picture is drawn in symbols, since neither passes graphics through by
// itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/terminal/terminal_painter.h"

namespace host {

// $TMUX or $STY set, or TERM screen... or tmux...; variable gives an
// environment variable's value, null when it is unset.
bool inside_multiplexer(const std::function<const char*(const char*)>& variable);

std::string terminal_query(bool multiplexer);
inline constexpr std::string_view graphics_limit_query = "\x1b[?2;1;0S";

// What the terminal said in its replies.
struct TerminalAnswers {
  TerminalFeatures features{};
  PixelSize graphics_limit{};  // zero: no answer to XTSMGRAPHICS

  bool operator==(const TerminalAnswers&) const = default;
};

// What the replies so far say; nothing while the DA1 answer is not complete.
std::optional<TerminalAnswers> parse_terminal_replies(std::span<const uint8_t> replies, bool multiplexer);

}  // namespace host
