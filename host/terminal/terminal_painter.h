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

struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cell_width_pixels = 0;  // 0 when the terminal does not say
  int cell_height_pixels = 0;
};

// Cell size assumed when the terminal does not report its pixels.
inline constexpr int default_cell_width_pixels = 10;
inline constexpr int default_cell_height_pixels = 20;

struct PictureFit {
  CellArea cells;  // where the picture goes
  // Pixel graphics: the image drawn, each screen pixel repeated `repeat`
  // times each way at its top left, the rest black, so that the whole cells
  // are filled pixel for pixel.
  int repeat = 1;
  int image_width = 0;
  int image_height = 0;
  // The image is just the cells' pixels (sixels: whole bands of six rows),
  // so it is drawn as it is; else it is scaled to them.
  bool exact = false;

  bool operator==(const PictureFit&) const = default;
};

// The picture as large as fits with its proportions kept, centred. Symbols
// take every row; pixel graphics leave the last row free (a picture there
// could scroll the terminal) and draw at a whole factor when there is room
// for one, the pixels square and sharp.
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

 private:
  TerminalFeatures features_;
  SymbolPicture symbols_;
  std::unique_ptr<PixelPicture> pixels_;
  std::string out_;
};

}  // namespace host
