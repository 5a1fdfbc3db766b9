#include "host/terminal/terminal_painter.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace host {

namespace {

constexpr int sixel_band_rows = 6;
constexpr char synchronized_begin[] = "\x1b[?2026h";
constexpr char synchronized_end[] = "\x1b[?2026l";

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void set_seq(ChafaTermInfo* info, ChafaTermSeq seq, const char* text) {
  if (!chafa_term_info_have_seq(info, seq)) chafa_term_info_set_seq(info, seq, text, nullptr);
}

// The note across the bottom row, dark on light, cut to the row's width.
void append_note(std::string_view note, const TerminalGeometry& geometry, std::string& out) {
  out += cursor_to(std::max(geometry.rows, 1) - 1, 0);
  out += "\x1b[0;30;107m";
  int shown = 0;
  for (std::size_t i = 0; i < note.size(); ++i) {
    const bool starts_character = (static_cast<uint8_t>(note[i]) & 0xC0) != 0x80;
    if (starts_character && shown++ == geometry.columns) break;
    out += note[i];
  }
  if (shown < geometry.columns) out.append(std::size_t(geometry.columns - shown), ' ');
}

int round_up(int value, int step) { return (value + step - 1) / step * step; }

// Symbols on every row, their cells as near the screen's proportions as
// the cells' own allow.
PictureFit fit_symbols(int columns, int rows, int cell_width, int cell_height) {
  PictureFit fit;
  const double across = double(pc::screen_width * cell_height) / double(pc::screen_height * cell_width);
  if (columns >= rows * across) {
    fit.cells.rows = rows;
    fit.cells.columns = std::clamp(int(std::lround(rows * across)), 1, columns);
  } else {
    fit.cells.columns = columns;
    fit.cells.rows = std::clamp(int(std::lround(columns / across)), 1, rows);
  }
  return fit;
}

// Pixel graphics in room (at least smallest_pixel_picture).
PictureFit fit_pixels(TerminalGraphics graphics, PixelSize room, int cell_width, int cell_height) {
  PictureFit fit;
  fit.graphics = graphics;
  const bool sixels = graphics == TerminalGraphics::sixels;
  // The largest whole factor whose image fits: for sixels the screen in
  // whole bands; for kitty its cells, which libchafa fills.
  for (int factor = std::min(room.width / pc::screen_width, room.height / pc::screen_height); factor >= 1; --factor) {
    const int width = pc::screen_width * factor;
    const int height = pc::screen_height * factor;
    fit.image_width = sixels ? width : round_up(width, cell_width);
    fit.image_height = sixels ? round_up(height, sixel_band_rows) : round_up(height, cell_height);
    if (fit.image_width <= room.width && fit.image_height <= room.height) {
      fit.repeat = factor;
      fit.exact = true;
      fit.cells.columns = (fit.image_width + cell_width - 1) / cell_width;
      fit.cells.rows = (fit.image_height + cell_height - 1) / cell_height;
      return fit;
    }
  }
  // Scaled to the cells that hold it (libchafa cuts sixels to whole bands:
  // a cell more where that would cut into the picture and there is room).
  const double scale = std::min(double(room.width) / pc::screen_width, double(room.height) / pc::screen_height);
  fit.cells.columns =
      std::max(std::min(int(std::ceil(pc::screen_width * scale / cell_width)), room.width / cell_width), 1);
  fit.cells.rows =
      std::max(std::min(int(std::ceil(pc::screen_height * scale / cell_height)), room.height / cell_height), 1);
  const auto canvas_height = [&](int rows) {
    const int height = rows * cell_height;
    return sixels ? height - height % sixel_band_rows : height;
  };
  if (canvas_height(fit.cells.rows) < pc::screen_height * scale && canvas_height(fit.cells.rows + 1) <= room.height)
    ++fit.cells.rows;
  // The screen scaled to the canvas with its proportions kept, the rest
  // black: libchafa then stretches it by as much each way.
  fit.image_width = std::max(int(std::lround(fit.cells.columns * cell_width / scale)), pc::screen_width);
  fit.image_height = std::max(int(std::lround(canvas_height(fit.cells.rows) / scale)), pc::screen_height);
  return fit;
}

}  // namespace

