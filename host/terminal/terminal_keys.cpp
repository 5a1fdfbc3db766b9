#include "host/terminal/terminal_keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "host/wheel.h"
#include "pc/door/vocabulary.h"

namespace host {

namespace {

constexpr uint8_t escape = 0x1B;

struct SequenceKey {
  uint8_t plain = 0;  // scan code; 0: the host's screenshot key (F12)
  uint8_t ctrl = 0;   // scan code with Ctrl; 0: no such key on a PC
};

constexpr SequenceKey up{pc::scan::up, 0}, down{pc::scan::down, 0};
constexpr SequenceKey right{pc::scan::right, pc::scan::ctrl_right}, left{pc::scan::left, pc::scan::ctrl_left};
constexpr SequenceKey home{pc::scan::home, pc::scan::ctrl_home}, end{pc::scan::end, pc::scan::ctrl_end};
constexpr SequenceKey page_up{pc::scan::page_up, pc::scan::ctrl_page_up},
    page_down{pc::scan::page_down, pc::scan::ctrl_page_down};
constexpr SequenceKey insert{pc::scan::insert, 0}, del{pc::scan::del, 0}, screenshot{0, 0};
constexpr SequenceKey function(int n) { return {pc::scan::function_key(n), 0}; }

// Keys by final letter: ESC [ x and ESC O x.
std::optional<SequenceKey> letter_key(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return up;
    case 'B':
      return down;
    case 'C':
      return right;
    case 'D':
      return left;
    case 'H':
      return home;
    case 'F':
      return end;
    case 'P':
      return function(1);
    case 'Q':
      return function(2);
    case 'R':
      return function(3);
    case 'S':
      return function(4);
    default:
      return std::nullopt;
  }
}

// Keys by number: ESC [ n ~.
std::optional<SequenceKey> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7:
      return home;
    case 4:
    case 8:
      return end;
    case 2:
      return insert;
    case 3:
      return del;
    case 5:
      return page_up;
    case 6:
      return page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return function(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function(number - 11);
    case 24:
      return screenshot;
    default:
      return std::nullopt;
  }
}

DecodedKey nothing(std::size_t consumed) { return {DecodedKey::Kind::nothing, {}, consumed}; }
DecodedKey lone_escape() { return {DecodedKey::Kind::key, pc::KeyEvent::character(escape), 1}; }

DecodedKey from_sequence(std::optional<SequenceKey> key, int modifier, std::size_t consumed) {
  if (!key) return nothing(consumed);
  if (key->plain == 0) return {DecodedKey::Kind::screenshot, {}, consumed};
  // xterm's modifier parameter is 1 + (1 Shift, 2 Alt, 4 Ctrl).
  uint8_t scan = 0;
  if (modifier <= 2)
    scan = key->plain;
  else if (modifier == 5)
    scan = key->ctrl;
  if (scan == 0) return nothing(consumed);
  return {DecodedKey::Kind::key, pc::KeyEvent::extended(scan), consumed};
}

// A mouse report's button: 64 the wheel away from the user, 65 towards;
// 4, 8 and 16 are the modifiers held.
DecodedKey mouse_report(int button, std::size_t consumed) {
  const int wheel = button & ~(4 | 8 | 16);
  if (wheel != 64 && wheel != 65) return nothing(consumed);
  const pc::KeyEvent arrow = pc::KeyEvent::extended(wheel == 64 ? pc::scan::up : pc::scan::down);
  return {DecodedKey::Kind::key, arrow, consumed, arrows_per_wheel_notch};
}

