/*
 * Holds the registers behind the index and data ports; the cursor location has no field of its own
 * but is joined from two registers, so port writes move it too.
 */
#include "pc/bios/crtc.h"

namespace pc {

Crtc::Crtc() { set_cursor_location(crtc_initial_cursor); }

void Crtc::write_data(uint8_t value) {
  // An index of 18 or more is kept, but writes to it are dropped and reads give 0.
  if (index_ < register_count) registers_[index_] = value;
}

uint8_t Crtc::read_data() const { return index_ < register_count ? registers_[index_] : 0; }

uint16_t Crtc::cursor_location() const {
  return static_cast<uint16_t>(registers_[crtc_cursor_high] << 8 | registers_[crtc_cursor_low]);
}

void Crtc::set_cursor_location(uint16_t location) {
  registers_[crtc_cursor_high] = static_cast<uint8_t>(location >> 8);
  registers_[crtc_cursor_low] = static_cast<uint8_t>(location);
}

}  // namespace pc
