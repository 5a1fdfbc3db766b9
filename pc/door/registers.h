// The register file handed through the interrupt door, as a DOS or BIOS
// service sees it: the four general registers with their byte halves, the
// index registers, the data and extra segments, and the carry flag that DOS
// sets to report a failure.
#pragma once

#include <cstdint>

namespace pc {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;

  static constexpr uint8_t high(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
  static constexpr uint8_t low(uint16_t word) { return static_cast<uint8_t>(word); }
  static constexpr uint16_t with_high(uint16_t word, uint8_t value) {
    return static_cast<uint16_t>((word & 0x00FF) | (value << 8));
  }
  static constexpr uint16_t with_low(uint16_t word, uint8_t value) {
    return static_cast<uint16_t>((word & 0xFF00) | value);
  }

  uint8_t ah() const { return high(ax); }
  uint8_t al() const { return low(ax); }
  uint8_t bh() const { return high(bx); }
  uint8_t bl() const { return low(bx); }
  uint8_t ch() const { return high(cx); }
  uint8_t cl() const { return low(cx); }
  uint8_t dh() const { return high(dx); }
  uint8_t dl() const { return low(dx); }
  void set_ah(uint8_t v) { ax = with_high(ax, v); }
  void set_al(uint8_t v) { ax = with_low(ax, v); }
  void set_bh(uint8_t v) { bx = with_high(bx, v); }
  void set_bl(uint8_t v) { bx = with_low(bx, v); }
  void set_ch(uint8_t v) { cx = with_high(cx, v); }
  void set_cl(uint8_t v) { cx = with_low(cx, v); }
  void set_dh(uint8_t v) { dx = with_high(dx, v); }
  void set_dl(uint8_t v) { dx = with_low(dx, v); }
};

}  // namespace pc