PictureFit fit_picture(const TerminalGeometry& geometry, TerminalGraphics graphics) {
  const int cell_width = geometry.cell_width_pixels > 0 ? geometry.cell_width_pixels : default_cell_width_pixels;
  const int cell_height = geometry.cell_height_pixels > 0 ? geometry.cell_height_pixels : default_cell_height_pixels;
  const int columns = std::max(geometry.columns, 1);
  const int rows = std::max(geometry.rows, 1);
  PictureFit fit;
  int rows_taken = rows;
  if (graphics != TerminalGraphics::symbols) {
    PixelSize limit = geometry.graphics_limit;
    if (limit.width <= 0 || limit.height <= 0) {
      limit = graphics == TerminalGraphics::sixels ? assumed_sixel_limit : PixelSize{INT_MAX, INT_MAX};
    }
    const PixelSize room{std::min(columns * cell_width, limit.width), std::min((rows - 1) * cell_height, limit.height)};
    if (room.width >= smallest_pixel_picture.width && room.height >= smallest_pixel_picture.height) {
      fit = fit_pixels(graphics, room, cell_width, cell_height);
      rows_taken = rows - 1;
    }
  }
  if (fit.graphics == TerminalGraphics::symbols) fit = fit_symbols(columns, rows, cell_width, cell_height);
  fit.cells.top = (rows_taken - fit.cells.rows) / 2;
  fit.cells.left = (columns - fit.cells.columns) / 2;
  return fit;
}

// An exact fit's sixels, in two colours: for each band of six rows the
// unlit pixels in colour 0 (black), then the lit ones in colour 1 (white),
// each as runs of six-pixel columns.
//   ESC P 0;1;0 q  " 1;1;W;H  #0;2;0;0;0 #1;2;100;100;100
//   #0 columns $ #1 columns -  ...  ESC \ (ST)
void append_sixels(const pc::GraphicsFrame& frame, const PictureFit& fit, std::string& out) {
  out += "\x1bP0;1;0q\"1;1;" + std::to_string(fit.image_width) + ";" + std::to_string(fit.image_height) +
         "#0;2;0;0;0#1;2;100;100;100";
  const auto append_run = [&](int value, int count) {
    const char sixel = char('?' + value);
    if (count >= 4) {
      out += '!';
      out += std::to_string(count);
      out += sixel;
    } else {
      out.append(std::size_t(count), sixel);
    }
  };
  // Runs of six-pixel columns across the image, each screen column repeated.
  const auto append_columns = [&](const std::array<uint8_t, pc::screen_width>& columns) {
    int value = columns[0];
    int count = 0;
    for (const uint8_t column : columns) {
      if (column != value) {
        append_run(value, count);
        value = column;
        count = 0;
      }
      count += fit.repeat;
    }
    if (value != 0) append_run(value, count);  // blank columns at the end need not be sent
  };

  std::array<uint8_t, pc::screen_width> lit{};
  std::array<uint8_t, pc::screen_width> unlit{};
  for (int band = 0; band * 6 < fit.image_height; ++band) {
    lit.fill(0);
    for (int bit = 0; bit < 6; ++bit) {
      const int screen_y = (band * 6 + bit) / fit.repeat;
      if (screen_y >= pc::screen_height) break;
      const uint8_t* row = frame.data() + std::size_t(screen_y) * pc::screen_row_bytes;
      for (int x = 0; x < pc::screen_width; ++x)
        lit[std::size_t(x)] |= uint8_t(((row[x / 8] >> (7 - x % 8)) & 1) << bit);
    }
    for (std::size_t x = 0; x < lit.size(); ++x) unlit[x] = uint8_t(~lit[x] & 0x3F);
    out += "#0";
    append_columns(unlit);
    out += "$#1";
    append_columns(lit);
    out += '-';
  }
  out += "\x1b\\";
}

