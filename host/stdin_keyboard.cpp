#include "host/stdin_keyboard.h"

namespace host {

bool StdinKeyboard::next_byte(uint8_t& byte) {
  // One byte a read, so that nothing past the key is taken from a shared
  // input.
  const auto result = input_.read(std::span<uint8_t>(&byte, 1));
  return result.ok() && result.value == 1;
}

pc::KeyEvent StdinKeyboard::read_key() {
  uint8_t byte = 0;
  if (!next_byte(byte)) return pc::KeyEvent::ctrl_break();
  if (byte != 0) return pc::KeyEvent::character(byte);
  uint8_t scan = 0;
  if (!next_byte(scan)) return pc::KeyEvent::ctrl_break();
  return pc::KeyEvent::extended(scan);
}

}  // namespace host
