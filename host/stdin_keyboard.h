// Keys from a byte stream (standard input, usually piped): each byte is a
// DOS key code as function 08h would return it. A 0 followed by a byte is an
// extended key with that scan code. The end of the input, or a failed read,
// is Ctrl-Break, so a script of keys always ends the program.
#pragma once

#include "pc/devices.h"

namespace host {

class StdinKeyboard final : public pc::Keyboard {
 public:
  explicit StdinKeyboard(pc::HostFile& input) : input_(input) {}
  pc::KeyEvent read_key() override;

 private:
  // The next byte, or nothing at the end of the input.
  bool next_byte(uint8_t& byte);

  pc::HostFile& input_;
};

// A display that shows nothing: for programs run without a screen.
class NoneDisplay final : public pc::Display {
 public:
  void present(const pc::Screen&) override {}
};

}  // namespace host