// ESC [ prefix parameters intermediates final: a prefix 3Ch-3Fh (< for SGR
// mouse reports, ? for replies), parameters 30h-3Fh, intermediates 20h-2Fh,
// final 40h-7Eh.
DecodedKey decode_csi(std::span<const uint8_t> bytes, bool more_may_come) {
  // The older mouse report: ESC [ M, then the button and the place, each + 32.
  if (bytes.size() > 2 && bytes[2] == 'M') {
    if (bytes.size() < 6) return more_may_come ? DecodedKey{} : nothing(bytes.size());
    return mouse_report(bytes[3] - 32, 6);
  }
  std::array<int, 4> parameters{};
  std::size_t parameter = 0;  // the one being read; parameters.size(): one we cannot hold
  std::size_t i = 2;
  const uint8_t prefix = i < bytes.size() && bytes[i] >= 0x3C && bytes[i] <= 0x3F ? bytes[i++] : 0;
  for (; i < bytes.size(); ++i) {
    const uint8_t byte = bytes[i];
    if (byte >= '0' && byte <= '9') {
      if (parameter < parameters.size()) {
        parameters[parameter] = parameters[parameter] * 10 + (byte - '0');
        if (parameters[parameter] > 9999) parameters[parameter] = 9999;
      }
    } else if (byte == ';') {
      if (parameter < parameters.size()) ++parameter;
    } else if (byte >= 0x20 && byte <= 0x3F) {
      // other parameter or intermediate bytes: a sequence we do not know
      parameter = parameters.size();
    } else if (byte >= 0x40 && byte <= 0x7E) {
      const std::size_t consumed = i + 1;
      if (parameter >= parameters.size()) return nothing(consumed);
      if (prefix == '<') return byte == 'M' ? mouse_report(parameters[0], consumed) : nothing(consumed);
      if (prefix == '?') {
        // XTSMGRAPHICS: sixel graphics (2), success (0), the size.
        if (byte != 'S' || parameter != 3 || parameters[0] != 2 || parameters[1] != 0) return nothing(consumed);
        return {DecodedKey::Kind::graphics_limit, {}, consumed, 1, {parameters[2], parameters[3]}};
      }
      if (prefix != 0 || parameter > 1) return nothing(consumed);
      const int modifier = std::max(parameters[1], 1);
      if (byte == '~') return from_sequence(tilde_key(parameters[0]), modifier, consumed);
      return from_sequence(letter_key(byte), modifier, consumed);
    } else {
      // not part of a sequence: the ESC was a key of its own
      return lone_escape();
    }
  }
  return more_may_come ? DecodedKey{} : lone_escape();
}

DecodedKey decode_escape(std::span<const uint8_t> bytes, bool more_may_come) {
  if (bytes.size() < 2) return more_may_come ? DecodedKey{} : lone_escape();
  const uint8_t second = bytes[1];
  if (second == '[') {
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (bytes.size() >= 3 && bytes[2] == '[') {
      if (bytes.size() < 4) return more_may_come ? DecodedKey{} : lone_escape();
      if (bytes[3] >= 'A' && bytes[3] <= 'E') return from_sequence(function(bytes[3] - 'A' + 1), 1, 4);
      return nothing(4);
    }
    return decode_csi(bytes, more_may_come);
  }
  if (second == 'O') {
    if (bytes.size() < 3) return more_may_come ? DecodedKey{} : lone_escape();
    return from_sequence(letter_key(bytes[2]), 1, 3);
  }
  if (second == '_' || second == 'P' || second == ']' || second == '^') {
    // A terminal's string reply (APC, DCS, OSC, PM), such as a late answer to
    // the graphics probe: skipped up to its ESC \ or BEL.
    for (std::size_t i = 2; i < bytes.size(); ++i) {
      if (bytes[i] == 0x07) return nothing(i + 1);
      if (bytes[i] == escape && i + 1 < bytes.size() && bytes[i + 1] == '\\') return nothing(i + 2);
    }
    return more_may_come ? DecodedKey{} : lone_escape();
  }
  return lone_escape();
}

}  // namespace

DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, bool more_may_come) {
  const uint8_t first = bytes[0];
  if (first == escape) return decode_escape(bytes, more_may_come);
  if (first == 0x7F) return {DecodedKey::Kind::key, pc::KeyEvent::character(8), 1};
  if (first < 0x80) return {DecodedKey::Kind::key, pc::KeyEvent::character(first), 1};
  return nothing(1);
}

}  // namespace host
