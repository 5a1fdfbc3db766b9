#include "host/terminal/symbol_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace host {

namespace {

constexpr int stride = pc::screen_width + 1;

// The colours: paper bright white in the foreground on an ink-black
// background, and reversed, ink in the foreground on paper.
constexpr char colours[] = "\x1b[0;97;40m";
constexpr char paper_foreground[] = "\x1b[27m";
constexpr char ink_foreground[] = "\x1b[7m";

// Glyphs by the quadrants their foreground covers: bits upper left 1,
// upper right 2, lower left 4, lower right 8.
constexpr std::array<char16_t, 16> quadrant_glyph{u' ',      u'\u2598', u'\u259D', u'\u2580', u'\u2596', u'\u258C',
                                                  u'\u259E', u'\u259B', u'\u2597', u'\u259A', u'\u2590', u'\u259C',
                                                  u'\u2584', u'\u2599', u'\u259F', u'\u2588'};
constexpr uint8_t all_quadrants = 15, upper_half = 3, lower_half = 12, left_half = 5, right_half = 10;

// Glyphs whose foreground covers eighths of the cell from one edge; 0 where
// there is none.
char16_t bottom_eighths(int k) { return k == 0 ? u' ' : k == 8 ? u'\u2588' : char16_t(0x2580 + k); }
char16_t left_eighths(int k) { return k == 0 ? u' ' : k == 8 ? u'\u2588' : char16_t(0x2590 - k); }
char16_t top_eighths(int k) {
  switch (k) {
    case 0:
      return u' ';
    case 1:
      return u'\u2594';
    case 4:
      return u'\u2580';
    case 8:
      return u'\u2588';
    default:
      return 0;
  }
}
char16_t right_eighths(int k) {
  switch (k) {
    case 0:
      return u' ';
    case 1:
      return u'\u2595';
    case 4:
      return u'\u2590';
    case 8:
      return u'\u2588';
    default:
      return 0;
  }
}
// Light, medium and dark shade: a quarter, a half, three quarters foreground.
constexpr std::array<char16_t, 3> shade_glyph{u'\u2591', u'\u2592', u'\u2593'};

// How an ink shape is drawn: the glyph with paper in the foreground (its
// foreground the paper part), or with ink in the foreground.
struct Glyph {
  char16_t paper_foreground = 0;
  char16_t ink_foreground = 0;
};

Glyph quadrants(uint8_t ink) { return {quadrant_glyph[all_quadrants & ~ink], quadrant_glyph[ink]}; }

struct Count {
  uint32_t lit = 0;
  uint32_t area = 0;
  bool mixed() const { return lit > 0 && lit < area; }
  double ink() const { return 1.0 - double(lit) / double(area); }
};

class LitSums {
 public:
  explicit LitSums(const uint32_t* sums) : sums_(sums) {}
  Count box(PixelSpan x, PixelSpan y) const {
    const auto at = [&](int column, int row) { return sums_[std::size_t(row) * stride + std::size_t(column)]; };
    return {at(x.last, y.last) - at(x.first, y.last) - at(x.last, y.first) + at(x.first, y.first),
            uint32_t((x.last - x.first) * (y.last - y.first))};
  }

