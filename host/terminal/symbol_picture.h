// The 640x400 screen drawn with Unicode symbols on a terminal's cell grid,
// in two colours: paper (lit pixels) bright white, ink (unlit) black.
//
// A terminal cell shows one symbol: the glyph's shape in the foreground
// colour on the background colour, and reverse video swaps the two. Only
// symbols that DejaVu Sans Mono, Debian's default monospace font, draws are
// used: block elements (quadrants, halves, eighths, shades), no sextants.
//
// The rule, for each cell and the screen pixels it covers:
//   - all paper or all ink: a blank in that colour;
//   - ink and paper in each of the cell's four quadrants (a halftone, a
//     hatch, a letter smaller than a cell): the shade nearest its ink,
//     light (1/4), medium (1/2) or dark (3/4);
//   - else the quadrants: a quadrant is ink when its share of ink is above
//     the middle of the cell's least and most inked quadrant, so ink and
//     paper both show, however thin the line; a pattern that splits the
//     cell in halves moves its edge to the eighth that fits the ink best.
// A cell that holds ink and paper thus always shows both, the ink in about
// the part of the cell where it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/bios/video.h"

namespace host {

// Where a picture goes on the terminal, in cells.
struct CellArea {
  int left = 0;  // from the terminal's left and top edges
  int top = 0;
  int columns = 1;
  int rows = 1;

  bool operator==(const CellArea&) const = default;
};

// The screen pixels under cell (column, row) of the area, from first up to
// but not including last; never empty (a cell narrower than a pixel takes
// the pixel it starts in).
struct PixelSpan {
  int first = 0;
  int last = 0;
};
PixelSpan cell_pixels(int cell, int cells, int pixels);

class SymbolPicture {
 public:
  // Appends the bytes that draw the frame on the area: each cell row after
  // a cursor move to its start, the colours as SGR sequences. The
  // attributes are left as the last cell set them.
  void draw(const pc::GraphicsFrame& frame, const CellArea& area, std::string& out);

 private:
  // Lit pixels in [0, x) x [0, y): (screen_width + 1) a row, screen_height + 1 rows.
  std::vector<uint32_t> lit_before_;
};

}  // namespace host
