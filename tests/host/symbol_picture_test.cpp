// The symbols for the terminal, read back from the bytes the renderer
// writes: every cell that covers ink and paper shows both, and a table of
// small screens shows which symbol a cell gets.
#include "host/terminal/symbol_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "tests/host/png_support.h"

namespace {

// Either colour can be in front, so one picture has more than one spelling: the upper half block
// in ink and the lower half block in paper both leave the top half ink. With ink_in_front false
// the glyph's shape is paper and the rest of the cell is ink.
struct DrawnCell {
  std::string glyph;          // UTF-8
  bool ink_in_front = false;  // reverse video: the glyph's shape in ink, on paper
};

// The cells the bytes draw: cursor moves ESC [ r ; c H, colours ESC [ ... m.
std::vector<std::vector<DrawnCell>> drawn_cells(const std::string& out, const host::CellArea& area) {
  // Cells start with an empty glyph and are filled in as the bytes are read, so a result holds
  // only what this one string draws.
  std::vector<std::vector<DrawnCell>> cells(std::size_t(area.rows), std::vector<DrawnCell>(std::size_t(area.columns)));
  int row = 0;
  int column = 0;
  bool reverse = false;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '\x1b') {
      // Skips ESC and [ and stops at the first byte that is neither digit nor semicolon, which is
      // the letter that names the command.
      const std::size_t end = out.find_first_not_of("0123456789;", i + 2);
      const std::string parameters = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        // The terminal counts rows and columns from 1 and from the screen's corner; cells are
        // counted from 0 and from the area's corner, so both offsets come off.
        row = std::stoi(parameters) - 1 - area.top;
        column = std::stoi(parameters.substr(parameters.find(';') + 1)) - 1 - area.left;
      } else if (out[end] == 'm') {
        // Only reverse video matters here; parameters that set a colour pass through without
        // changing which side is ink.
        if (parameters == "7") reverse = true;
        if (parameters == "27" || parameters.starts_with("0")) reverse = false;
      }
      i = end + 1;
      continue;
    }
    // Block elements, U+2580 to U+259F, take three bytes in UTF-8 and the blank takes one, so
    // these two lengths are enough to step from symbol to symbol.
    const std::size_t length = static_cast<uint8_t>(out[i]) < 0x80 ? 1 : 3;
    EXPECT_TRUE(row >= 0 && row < area.rows && column >= 0 && column < area.columns)
        << "a cell outside the area at " << column << "," << row;
    if (row >= 0 && row < area.rows && column >= 0 && column < area.columns) {
      cells[std::size_t(row)][std::size_t(column)] = {out.substr(i, length), reverse};
    }
    // A terminal moves right after each symbol, so a run of them needs one cursor move. The column
    // advances outside the area too, which keeps later symbols of the run at their true places.
    ++column;
    i += length;
  }
  return cells;
}

// Which colours a drawn cell shows: a blank only its background, a full
// block only its foreground, any other symbol both.
void shown_colours(const DrawnCell& cell, bool& ink, bool& paper) {
  // A full block with ink_in_front false has front true and back false, so it shows paper alone.
  // No glyph is both blank and full block, so at least one colour is always reported.
  const bool front = cell.glyph != " ";
  const bool back = cell.glyph != "\u2588";
  ink = (front && cell.ink_in_front) || (back && !cell.ink_in_front);
  paper = (front && !cell.ink_in_front) || (back && cell.ink_in_front);
}

// Where a drawn cell is ink, on a grid of 8x8 (block elements are drawn in
// eighths); a shade as its share of ink, the grid left empty.
struct InkShape {
  std::array<bool, 64> ink{};
  int shade_quarters = 0;  // the shades: 1, 2 or 3 quarters ink
  bool operator==(const InkShape&) const = default;
};

// GoogleTest prints through this when two shapes differ, so a failure shows the grids as # for ink
// and . for paper.
std::ostream& operator<<(std::ostream& out, const InkShape& shape) {
  if (shape.shade_quarters != 0) return out << "shade " << shape.shade_quarters << "/4";
  for (int row = 0; row < 8; ++row) {
    out << "\n";
    for (int column = 0; column < 8; ++column) out << (shape.ink[std::size_t(row * 8 + column)] ? '#' : '.');
  }
  return out;
}

