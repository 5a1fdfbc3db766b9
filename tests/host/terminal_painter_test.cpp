// The terminal painter: where the picture goes, its sixels read back pixel
// by pixel, and the framing around it as the terminal's answers decide it.
#include "host/terminal/terminal_painter.h"

#include <gtest/gtest.h>

#include <string_view>

#include "host/terminal/terminal_probe.h"
#include "tests/host/png_support.h"
#include "tests/support/test_pc.h"

namespace {

// A sixel image as drawn: lit where the pixel's colour is white.
struct SixelImage {
  int width = 0;  // from the raster attributes
  int height = 0;
  std::vector<std::vector<bool>> lit;  // [y][x], as far as the data reaches
};

int read_number(std::string_view text, std::size_t& at) {
  int value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

// Decodes the first sixel image in text (colours given as RGB percentages).
SixelImage decode_sixels(std::string_view text) {
  SixelImage image;
  const auto begin = text.find("\x1bP");
  const auto data = text.find('q', begin);
  const auto end = text.find("\x1b\\", data);
  if (begin == std::string_view::npos || data == std::string_view::npos || end == std::string_view::npos) return image;
  text = text.substr(data + 1, end - data - 1);
  std::vector<bool> white(256);
  int colour = 0;
  int x = 0;
  int band = 0;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at++];
    if (c == '"') {
      int raster[4] = {};
      for (int& value : raster) {
        value = read_number(text, at);
        if (at < text.size() && text[at] == ';') ++at;
      }
      image.width = raster[2];
      image.height = raster[3];
    } else if (c == '#') {
      colour = read_number(text, at) & 0xFF;
      if (at < text.size() && text[at] == ';') {
        int values[4] = {};
        for (int& value : values) {
          ++at;
          value = read_number(text, at);
        }
        white[colour] = values[1] == 100 && values[2] == 100 && values[3] == 100;
      }
    } else if (c == '$') {
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      const int count = c == '!' ? read_number(text, at) : 1;
      const int bits = (c == '!' ? text[at++] : c) - '?';
      for (int i = 0; i < count; ++i, ++x) {
        for (int row = 0; row < 6; ++row) {
          if ((bits >> row & 1) == 0) continue;
          const std::size_t y = std::size_t(band * 6 + row);
          if (image.lit.size() <= y) image.lit.resize(y + 1);
          if (image.lit[y].size() <= std::size_t(x)) image.lit[y].resize(std::size_t(x) + 1);
          image.lit[y][std::size_t(x)] = white[colour];
        }
      }
    }
  }
  return image;
}

bool lit_at(const SixelImage& image, int x, int y) {
  return std::size_t(y) < image.lit.size() && std::size_t(x) < image.lit[std::size_t(y)].size() &&
         image.lit[std::size_t(y)][std::size_t(x)];
}

struct SixelCase {
  const char* name;
  host::TerminalGeometry geometry;
  int factor;  // each screen pixel drawn factor x factor
  int width_pixels;
  int height_pixels;
};

void PrintTo(const SixelCase& sixel_case, std::ostream* out) { *out << sixel_case.name; }

class TerminalPainterSixels : public ::testing::TestWithParam<SixelCase> {};

TEST_P(TerminalPainterSixels, DrawEveryScreenPixelAsAWholeSquareOfSixelPixels) {
  const SixelCase& sixel_case = GetParam();
  host::TerminalPainter painter({host::TerminalGraphics::sixels, false});
  const pc::GraphicsFrame frame = host::testing::test_card();
  const SixelImage image = decode_sixels(painter.paint(frame, sixel_case.geometry));

  EXPECT_EQ(image.width, sixel_case.width_pixels);
  EXPECT_EQ(image.height, sixel_case.height_pixels);
  EXPECT_EQ(image.height % 6, 0) << "sixels come in bands of six rows";
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const int screen_x = x / sixel_case.factor;
      const int screen_y = y / sixel_case.factor;
      const bool expected = screen_x < pc::screen_width && screen_y < pc::screen_height &&
                            host::testing::frame_lit(frame, screen_x, screen_y);
      if (lit_at(image, x, y) != expected && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalPainterSixels,
                         ::testing::Values(
                             // xterm's 6x13 font: 640x402 (whole bands) in 107x31 cells.
                             SixelCase{"XtermFixedFontOnce", {120, 45, 6, 13}, 1, 640, 402},
                             SixelCase{"TwiceWhereTheLimitHoldsIt", {200, 60, 10, 20, {2000, 2000}}, 2, 1280, 804},
                             SixelCase{"ThriceWhereTheLimitHoldsIt", {260, 80, 8, 17, {3000, 3000}}, 3, 1920, 1200},
                             // No pixel size from the terminal: 10x20 cells assumed.
                             SixelCase{"AssumedCellsOnce", {80, 24, 0, 0}, 1, 640, 402}),
                         [](const auto& test) { return std::string(test.param.name); });

// Where the picture is scaled to its cells (libchafa), the sixels fill them.
TEST(TerminalPainterScaledSixels, FillTheCells) {
  host::TerminalPainter painter({host::TerminalGraphics::sixels, false});
  const SixelImage image = decode_sixels(painter.paint(host::testing::test_card(), {40, 12, 10, 20}));
  EXPECT_EQ(image.width, 360);   // 36 cells of 10 pixels
  EXPECT_EQ(image.height, 216);  // 11 cells of 20 pixels, cut to bands of six
  int lit = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) lit += lit_at(image, x, y);
  }
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, image.width * image.height);
}

