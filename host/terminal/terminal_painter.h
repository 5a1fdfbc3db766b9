// Turning frames into the bytes that draw them on a terminal, in three
// steps: where the picture goes (fit_picture), the picture itself (symbols
// of our own, sixel or kitty graphics through libchafa), and the framing
// around it (clearing, synchronized output, the bottom row's note).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/terminal/symbol_picture.h"
#include "pc/bios/video.h"

namespace host {

enum class TerminalGraphics : uint8_t { symbols, sixels, kitty };

// What the terminal can do, from its answers to the probe.
struct TerminalFeatures {
  TerminalGraphics graphics = TerminalGraphics::symbols;
  bool synchronized_output = false;  // mode 2026: a picture is shown whole when it ends

  bool operator==(const TerminalFeatures&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;

  bool operator==(const PixelSize&) const = default;
};

struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cell_width_pixels = 0;  // 0 when the terminal does not say
  int cell_height_pixels = 0;
  // The largest sixel image the terminal draws now (its answer to
  // XTSMGRAPHICS); zero when it gave none.
  PixelSize graphics_limit{};
};

// Cell size assumed when the terminal does not report its pixels.
inline constexpr int default_cell_width_pixels = 10;
inline constexpr int default_cell_height_pixels = 20;

// The sixel limit assumed where the terminal does not answer: xterm's own
// default (maxGraphicSize), which draws no image beyond it and holds the
// screen once. None is assumed for kitty graphics, as kitty reports none.
inline constexpr PixelSize assumed_sixel_limit{1000, 1000};
// Room for less than this gets symbols rather than a tiny picture.
inline constexpr PixelSize smallest_pixel_picture{pc::screen_width / 2, pc::screen_height / 2};

struct PictureFit {
  // How it is drawn: the terminal's pixel graphics, or symbols where they
  // have too little room.
  TerminalGraphics graphics = TerminalGraphics::symbols;
  CellArea cells;  // where the picture goes
  // Pixel graphics: the image drawn, each screen pixel repeated `repeat`
  // times each way at its top left, the rest black.
  int repeat = 1;
  int image_width = 0;
  int image_height = 0;
  // The image is the screen at a whole factor (sixels: in whole bands of
  // six rows; kitty: filling its cells), so it is drawn as it is; else it
  // is scaled to the cells.
  bool exact = false;

  bool operator==(const PictureFit&) const = default;
};

// The picture as large as fits with its proportions kept, centred. Symbols
// take every row. Pixel graphics take the rows above the last (a picture
// there could scroll the terminal) inside the terminal's limit, at the
// largest whole factor that fits there, the pixels square and sharp; scaled
// only where not even 640x400 fits, and symbols where less than 320x200
// does.
PictureFit fit_picture(const TerminalGeometry& geometry, TerminalGraphics graphics);

class PixelPicture;

class TerminalPainter {
 public:
  explicit TerminalPainter(TerminalFeatures features);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // The bytes that clear the terminal and draw the frame (fit_picture), and
  // the note on the bottom row when there is one; inside synchronized
  // output where the terminal has it.
  const std::string& paint(const pc::GraphicsFrame& frame, const TerminalGeometry& geometry,
                           std::string_view note = {});
  const TerminalFeatures& features() const { return features_; }

 private:
  TerminalFeatures features_;
  SymbolPicture symbols_;
  std::unique_ptr<PixelPicture> pixels_;
  std::string out_;
};

}  // namespace host