// Reduces a cell to where its ink lies, so that two spellings of one picture compare equal: a
// blank with ink in front and a full block with paper in front both give an empty grid.
InkShape ink_shape(const DrawnCell& cell) {
  char32_t code = 0;
  if (cell.glyph.size() == 1) code = char32_t(cell.glyph[0]);
  if (cell.glyph.size() == 3) {
    // Joins the payload bits of a three-byte sequence: E2 96 88 gives 0x2000, 0x580 and 0x08,
    // together U+2588. A glyph of any length but one or three keeps code 0 and fails below as no
    // block element.
    code = char32_t((uint8_t(cell.glyph[0]) & 0x0F) << 12 | (uint8_t(cell.glyph[1]) & 0x3F) << 6 |
                    (uint8_t(cell.glyph[2]) & 0x3F));
  }
  InkShape shape;
  if (code >= 0x2591 && code <= 0x2593) {
    const int foreground = int(code - 0x2590);
    // U+2591 to U+2593 cover 1, 2 and 3 quarters with the foreground. With paper in front the ink
    // is what remains, so the light shade in paper counts as 3 quarters ink.
    shape.shade_quarters = cell.ink_in_front ? foreground : 4 - foreground;
    return shape;
  }
  // The foreground's part of the cell, by the Unicode block elements.
  const auto foreground = [&](int column, int row) {
    const bool left = column < 4;
    const bool upper = row < 4;
    switch (code) {
      case U' ':
        return false;
      case 0x2588:
        return true;
      case 0x2580:
        return upper;
      case 0x2594:
        return row == 0;
      case 0x2590:
        return !left;
      case 0x2595:
        return column == 7;
      case 0x2596:
        return left && !upper;
      case 0x2597:
        return !left && !upper;
      case 0x2598:
        return left && upper;
      case 0x2599:
        return !(!left && upper);
      case 0x259A:
        return left == upper;
      case 0x259B:
        return !(!left && !upper);
      case 0x259C:
        return !(left && !upper);
      case 0x259D:
        return !left && upper;
      case 0x259E:
        return left != upper;
      case 0x259F:
        return !(left && upper);
      default:
        break;
    }
    // U+2581 fills row 7 alone and U+2585 rows 3 to 7. The left blocks on the next line run the
    // other way: U+2589 fills seven columns and U+258F only column 0.
    if (code >= 0x2581 && code <= 0x2587) return row >= 8 - int(code - 0x2580);    // lower eighths
    if (code >= 0x2589 && code <= 0x258F) return column < 8 - int(code - 0x2588);  // left eighths
    ADD_FAILURE() << "not a block element: " << cell.glyph;
    return false;
  };
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      // With ink in front, ink is where the foreground is; otherwise the comparison turns the grid
      // round and ink is where the foreground is not.
      shape.ink[std::size_t(row * 8 + column)] = foreground(column, row) == cell.ink_in_front;
    }
  }
  return shape;
}

using Painter = std::function<bool(int x, int y)>;  // lit?