 private:
  const uint32_t* sums_;
};

// The halves of a span; both are the one pixel of a span one pixel wide.
PixelSpan first_half(PixelSpan span) {
  return {span.first, std::max(span.first + (span.last - span.first) / 2, span.first + 1)};
}
PixelSpan second_half(PixelSpan span) {
  return {std::min(span.first + (span.last - span.first) / 2, span.last - 1), span.last};
}
// Eighth j of a span, never empty.
PixelSpan eighth(PixelSpan span, int j) {
  const int size = span.last - span.first;
  const int first = span.first + j * size / 8;
  return {first, std::max(span.first + (j + 1) * size / 8, first + 1)};
}

// How many eighths from the start hold the ink, by the ink of each eighth
// (a slice across the cell): the edge k from 1 to 7 that best parts the
// eighths above the middle of the least and most inked from the others,
// nearest the middle among equals. 4 when all eighths are alike.
int ink_eighths(const std::array<double, 8>& ink) {
  const auto [least, most] = std::ranges::minmax(ink);
  if (least == most) return 4;
  const double middle = (least + most) / 2;
  int best = 4;
  int best_misses = 9;
  for (const int k : {4, 3, 5, 2, 6, 1, 7}) {
    int misses = 0;
    for (int j = 0; j < 8; ++j) misses += (j < k) != (ink[std::size_t(j)] > middle);
    if (misses < best_misses) {
      best = k;
      best_misses = misses;
    }
  }
  return best;
}

// The shape for a cell that holds ink and paper.
Glyph mixed_cell(const LitSums& sums, PixelSpan x, PixelSpan y, double cell_ink) {
  const std::array<Count, 4> quarter{sums.box(first_half(x), first_half(y)), sums.box(second_half(x), first_half(y)),
                                     sums.box(first_half(x), second_half(y)), sums.box(second_half(x), second_half(y))};
  if (std::ranges::all_of(quarter, &Count::mixed)) {
    const int level = std::clamp(int(cell_ink * 4 + 0.5), 1, 3);
    return {shade_glyph[std::size_t(3 - level)], shade_glyph[std::size_t(level - 1)]};
  }
  std::array<double, 4> quarter_ink{};
  for (std::size_t i = 0; i < 4; ++i) quarter_ink[i] = quarter[i].ink();
  const auto [least, most] = std::ranges::minmax(quarter_ink);
  const double middle = (least + most) / 2;
  uint8_t ink = 0;
  for (std::size_t i = 0; i < 4; ++i) ink |= uint8_t((quarter_ink[i] > middle) << i);

  if (ink == upper_half || ink == lower_half) {
    std::array<double, 8> slice{};
    for (int j = 0; j < 8; ++j) slice[std::size_t(ink == upper_half ? j : 7 - j)] = sums.box(x, eighth(y, j)).ink();
    const int k = ink_eighths(slice);
    return ink == upper_half ? Glyph{bottom_eighths(8 - k), top_eighths(k)}
                             : Glyph{top_eighths(8 - k), bottom_eighths(k)};
  }
  if (ink == left_half || ink == right_half) {
    std::array<double, 8> slice{};
    for (int j = 0; j < 8; ++j) slice[std::size_t(ink == left_half ? j : 7 - j)] = sums.box(eighth(x, j), y).ink();
    const int k = ink_eighths(slice);
    return ink == left_half ? Glyph{right_eighths(8 - k), left_eighths(k)}
                            : Glyph{left_eighths(8 - k), right_eighths(k)};
  }
  return quadrants(ink);
}

void append_utf8(char16_t glyph, std::string& out) {
  if (glyph < 0x80) {
    out += char(glyph);
  } else {
    out += char(0xE0 | (glyph >> 12));
    out += char(0x80 | ((glyph >> 6) & 0x3F));
    out += char(0x80 | (glyph & 0x3F));
  }
}

}  // namespace

PixelSpan cell_pixels(int cell, int cells, int pixels) {
  const int first = std::min(cell * pixels / cells, pixels - 1);
  return {first, std::max((cell + 1) * pixels / cells, first + 1)};
}

void SymbolPicture::draw(const pc::GraphicsFrame& frame, const CellArea& area, std::string& out) {
  lit_before_.assign(std::size_t(stride) * (pc::screen_height + 1), 0);
  for (int y = 0; y < pc::screen_height; ++y) {
    const uint8_t* row = frame.data() + std::size_t(y) * pc::screen_row_bytes;
    const uint32_t* above = lit_before_.data() + std::size_t(y) * stride;
    uint32_t* sums = lit_before_.data() + std::size_t(y + 1) * stride;
    uint32_t in_row = 0;
    for (int x = 0; x < pc::screen_width; ++x) {
      in_row += (row[x / 8] >> (7 - x % 8)) & 1;
      sums[x + 1] = above[x + 1] + in_row;
    }
  }
  const LitSums sums(lit_before_.data());

  bool ink_in_front = false;
  out += colours;
  const auto put = [&](char16_t glyph, bool with_ink_in_front) {
    if (with_ink_in_front != ink_in_front) out += with_ink_in_front ? ink_foreground : paper_foreground;
    ink_in_front = with_ink_in_front;
    append_utf8(glyph, out);
  };
  for (int row = 0; row < area.rows; ++row) {
    out += "\x1b[" + std::to_string(area.top + row + 1) + ";" + std::to_string(area.left + 1) + "H";
    const PixelSpan y = cell_pixels(row, area.rows, pc::screen_height);
    for (int column = 0; column < area.columns; ++column) {
      const PixelSpan x = cell_pixels(column, area.columns, pc::screen_width);
      const Count cell = sums.box(x, y);
      if (cell.lit == cell.area) {
        put(u' ', true);  // paper: a blank on the paper background
      } else if (cell.lit == 0) {
        put(u' ', false);
      } else {
        const Glyph glyph = mixed_cell(sums, x, y, cell.ink());
        const bool keep = (ink_in_front ? glyph.ink_foreground : glyph.paper_foreground) != 0;
        const bool with_ink_in_front = keep ? ink_in_front : !ink_in_front;
        put(with_ink_in_front ? glyph.ink_foreground : glyph.paper_foreground, with_ink_in_front);
      }
    }
  }
}

}  // namespace host