// Sixel pictures scaled to their cells, and kitty pictures, through
// libchafa.
class PixelPicture {
 public:
  explicit PixelPicture(TerminalGraphics graphics) : graphics_(graphics) {
    // chafa starts its threads anew for each picture, and ending a thread
    // costs every core a TLB flush: beyond four they cost more than they
    // bring.
    chafa_set_n_threads(int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
    term_info_ = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    // The probe may find graphics the terminal database does not list.
    if (graphics == TerminalGraphics::sixels) {
      set_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\033P%1;%2;%3q");
      set_seq(term_info_, CHAFA_TERM_SEQ_END_SIXELS, "\033\\");
    } else {
      set_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
              "\033_Ga=T,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\033\\");
      set_seq(term_info_, CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\033_Gm=0\033\\");
      set_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\033_Gm=1;");
      set_seq(term_info_, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\033\\");
    }
  }
  ~PixelPicture() {
    if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
    chafa_term_info_unref(term_info_);
  }
  PixelPicture(const PixelPicture&) = delete;
  PixelPicture& operator=(const PixelPicture&) = delete;

  void draw(const pc::GraphicsFrame& frame, const PictureFit& fit, const TerminalGeometry& geometry, std::string& out) {
    const int cell_width = geometry.cell_width_pixels > 0 ? geometry.cell_width_pixels : default_cell_width_pixels;
    const int cell_height = geometry.cell_height_pixels > 0 ? geometry.cell_height_pixels : default_cell_height_pixels;
    if (canvas_ == nullptr || !(canvas_cells_ == fit.cells) || canvas_cell_width_ != cell_width ||
        canvas_cell_height_ != cell_height) {
      make_canvas(fit.cells, cell_width, cell_height);
    }
    expand(frame, fit);
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(rgba_.data()),
                                 fit.image_width, fit.image_height, fit.image_width * 4);
    GString* printed = chafa_canvas_print(canvas_, term_info_);
    out.append(printed->str, printed->len);
    g_string_free(printed, TRUE);
  }

 private:
  void make_canvas(const CellArea& cells, int cell_width, int cell_height) {
    if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, cells.columns, cells.rows);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16);
    chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
    chafa_canvas_config_set_bg_color(config, 0x000000);
    // The picture is already black and white: no contrast stretching.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_work_factor(config, 0.2f);
    chafa_canvas_config_set_pixel_mode(
        config, graphics_ == TerminalGraphics::sixels ? CHAFA_PIXEL_MODE_SIXELS : CHAFA_PIXEL_MODE_KITTY);
    canvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    canvas_cells_ = cells;
    canvas_cell_width_ = cell_width;
    canvas_cell_height_ = cell_height;
  }

  // The image: lit pixels white, the others black, all opaque; each screen
  // pixel repeated fit.repeat times each way.
  void expand(const pc::GraphicsFrame& frame, const PictureFit& fit) {
    constexpr uint32_t white = 0xFFFFFFFF;
    constexpr uint32_t black = 0xFF000000;  // RGBA bytes 00 00 00 FF
    rgba_.assign(std::size_t(fit.image_width) * std::size_t(fit.image_height), black);
    const std::size_t width = std::size_t(fit.image_width);
    for (int y = 0; y < pc::screen_height; ++y) {
      uint32_t* line = rgba_.data() + std::size_t(y) * std::size_t(fit.repeat) * width;
      uint32_t* pixel = line;
      const uint8_t* bytes = frame.data() + std::size_t(y) * pc::screen_row_bytes;
      for (int column = 0; column < pc::screen_row_bytes; ++column) {
        for (int bit = 7; bit >= 0; --bit) {
          pixel = std::fill_n(pixel, fit.repeat, (bytes[column] >> bit) & 1 ? white : black);
        }
      }
      for (int copy = 1; copy < fit.repeat; ++copy) {
        std::memcpy(line + std::size_t(copy) * width, line, std::size_t(pc::screen_width * fit.repeat) * 4);
      }
    }
  }

  TerminalGraphics graphics_;
  ChafaTermInfo* term_info_ = nullptr;
  ChafaCanvas* canvas_ = nullptr;
  CellArea canvas_cells_;
  int canvas_cell_width_ = 0;
  int canvas_cell_height_ = 0;
  std::vector<uint32_t> rgba_;
};

TerminalPainter::TerminalPainter(TerminalFeatures features) : features_(features) {
  if (features.graphics != TerminalGraphics::symbols) pixels_ = std::make_unique<PixelPicture>(features.graphics);
}

TerminalPainter::~TerminalPainter() = default;

const std::string& TerminalPainter::paint(const pc::GraphicsFrame& frame, const TerminalGeometry& geometry,
                                          std::string_view note) {
  const PictureFit fit = fit_picture(geometry, features_.graphics);
  out_.clear();
  if (features_.synchronized_output) out_ += synchronized_begin;
  out_ += "\x1b[0;97;40m\x1b[2J";
  if (features_.graphics == TerminalGraphics::kitty) out_ += "\x1b_Ga=d\x1b\\";  // earlier images go too
  if (fit.graphics == TerminalGraphics::sixels && fit.exact) {
    out_ += cursor_to(fit.cells.top, fit.cells.left);
    append_sixels(frame, fit, out_);
  } else if (fit.graphics != TerminalGraphics::symbols) {
    out_ += cursor_to(fit.cells.top, fit.cells.left);
    pixels_->draw(frame, fit, geometry, out_);
  } else {
    symbols_.draw(frame, fit.cells, out_);
  }
  if (!note.empty()) append_note(note, geometry, out_);
  out_ += "\x1b[0m";
  if (features_.synchronized_output) out_ += synchronized_end;
  return out_;
}

}  // namespace host