// Packs the painter's answers eight pixels to a byte, leftmost in the high bit: x = 10 sets 0x20
// in the row's second byte. A set bit is lit, which is paper; ink is the unlit pixels. The painter
// is called row by row, left to right, an order noise relies on to be repeatable.
pc::GraphicsFrame frame_of(const Painter& lit) {
  pc::GraphicsFrame frame{};
  for (int y = 0; y < pc::screen_height; ++y) {
    for (int x = 0; x < pc::screen_width; ++x) {
      if (lit(x, y)) frame[std::size_t(y) * pc::screen_row_bytes + std::size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return frame;
}

// With ink_percent 3, the remainders 0 to 2 leave a pixel unlit, so about 3 in 100 are ink. The
// fixed seed gives the same frame in each run.
pc::GraphicsFrame noise(unsigned seed, int ink_percent) {
  std::mt19937 random(seed);
  return frame_of([&](int, int) { return int(random() % 100) >= ink_percent; });
}

struct AreaCase {
  const char* name;
  host::CellArea area;
};

void PrintTo(const AreaCase& area, std::ostream* out) { *out << area.name; }

class SymbolPictureKeeps : public ::testing::TestWithParam<AreaCase> {};

TEST_P(SymbolPictureKeeps, InkAndPaperInEveryCellThatCoversBoth) {
  const host::CellArea& area = GetParam().area;
  // Sparse ink and sparse paper are the hard cases: a cell with one odd pixel must still show both
  // colours, where rounding to the nearest symbol would lose it.
  const std::vector<pc::GraphicsFrame> frames{host::testing::test_card(),
                                              noise(1, 50),
                                              noise(2, 3),
                                              noise(3, 97),
                                              frame_of([](int x, int y) { return (x + y) % 2 == 0; }),
                                              frame_of([](int x, int y) { return (x + y) % 7 != 0; })};
  // One picture draws all the frames in turn, so anything it keeps between calls is exercised as
  // well, while the cells are read back from each frame's own bytes.
  host::SymbolPicture picture;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    std::string out;
    picture.draw(frames[f], area, out);
    const auto cells = drawn_cells(out, area);
    int wrong = 0;
    for (int row = 0; row < area.rows; ++row) {
      const host::PixelSpan y = host::cell_pixels(row, area.rows, pc::screen_height);
      for (int column = 0; column < area.columns; ++column) {
        const host::PixelSpan x = host::cell_pixels(column, area.columns, pc::screen_width);
        bool lit = false;
        bool unlit = false;
        for (int py = y.first; py < y.last; ++py) {
          // Lit and unlit are gathered over the very pixels cell_pixels gives the cell. An empty
          // span would leave both false and fail below, since a symbol shows at least one colour;
          // so cells narrower than a pixel must still get one.
          for (int px = x.first; px < x.last; ++px) (host::testing::frame_lit(frames[f], px, py) ? lit : unlit) = true;
        }
        bool ink = false;
        bool paper = false;
        shown_colours(cells[std::size_t(row)][std::size_t(column)], ink, paper);
        // Ink must show exactly when some pixel is unlit, and paper exactly when some pixel is
        // lit. Each wrong cell is counted, but only the first five of a frame are described, to
        // keep a broken renderer's report readable.
        if ((ink != unlit || paper != lit) && ++wrong <= 5) {
          ADD_FAILURE() << "frame " << f << ", cell " << column << "," << row << " shows "
                        << cells[std::size_t(row)][std::size_t(column)].glyph;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "frame " << f;
  }
}

// The areas range from cells of a whole 8x16 pixels, through sizes that do not divide the screen
// evenly, to one cell for each pixel and 700 columns across 640 pixels.
INSTANTIATE_TEST_SUITE_P(Table, SymbolPictureKeeps,
                         ::testing::Values(AreaCase{"WholeCellsOf8x16", {0, 0, 80, 25}},
                                           AreaCase{"At80x24", {1, 0, 77, 24}}, AreaCase{"At200x60", {4, 0, 192, 60}},
                                           AreaCase{"OddCells", {3, 2, 33, 7}},
                                           AreaCase{"APixelACell", {0, 0, 640, 400}},
                                           AreaCase{"CellsNarrowerThanAPixel", {0, 0, 700, 10}}),
                         [](const auto& test) { return std::string(test.param.name); });

// What the top left cell, 8x16 pixels (80x25 cells), shows for screens
// that are paper but for what the painter inks (returns false for); given
// as a symbol and its colours (any drawing of the same shape will do).
struct GlyphCase {
  const char* name;
  Painter lit;
  DrawnCell shows;
};

void PrintTo(const GlyphCase& glyph, std::ostream* out) { *out << glyph.name; }

class SymbolPictureDraws : public ::testing::TestWithParam<GlyphCase> {};

// At 8x16 pixels a cell's eighth is one pixel wide and two high, so a line on y = 15 alone covers
// half of the lowest eighth and is still expected as U+2581.
TEST_P(SymbolPictureDraws, TheTopLeftCell) {
  host::SymbolPicture picture;
  std::string out;
  const host::CellArea area{0, 0, 80, 25};
  picture.draw(frame_of(GetParam().lit), area, out);
  const DrawnCell cell = drawn_cells(out, area)[0][0];
  EXPECT_EQ(ink_shape(cell), ink_shape(GetParam().shows)) << "drawn: " << cell.glyph;
}

// A few expectations by their numbers: ink on y = 0 to 5 is 6 of 16 rows, three eighths, given as
// the lower five eighths in paper. The diagonal x = y / 2 runs from the upper left quarter to the
// lower right, hence U+259A. The checkerboard inks half the pixels and the hatch one in four,
// hence the medium and light shades.
INSTANTIATE_TEST_SUITE_P(
    Table, SymbolPictureDraws,
    ::testing::Values(
        GlyphCase{"PaperIsABlankOnPaper", [](int, int) { return true; }, {" ", true}},
        GlyphCase{"InkIsABlankOnInk", [](int, int) { return false; }, {"\u2588", true}},
        GlyphCase{"AThinLineDownTheLeftEdge", [](int x, int) { return x != 0; }, {"\u258F", true}},
        GlyphCase{"ALineTwoPixelsWideDownTheLeft", [](int x, int) { return x > 1; }, {"\u258E", true}},
        GlyphCase{"AThinLineAlongTheBottom", [](int, int y) { return y != 15; }, {"\u2581", true}},
        GlyphCase{"AThinLineAlongTheTop", [](int, int y) { return y != 0; }, {"\u2594", true}},
        GlyphCase{"TopThreeEighthsInk", [](int, int y) { return y >= 6; }, {"\u2585", false}},
        GlyphCase{"ADotInTheUpperLeft", [](int x, int y) { return x != 1 || y != 1; }, {"\u2598", true}},
        GlyphCase{"ADiagonalDownToTheRight", [](int x, int y) { return x != y / 2; }, {"\u259A", true}},
        GlyphCase{"AllButALowerRightDot", [](int x, int y) { return x == 6 && y == 14; }, {"\u259B", true}},
        GlyphCase{"ACheckerboardIsTheMediumShade", [](int x, int y) { return (x + y) % 2 == 0; }, {"\u2592", true}},
        GlyphCase{"ASparseHatchIsTheLightShade", [](int x, int y) { return (x + y) % 4 != 0; }, {"\u2591", true}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
