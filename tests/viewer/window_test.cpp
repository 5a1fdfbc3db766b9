// The four-bank window and the scroll table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "tests/viewer/pictures.h"
#include "viewer/vistel.h"

namespace vistel {
namespace {

// A value other than zero, so that clearing the bytes outside the picture is noticed just as
// writing picture data there is.
constexpr uint8_t untouched = 0xA5;

// The parameter is the window's offset in bytes from the start of the bitmap.
class WindowTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(WindowTest, PutsEachScreenRowInItsBankAndLeavesTheRightStripAlone) {
  const testing::Bitmap lit = testing::numbered_rows();
  std::vector<uint8_t> display(pc::display_memory_bytes, untouched);
  const uint16_t offset = GetParam();
  draw_window(lit, offset, display);

  for (int row = 0; row < pc::screen_height; ++row) {
    const auto line = display.begin() + (row % 4) * pc::display_bank_bytes + (row / 4) * pc::screen_row_bytes;
    const auto source = lit.begin() + offset + row * picture_row_bytes;
    ASSERT_TRUE(std::equal(line, line + picture_row_bytes, source)) << "screen row " << row;
    ASSERT_TRUE(
        std::all_of(line + picture_row_bytes, line + pc::screen_row_bytes, [](uint8_t b) { return b == untouched; }))
        << "right strip of screen row " << row;
  }
  for (int bank = 0; bank < 4; ++bank) {
    // The 100 lines of a bank take 8,000 bytes, and the 192 bytes after them belong to no screen
    // row.
    const auto tail = display.begin() + bank * pc::display_bank_bytes + 100 * pc::screen_row_bytes;
    EXPECT_TRUE(std::all_of(tail, tail + 192, [](uint8_t b) { return b == untouched; })) << "tail of bank " << bank;
  }
}

// At 23,040 the window's 28,800 bytes end on the last byte of the bitmap, so this offset would
// expose a copy that runs past it.
INSTANTIATE_TEST_SUITE_P(Offsets, WindowTest, ::testing::Values(0, 144, 288, 7200, 22896, 23040));

TEST(Window, ShowsPictureRow2OnTopAndRow400OnScreenRow398AtOffset144) {
  const testing::Bitmap lit = testing::numbered_rows();
  std::vector<uint8_t> display(pc::display_memory_bytes);
  draw_window(lit, 144, display);
  // The frame needs no initial value, as unfold_banks puts the banked rows into it in screen
  // order. Row r can then be found at r * 80.
  pc::GraphicsFrame frame;
  pc::unfold_banks(display, frame);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + picture_row_bytes, lit.begin() + 2 * picture_row_bytes));
  EXPECT_TRUE(std::equal(frame.begin() + 398 * pc::screen_row_bytes,
                         frame.begin() + 398 * pc::screen_row_bytes + picture_row_bytes,
                         lit.begin() + 400 * picture_row_bytes));
}

// ---- the scroll table ----

using pc::scan::down, pc::scan::end, pc::scan::home, pc::scan::page_down, pc::scan::page_up, pc::scan::up;

struct ScrollCase {
  uint8_t scan_code;
  uint16_t offset;
  uint16_t moved_to;
};

// Test names must be unique, so the table may hold only one case for each pair of key and starting
// offset.
std::string scroll_case_name(const ::testing::TestParamInfo<ScrollCase>& info) {
  const char* key = "";
  switch (info.param.scan_code) {
    case home:
      key = "home";
      break;
    case up:
      key = "up";
      break;
    case page_up:
      key = "page_up";
      break;
    case end:
      key = "end";
      break;
    case down:
      key = "down";
      break;
    case page_down:
      key = "page_down";
      break;
    default:
      break;
  }
  return std::string(key) + "_at_" + std::to_string(info.param.offset);
}

class ScrollTableTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTableTest, MovesTheWindowAndStopsAtTheEnds) {
  // scroll_offset returns an optional, and an empty one equals no offset, so a key that is wrongly
  // ignored fails here too. Moves past an end are cut short: Page Up from 7,056 gives 0, not a
  // wrapped unsigned value, and Page Down from 15,984 gives 23,040, not 23,184.
  EXPECT_EQ(scroll_offset(GetParam().scan_code, GetParam().offset), GetParam().moved_to);
}

// Offsets at the edges, and odd and even multiples of two rows.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScrollTableTest,
    ::testing::Values(ScrollCase{home, 0, 0}, ScrollCase{home, 144, 0}, ScrollCase{home, 23040, 0},
                      ScrollCase{up, 0, 0}, ScrollCase{up, 144, 0}, ScrollCase{up, 288, 144}, ScrollCase{up, 432, 288},
                      ScrollCase{up, 23040, 22896}, ScrollCase{page_up, 0, 0}, ScrollCase{page_up, 144, 0},
                      ScrollCase{page_up, 7056, 0}, ScrollCase{page_up, 7200, 0}, ScrollCase{page_up, 7344, 144},
                      ScrollCase{page_up, 7488, 288}, ScrollCase{page_up, 23040, 15840}, ScrollCase{end, 0, 23040},
                      ScrollCase{end, 144, 23040}, ScrollCase{end, 23040, 23040}, ScrollCase{down, 0, 144},
                      ScrollCase{down, 144, 288}, ScrollCase{down, 22752, 22896}, ScrollCase{down, 22896, 23040},
                      ScrollCase{down, 23040, 23040}, ScrollCase{page_down, 0, 7200}, ScrollCase{page_down, 144, 7344},
                      ScrollCase{page_down, 15696, 22896}, ScrollCase{page_down, 15840, 23040},
                      ScrollCase{page_down, 15984, 23040}, ScrollCase{page_down, 23040, 23040}),
    scroll_case_name);

TEST(ScrollTable, IgnoresEveryOtherScanCode) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int scan = 0; scan < 256; ++scan) {
    if (std::set<int>{home, up, page_up, end, down, page_down}.contains(scan)) continue;
    // An empty result means that the key does not scroll, which has to stay distinct from offset
    // 0, the valid answer for Home.
    EXPECT_EQ(scroll_offset(static_cast<uint8_t>(scan), 144), std::nullopt) << "scan code " << scan;
  }
}

// From the top, every key sequence keeps the window's top row even and the
// window inside the picture.
TEST(ScrollTable, ReachesOnlyEvenTopRowsFrom0To320) {
  // Searches all offsets that can be reached from 0. An offset is queued only the first time it
  // turns up, so the search ends even though many keys lead back to the same place.
  std::set<uint16_t> reached = {0};
  std::vector<uint16_t> pending = {0};
  while (!pending.empty()) {
    const uint16_t offset = pending.back();
    pending.pop_back();
    for (const uint8_t key : {home, up, page_up, end, down, page_down}) {
      // The dereference relies on all six keys giving a value at every offset, including those
      // where the window cannot move.
      const uint16_t next = *scroll_offset(key, offset);
      if (reached.insert(next).second) pending.push_back(next);
    }
  }
  std::set<uint16_t> every_even_row;
  // Steps of 144 from 0 to 23,040 give 161 offsets, the even top rows 0 to 320. Comparing whole
  // sets finds both a stray offset and one that no key sequence reaches.
  for (uint16_t offset = 0; offset <= window_offset_max; offset += window_step_bytes) every_even_row.insert(offset);
  EXPECT_EQ(reached, every_even_row);
}

}  // namespace
}  // namespace vistel
