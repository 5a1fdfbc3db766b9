// Asking the terminal what it can draw. The query goes out when the picture
// is first shown, with the input raw so that the answers are not echoed:
//   ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ESC \   kitty graphics query
//   ESC [ ? 2026 $ p                             DECRQM: synchronized output?
//   ESC [ c                                      DA1, primary device attributes
// Every terminal answers DA1, and after the others, so its answer ends the
// replies: "ESC _ G i=31;OK ESC \" for kitty graphics, "ESC [ ? 2026 ; 1 $ y"
// (or ; 2) for synchronized output, and 4 among DA1's attributes for sixels.
// Inside tmux or GNU screen no APC string is sent at all (tmux takes it as
// the pane's title, screen as its status line) and the picture is drawn in
// symbols, since neither passes graphics through by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "host/terminal/terminal_painter.h"

namespace host {

// $TMUX or $STY set, or TERM screen... or tmux...; variable gives an
// environment variable's value, null when it is unset.
bool inside_multiplexer(const std::function<const char*(const char*)>& variable);

std::string terminal_query(bool multiplexer);

// What the replies so far say; nothing while the DA1 answer is not complete.
std::optional<TerminalFeatures> parse_terminal_replies(std::span<const uint8_t> replies, bool multiplexer);

}  // namespace host