struct FitCase {
  const char* name;
  host::TerminalGeometry geometry;
  host::TerminalGraphics graphics;
  host::PictureFit fit;
};

void PrintTo(const FitCase& fit_case, std::ostream* out) { *out << fit_case.name; }

class PictureFits : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFits, TheTerminal) {
  EXPECT_EQ(host::fit_picture(GetParam().geometry, GetParam().graphics), GetParam().fit);
}

using host::TerminalGraphics;
constexpr auto symbols = TerminalGraphics::symbols;
constexpr auto sixels = TerminalGraphics::sixels;
constexpr auto kitty = TerminalGraphics::kitty;
// The terminal's columns, rows, cell size and reported limit; the drawing.
INSTANTIATE_TEST_SUITE_P(
    Table, PictureFits,
    ::testing::Values(
        // Symbols: 10x20 cells assumed, so a cell down is 3.2 across; every row.
        FitCase{"SymbolsAt80x24TakeEveryRowCentred", {80, 24, 0, 0}, symbols, {symbols, {1, 0, 77, 24}}},
        FitCase{"SymbolsAt160x50FillIt", {160, 50, 0, 0}, symbols, {symbols, {0, 0, 160, 50}}},
        FitCase{"SymbolsAt200x60", {200, 60, 0, 0}, symbols, {symbols, {4, 0, 192, 60}}},
        FitCase{"SymbolsInATallTerminalTakeEveryColumn", {80, 60, 0, 0}, symbols, {symbols, {0, 17, 80, 25}}},
        FitCase{"SymbolsInTheCellsTheTerminalReports", {80, 24, 7, 15}, symbols, {symbols, {0, 0, 80, 23}}},
        FitCase{"SymbolsInOneCell", {1, 1, 0, 0}, symbols, {symbols, {0, 0, 1, 1}}},
        // Pixels: the rows above the last, inside the limit; the largest
        // whole factor, the screen in whole bands of six rows for sixels.
        FitCase{"SixelsInXtermsFixedFontOnce", {120, 45, 6, 13}, sixels, {sixels, {6, 6, 107, 31}, 1, 640, 402, true}},
        // xterm with DejaVu Sans Mono 10 (8x17 cells) answers its window's
        // size up to 1000x1000. At 80x24 the 23 rows above the last hold 391.
        FitCase{"XtermAt80x24ScaledToTheRowsAboveTheLast",
                {80, 24, 8, 17, {640, 408}},
                sixels,
                {sixels, {0, 0, 79, 23}, 1, 647, 400, false}},
        FitCase{
            "XtermAt100x30Once", {100, 30, 8, 17, {800, 510}}, sixels, {sixels, {10, 2, 80, 24}, 1, 640, 402, true}},
        FitCase{"XtermAt160x50OnceInsideItsLimit",
                {160, 50, 8, 17, {1000, 850}},
                sixels,
                {sixels, {40, 12, 80, 24}, 1, 640, 402, true}},
        FitCase{"XtermMaximisedOnceInsideItsLimit",
                {239, 63, 8, 17, {1000, 1000}},
                sixels,
                {sixels, {79, 19, 80, 24}, 1, 640, 402, true}},
        FitCase{"XtermAt160x50WithALargerLimitTwice",
                {160, 50, 8, 17, {1280, 850}},
                sixels,
                {sixels, {0, 0, 160, 48}, 2, 1280, 804, true}},
        FitCase{"SixelsTwiceWithACellMoreForTheBands",
                {200, 60, 10, 20, {2000, 2000}},
                sixels,
                {sixels, {36, 9, 128, 41}, 2, 1280, 804, true}},
        FitCase{"SixelsOnceInTheLimitAssumedWithoutAnAnswer",
                {200, 60, 10, 20},
                sixels,
                {sixels, {68, 19, 64, 21}, 1, 640, 402, true}},
        FitCase{"ALimitNarrowerThanTheScreenScales",
                {160, 50, 8, 17, {600, 1000}},
                sixels,
                {sixels, {42, 13, 75, 23}, 1, 640, 416, false}},
        // 20 rows of 20 pixels, cut to bands of six, hold 396 rows: the picture is scaled.
        FitCase{"SixelsWithoutARowToSpareAreScaled",
                {80, 21, 10, 20},
                sixels,
                {sixels, {8, 0, 64, 20}, 1, 640, 400, false}},
        FitCase{"ALimitBelow320x200GetsSymbols", {160, 50, 8, 17, {300, 1000}}, sixels, {symbols, {0, 1, 160, 47}}},
        FitCase{"APaneBelow320x200GetsSymbols", {40, 12, 8, 17, {2000, 2000}}, sixels, {symbols, {0, 0, 40, 12}}},
        FitCase{"KittyTwiceWithoutBands", {200, 60, 10, 20}, kitty, {kitty, {36, 9, 128, 40}, 2, 1280, 800, true}},
        FitCase{"KittyThrice", {200, 70, 10, 20}, kitty, {kitty, {4, 4, 192, 60}, 3, 1920, 1200, true}},
        FitCase{"KittyInsideALimitItReports",
                {200, 60, 10, 20, {1000, 1000}},
                kitty,
                {kitty, {68, 19, 64, 20}, 1, 640, 400, true}},
        FitCase{"KittyShrunkBelowOnce", {40, 12, 10, 20}, kitty, {kitty, {2, 0, 36, 11}, 1, 655, 400}}),
    [](const auto& test) { return std::string(test.param.name); });

