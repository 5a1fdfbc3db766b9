// Scan codes of the PC's extended keys, as DOS function 08h returns them
// after a 0.
#pragma once

#include <cstdint>

namespace host::scan {

inline constexpr uint8_t f1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t home = 71;
inline constexpr uint8_t up = 72;
inline constexpr uint8_t page_up = 73;
inline constexpr uint8_t left = 75;
inline constexpr uint8_t right = 77;
inline constexpr uint8_t end = 79;
inline constexpr uint8_t down = 80;
inline constexpr uint8_t page_down = 81;
inline constexpr uint8_t insert = 82;
inline constexpr uint8_t del = 83;
inline constexpr uint8_t ctrl_left = 115;
inline constexpr uint8_t ctrl_right = 116;
inline constexpr uint8_t ctrl_end = 117;
inline constexpr uint8_t ctrl_page_down = 118;
inline constexpr uint8_t ctrl_home = 119;
inline constexpr uint8_t ctrl_page_up = 132;

constexpr uint8_t function_key(int number) { return static_cast<uint8_t>(f1 + number - 1); }

}  // namespace host::scan
