// Turning the bytes a terminal sends for its keys into the keys DOS
// function 08h returns on a PC.
//
//   bytes                          key (scan code of an extended key)
//   ESC [ A / ESC O A              Up 72      (B Down 80, C Right 77, D Left 75)
//   ESC [ H / ESC O H / ESC [ 1 ~ / ESC [ 7 ~     Home 71
//   ESC [ F / ESC O F / ESC [ 4 ~ / ESC [ 8 ~     End 79
//   ESC [ 5 ~ / ESC [ 6 ~          PgUp 73 / PgDn 81
//   ESC [ 2 ~ / ESC [ 3 ~          Ins 82 / Del 83
//   ESC O P..S, ESC [ 11..15 ~, ESC [ [ A..E      F1..F5 59..63
//   ESC [ 17..21 ~                 F6..F10 64..68
//   ESC [ 24 ~                     F12: the host's screenshot key
//   ";2" after the first parameter (Shift) gives the plain key; ";5" (Ctrl)
//   gives the PC's Ctrl key where it has one (Ctrl-Home 119, Ctrl-End 117,
//   Ctrl-PgUp 132, Ctrl-PgDn 118, Ctrl-Left 115, Ctrl-Right 116).
//   ESC alone (nothing follows within a short wait)  Esc 27
//   DEL (7Fh)                      Backspace 8
//   other bytes below 80h          that character (Ctrl-C is 3)
//   ESC [ < 64 ; x ; y M           the wheel away: Up, ten times (host/wheel.h)
//   ESC [ < 65 ; x ; y M           the wheel towards the user: Down, ten times
//   (SGR mouse reports, mode 1006; with 4, 8 or 16 added for the modifiers
//   alike; ESC [ M and three bytes, the older form, the same)
// The terminal's answer to XTSMGRAPHICS, ESC [ ? 2 ; 0 ; width ; height S,
// is the largest sixel image it draws now. Other sequences (F11, other
// modifiers, other mouse reports, other terminal replies, among them the
// strings ESC _ / ESC P / ESC ] / ESC ^ ... ESC \ or BEL) and bytes of 80h
// and above (characters outside ASCII) give no key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/terminal/terminal_painter.h"
#include "pc/devices.h"

namespace host {

struct DecodedKey {
  enum class Kind : uint8_t {
    key,             // key holds the key, given `repeat` times
    screenshot,      // the host's screenshot key
    graphics_limit,  // the terminal's answer to XTSMGRAPHICS
    nothing,         // the bytes were consumed and give no key
    incomplete,      // more bytes may finish a sequence: wait for them
  };
  Kind kind = Kind::incomplete;
  pc::KeyEvent key;
  std::size_t consumed = 0;
  int repeat = 1;
  PixelSize graphics_limit{};
};

// Decodes the first key in bytes (not empty). With more_may_come false (the
// wait ran out, or the input ended) nothing is incomplete: an unfinished
// sequence's ESC is the Esc key.
DecodedKey decode_terminal_key(std::span<const uint8_t> bytes, bool more_may_come);

}  // namespace host
