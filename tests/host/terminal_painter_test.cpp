// The terminal painter's sixel pictures, read back pixel by pixel.
#include "host/terminal_painter.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/host/png_support.h"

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
                             // xterm's 6x13 font: 107x31 cells, cut to 402 rows, still holding the 400.
                             SixelCase{"XtermFixedFontOnce", {120, 45, 6, 13}, 1, 642, 402},
                             // 40 rows of 20 pixels cut to 798 would lose two rows: a 41st row of cells.
                             SixelCase{"TwiceWithACellMoreForTheBands", {200, 60, 10, 20}, 2, 1280, 816},
                             // No pixel size from the terminal: 10x20 cells assumed.
                             SixelCase{"AssumedCellsOnce", {80, 24, 0, 0}, 1, 640, 420}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
