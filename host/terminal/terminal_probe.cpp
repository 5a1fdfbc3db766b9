/*
 * Builds the string of queries for the terminal and reads the buffer of replies. The parser looks
 * for the DA1 answer first and takes the mode, kitty and size answers only from the bytes before
 * it, which is why the DA1 query goes last. Both functions need the same multiplexer flag, as it
 * leaves out the graphics queries in one and the graphics answers in the other. Nothing is kept
 * between calls, so a growing buffer is parsed again from its start.
 */
#include "host/terminal/terminal_probe.h"

#include <string_view>

#include "host/terminal/terminal_keys.h"

namespace host {

namespace {

constexpr std::string_view kitty_query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::string_view kitty_ok = "\x1b_Gi=31;OK";
constexpr std::string_view synchronized_query = "\x1b[?2026$p";
constexpr std::string_view attributes_query = "\x1b[c";

bool has_value(const char* value) { return value != nullptr && *value != '\0'; }

// Whether DA1's attributes (between "ESC [ ?" and "c") hold n.
bool has_attribute(std::string_view attributes, std::string_view n) {
  // Whole parameters are compared: "62;4;22" holds 4, "64;42" does not.
  while (!attributes.empty()) {
    const auto semicolon = attributes.find(';');
    if (attributes.substr(0, semicolon) == n) return true;
    if (semicolon == std::string_view::npos) break;
    attributes.remove_prefix(semicolon + 1);
  }
  return false;
}

}  // namespace

bool inside_multiplexer(const std::function<const char*(const char*)>& variable) {
  if (has_value(variable("TMUX")) || has_value(variable("STY"))) return true;
  const char* term = variable("TERM");
  const std::string_view name = term != nullptr ? term : "";
  return name.starts_with("screen") || name.starts_with("tmux");
}

std::string terminal_query(bool multiplexer) {
  std::string query;
  if (!multiplexer) query += kitty_query;
  query += synchronized_query;
  if (!multiplexer) query += graphics_limit_query;
  query += attributes_query;
  return query;
}

std::optional<TerminalAnswers> parse_terminal_replies(std::span<const uint8_t> replies, bool multiplexer) {
  const std::string_view text(reinterpret_cast<const char*>(replies.data()), replies.size());
  // DA1's answer: ESC [ ? attributes c (a DECRPM answer ends in $y, not c).
  std::size_t start = 0;
  std::size_t end = std::string_view::npos;
  // The first character after the digits and semicolons tells the replies apart: a mode answer
  // stops at $ and a size answer at S, so the search moves on to the next ESC [ ?.
  for (std::size_t at = text.find("\x1b[?"); at != std::string_view::npos; at = text.find("\x1b[?", at + 1)) {
    const auto last = text.find_first_not_of("0123456789;", at + 3);
    if (last != std::string_view::npos && text[last] == 'c') {
      start = at;
      end = last;
      break;
    }
  }
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, start);
  TerminalAnswers answers;
  TerminalFeatures& features = answers.features;
  // 1 is a mode that is set and 2 one that is reset; either way the terminal knows it.
  features.synchronized_output = before.find("\x1b[?2026;1$y") != std::string_view::npos ||
                                 before.find("\x1b[?2026;2$y") != std::string_view::npos;
  if (!multiplexer) {
    // Kitty graphics win where the terminal offers sixels too.
    if (before.find(kitty_ok) != std::string_view::npos) {
      features.graphics = TerminalGraphics::kitty;
    } else if (has_attribute(text.substr(start + 3, end - start - 3), "4")) {
      features.graphics = TerminalGraphics::sixels;
    }
    for (auto at = before.find("\x1b[?2;"); at != std::string_view::npos; at = before.find("\x1b[?2;", at + 1)) {
      // Offsets in before are also offsets in replies, as both begin at the same byte. With
      // several size answers the last one counts.
      const DecodedKey reply = decode_terminal_key(replies.subspan(at, start - at), false);
      if (reply.kind == DecodedKey::Kind::graphics_limit) answers.graphics_limit = reply.graphics_limit;
    }
  }
  return answers;
}

}  // namespace host
