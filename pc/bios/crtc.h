// The 6845 CRT controller of the colour display adapter.
//
//   port 3D4h  index register: which of R0..R17 the data port reaches
//   port 3D5h  data register
//   R14, R15   cursor location, high and low byte (character cells from the
//              top left of display memory)
// Registers are kept as written and read back as written. The cursor
// location starts at 0780h (row 24, column 0: the line below a command typed
// at the bottom of the screen) and a BIOS mode set puts it at 0.
#pragma once

#include <array>
#include <cstdint>

#include "pc/door/vocabulary.h"

namespace pc {

inline constexpr uint16_t crtc_initial_cursor = 0x0780;

class Crtc {
 public:
  Crtc();
  void write_index(uint8_t value) { index_ = value; }
  uint8_t read_index() const { return index_; }
  void write_data(uint8_t value);
  uint8_t read_data() const;
  uint16_t cursor_location() const;
  void set_cursor_location(uint16_t location);

 private:
  static constexpr int register_count = 18;
  std::array<uint8_t, register_count> registers_{};
  uint8_t index_ = 0;
};

}  // namespace pc