// The framing for the terminal's answers to the probe, as a terminal gives
// them: synchronized output around the whole picture where DECRQM says the
// terminal has mode 2026, and nowhere else.
struct FramingCase {
  const char* name;
  std::string replies;
  bool multiplexer;
  bool synchronized;
};

void PrintTo(const FramingCase& framing, std::ostream* out) { *out << framing.name; }

class TerminalFraming : public ::testing::TestWithParam<FramingCase> {};

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_P(TerminalFraming, SynchronizesTheWholePictureWhereTheTerminalSaysItCan) {
  const auto answers = host::parse_terminal_replies(pc::testing::bytes_of(GetParam().replies), GetParam().multiplexer);
  ASSERT_TRUE(answers.has_value());
  host::TerminalPainter painter(answers->features);
  const std::string& out = painter.paint(host::testing::test_card(), {80, 24, 10, 20}, "saved vistel-screen-0001.png");
  constexpr std::string_view begin = "\x1b[?2026h";
  constexpr std::string_view end = "\x1b[?2026l";
  if (GetParam().synchronized) {
    EXPECT_TRUE(out.starts_with(begin));
    EXPECT_TRUE(out.ends_with(end));
    EXPECT_EQ(occurrences(out, begin), 1u);
    EXPECT_EQ(occurrences(out, end), 1u);
  } else {
    EXPECT_EQ(occurrences(out, "\x1b[?2026"), 0u);
  }
  EXPECT_NE(out.find("saved vistel-screen-0001.png"), std::string::npos) << "the note is inside";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalFraming,
    ::testing::Values(FramingCase{"XtermWithSixelsAndTheMode", "\x1b[?2026;2$y\x1b[?63;4;22c", false, true},
                      FramingCase{"KittyWithTheModeSet", "\x1b_Gi=31;OK\x1b\\\x1b[?2026;1$y\x1b[?62;c", false, true},
                      FramingCase{"ATerminalThatDoesNotKnowTheMode", "\x1b[?2026;0$y\x1b[?1;2c", false, false},
                      FramingCase{"ATerminalThatIgnoresTheQuery", "\x1b[?1;2c", false, false},
                      FramingCase{"TmuxWithTheMode", "\x1b[?2026;2$y\x1b[?1;2c", true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The note: the bottom row whole, dark on light, cut to the terminal's
// width at a character.
struct NoteCase {
  const char* name;
  int columns;
  std::string note;
  std::string row;  // what follows the move to the bottom row and the colours
};

void PrintTo(const NoteCase& note, std::ostream* out) { *out << note.name; }

class TerminalNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(TerminalNote, FillsTheBottomRow) {
  host::TerminalPainter painter({});
  const std::string& out = painter.paint(host::testing::test_card(), {GetParam().columns, 24, 0, 0}, GetParam().note);
  const std::string start = "\x1b[24;1H\x1b[0;30;107m";
  const auto at = out.rfind(start);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.substr(at + start.size()), GetParam().row + "\x1b[0m");
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalNote,
                         ::testing::Values(NoteCase{"PaddedToTheWidth", 12, "saved", "saved       "},
                                           NoteCase{"CutToTheWidth", 8, "saved vistel-screen-0001.png", "saved vi"},
                                           NoteCase{"CutAtACharacter", 6, "caf\xc3\xa9 \xc3\xa9t\xc3\xa9",
                                                    "caf\xc3\xa9 \xc3\xa9"}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
