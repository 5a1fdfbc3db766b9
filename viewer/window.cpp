// Mode 40h display memory, 32 KiB from B800:0000:
//
//   bank  segment  screen rows          row r at byte
//   0     B800h    0, 4, 8, ... 396     (r div 4) * 80
//   1     BA00h    1, 5, 9, ... 397
//   2     BC00h    2, 6, 10, ... 398
//   3     BE00h    3, 7, 11, ... 399
//
// A screen row is 80 bytes; the picture fills its first 72 (pixels 0..575).
// The last 192 bytes of each 2000h-byte bank are not displayed.
//
// Scroll keys (the scan code after a 0), window offsets in bytes:
//   47h Home   0                 48h Up    offset - 144, stopping at 0
//   49h PgUp   offset - 7,200, stopping at 0
//   4Fh End    23,040            50h Down  offset + 144, stopping at 23,040
//   51h PgDn   offset + 7,200, stopping at 23,040
#include <cstring>

#include "pc/door/vocabulary.h"
#include "viewer/vistel.h"

namespace vistel {

namespace {

constexpr int bank_count = 4;

uint16_t moved_up(uint16_t offset, uint16_t by_bytes) {
  return offset > by_bytes ? static_cast<uint16_t>(offset - by_bytes) : uint16_t{0};
}

uint16_t moved_down(uint16_t offset, uint16_t by_bytes) {
  return offset <= window_offset_max - by_bytes ? static_cast<uint16_t>(offset + by_bytes) : window_offset_max;
}

}  // namespace

void draw_window(std::span<const uint8_t> picture_bitmap, uint16_t window_offset, std::span<uint8_t> display_memory) {
  const uint8_t* source = picture_bitmap.data() + window_offset;
  for (int row = 0; row < window_rows; row += bank_count) {
    uint8_t* line = display_memory.data() + (row / bank_count) * pc::screen_row_bytes;
    for (int bank = 0; bank < bank_count; ++bank) {
      std::memcpy(line + bank * pc::display_bank_bytes, source, picture_row_bytes);
      source += picture_row_bytes;
    }
  }
}

std::optional<uint16_t> scroll_offset(uint8_t scan_code, uint16_t window_offset) {
  switch (scan_code) {
    case pc::scan::home:
      return 0;
    case pc::scan::up:
      return moved_up(window_offset, window_step_bytes);
    case pc::scan::page_up:
      return moved_up(window_offset, window_page_bytes);
    case pc::scan::end:
      return window_offset_max;
    case pc::scan::down:
      return moved_down(window_offset, window_step_bytes);
    case pc::scan::page_down:
      return moved_down(window_offset, window_page_bytes);
  }
  return std::nullopt;
}

}  // namespace vistel
