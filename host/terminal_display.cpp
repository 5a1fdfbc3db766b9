#include "host/terminal_display.h"

#include <chafa.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "host/png_writer.h"
#include "host/posix_files.h"
#include "host/terminal_keys.h"

extern char** environ;

namespace host {

namespace {

constexpr int escape_wait_ms = 50;
constexpr int probe_wait_ms = 300;
// A kitty graphics query (answered only by terminals that have it), then
// primary device attributes, which every terminal answers, 4 among them
// meaning sixels.
constexpr std::string_view graphics_probe = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
constexpr std::string_view kitty_ok = "\x1b_Gi=31;OK";
// Cell size assumed when the terminal does not report its pixels.
constexpr int default_cell_width_pixels = 10;
constexpr int default_cell_height_pixels = 20;
constexpr int sixel_band_rows = 6;

void write_text(std::string_view text) {
  FdFile out(STDOUT_FILENO, FdFile::Ownership::borrowed);
  out.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string cursor_to(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

void set_seq(ChafaTermInfo* info, ChafaTermSeq seq, const char* text) {
  if (!chafa_term_info_have_seq(info, seq)) chafa_term_info_set_seq(info, seq, text, nullptr);
}

}  // namespace

std::optional<TerminalGraphics> parse_graphics_reply(std::span<const uint8_t> reply) {
  const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
  const auto start = text.find("\x1b[?");
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = text.find('c', start);
  if (end == std::string_view::npos) return std::nullopt;
  if (text.substr(0, start).find(kitty_ok) != std::string_view::npos) return TerminalGraphics::kitty;
  std::string_view attributes = text.substr(start + 3, end - start - 3);
  while (!attributes.empty()) {
    const auto semicolon = attributes.find(';');
    if (attributes.substr(0, semicolon) == "4") return TerminalGraphics::sixels;
    if (semicolon == std::string_view::npos) break;
    attributes.remove_prefix(semicolon + 1);
  }
  return TerminalGraphics::symbols;
}

struct TerminalPainter::Chafa {
  ChafaTermInfo* term_info = nullptr;
  ChafaCanvas* canvas = nullptr;
  int width_cells = 0;
  int height_cells = 0;
  int cell_width = 0;
  int cell_height = 0;

  ~Chafa() {
    if (canvas != nullptr) chafa_canvas_unref(canvas);
    if (term_info != nullptr) chafa_term_info_unref(term_info);
  }
};

TerminalPainter::TerminalPainter(TerminalGraphics graphics) : graphics_(graphics), chafa_(std::make_unique<Chafa>()) {
  chafa_->term_info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
  // Symbols are drawn in two colours, the terminal's reverse video switching
  // them; each reset of the attributes sets them: lit is bright white, unlit
  // black, whatever the terminal's own colours.
  chafa_term_info_set_seq(chafa_->term_info, CHAFA_TERM_SEQ_RESET_ATTRIBUTES, "\033[0;97;40m", nullptr);
  // The probe may find graphics the terminal database does not list.
  if (graphics == TerminalGraphics::sixels) {
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_BEGIN_SIXELS, "\033P%1;%2;%3q");
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_END_SIXELS, "\033\\");
  } else if (graphics == TerminalGraphics::kitty) {
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
            "\033_Ga=T,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\033\\");
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_END_KITTY_IMAGE, "\033_Gm=0\033\\");
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, "\033_Gm=1;");
    set_seq(chafa_->term_info, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK, "\033\\");
  }
}

TerminalPainter::~TerminalPainter() = default;

const std::string& TerminalPainter::paint(const pc::GraphicsFrame& frame, const TerminalGeometry& geometry) {
  const bool pixels = graphics_ != TerminalGraphics::symbols;
  const int cell_width = geometry.cell_width_pixels > 0 ? geometry.cell_width_pixels : default_cell_width_pixels;
  const int cell_height = geometry.cell_height_pixels > 0 ? geometry.cell_height_pixels : default_cell_height_pixels;
  // A picture in the last row could scroll the terminal.
  const int columns = std::max(geometry.columns, 1);
  const int rows = std::max(pixels ? geometry.rows - 1 : geometry.rows, 1);

  int width_cells = columns;
  int height_cells = rows;
  // The picture given to chafa: the frame, each pixel repeated `repeat`
  // times each way, at the top left of a black field that chafa fits to the
  // canvas's pixels.
  int repeat = 1;
  int source_width = pc::screen_width;
  int source_height = pc::screen_height;
  if (pixels) {
    double scale =
        std::min(double(columns * cell_width) / pc::screen_width, double(rows * cell_height) / pc::screen_height);
    if (scale >= 1) scale = std::floor(scale);  // whole factors keep the pixels square and sharp
    width_cells = std::clamp(int(std::ceil(pc::screen_width * scale / cell_width)), 1, columns);
    height_cells = std::clamp(int(std::ceil(pc::screen_height * scale / cell_height)), 1, rows);
    // chafa cuts sixels to whole bands of six rows; a cell more is taken
    // where that would cut into the picture.
    const auto canvas_height = [&] {
      const int height = height_cells * cell_height;
      return graphics_ == TerminalGraphics::sixels ? height - height % sixel_band_rows : height;
    };
    if (canvas_height() < pc::screen_height * scale && height_cells < rows) ++height_cells;
    // Whole cells are a few pixels more than the picture; were the frame
    // alone stretched over them, its pixels would blur. With the field at
    // the canvas's size (a whole factor) chafa copies it pixel for pixel.
    repeat = std::max(int(scale), 1);
    source_width = std::max(int(std::lround(width_cells * cell_width * repeat / scale)), pc::screen_width * repeat);
    source_height = std::max(int(std::lround(canvas_height() * repeat / scale)), pc::screen_height * repeat);
  } else {
    chafa_calc_canvas_geometry(pc::screen_width, pc::screen_height, &width_cells, &height_cells,
                               float(cell_width) / float(cell_height), TRUE, FALSE);
  }

  Chafa& chafa = *chafa_;
  if (chafa.canvas == nullptr || chafa.width_cells != width_cells || chafa.height_cells != height_cells ||
      chafa.cell_width != cell_width || chafa.cell_height != cell_height) {
    if (chafa.canvas != nullptr) chafa_canvas_unref(chafa.canvas);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, width_cells, height_cells);
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_canvas_mode(config, pixels ? CHAFA_CANVAS_MODE_INDEXED_16 : CHAFA_CANVAS_MODE_FGBG_BGFG);
    chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
    chafa_canvas_config_set_bg_color(config, 0x000000);
    // The picture is already black and white: no contrast stretching, and
    // little searching for the best symbol.
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    chafa_canvas_config_set_work_factor(config, 0.2f);
    chafa_canvas_config_set_pixel_mode(config, graphics_ == TerminalGraphics::sixels  ? CHAFA_PIXEL_MODE_SIXELS
                                               : graphics_ == TerminalGraphics::kitty ? CHAFA_PIXEL_MODE_KITTY
                                                                                      : CHAFA_PIXEL_MODE_SYMBOLS);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(
        symbols, ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                 CHAFA_SYMBOL_TAG_QUAD | CHAFA_SYMBOL_TAG_HALF));
    chafa_canvas_config_set_symbol_map(config, symbols);
    chafa_symbol_map_unref(symbols);
    chafa.canvas = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    chafa.width_cells = width_cells;
    chafa.height_cells = height_cells;
    chafa.cell_width = cell_width;
    chafa.cell_height = cell_height;
  }

  // Lit pixels white, the others black, all opaque.
  const std::size_t source_row_bytes = std::size_t(source_width) * 4;
  rgba_.assign(source_row_bytes * std::size_t(source_height), 0x00);
  for (int y = 0; y < source_height; ++y) {
    uint8_t* pixel = rgba_.data() + std::size_t(y) * source_row_bytes;
    for (int x = 0; x < source_width; ++x, pixel += 4) {
      const int frame_x = x / repeat;
      const int frame_y = y / repeat;
      if (frame_x < pc::screen_width && frame_y < pc::screen_height &&
          (frame[std::size_t(frame_y) * pc::screen_row_bytes + std::size_t(frame_x) / 8] >> (7 - frame_x % 8)) & 1) {
        pixel[0] = pixel[1] = pixel[2] = 0xFF;
      }
      pixel[3] = 0xFF;
    }
  }
  chafa_canvas_draw_all_pixels(chafa.canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), source_width, source_height,
                               int(source_row_bytes));
  GString* printed = chafa_canvas_print(chafa.canvas, chafa.term_info);

  const int top = (rows - height_cells) / 2;
  const int left = (columns - width_cells) / 2;
  out_.assign("\x1b[0;97;40m\x1b[2J");
  if (graphics_ == TerminalGraphics::kitty) out_ += "\x1b_Ga=d\x1b\\";  // earlier images go too
  const std::string_view text(printed->str, printed->len);
  if (pixels) {
    out_ += cursor_to(top, left);
    out_ += text;
  } else {
    std::size_t begin = 0;
    for (int row = 0; begin <= text.size() && row < height_cells; ++row) {
      const std::size_t end = std::min(text.find('\n', begin), text.size());
      out_ += cursor_to(top + row, left);
      out_ += text.substr(begin, end - begin);
      begin = end + 1;
    }
  }
  out_ += "\x1b[0m";
  g_string_free(printed, TRUE);
  return out_;
}

TerminalDisplay::TerminalDisplay(std::string screenshot_prefix)
    : screenshot_prefix_(std::move(screenshot_prefix)), session_(STDIN_FILENO, STDOUT_FILENO) {}

TerminalDisplay::~TerminalDisplay() = default;

void TerminalDisplay::start_painter() {
  if (painter_) return;
  session_.enter_raw_mode();  // the probe's answer must not be echoed
  TerminalGraphics graphics = TerminalGraphics::symbols;
  // The Linux console has neither kind of graphics and might show the
  // kitty query as text.
  const char* term = std::getenv("TERM");
  const bool linux_console = term != nullptr && std::string_view(term).starts_with("linux");
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && !linux_console) {
    write_text(graphics_probe);
    std::vector<uint8_t> reply;
    for (int waited_ms = 0; waited_ms < probe_wait_ms; waited_ms += 10) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 10) <= 0) continue;
      uint8_t buffer[256];
      const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0) break;
      reply.insert(reply.end(), buffer, buffer + count);
      if (const auto found = parse_graphics_reply(reply)) {
        graphics = *found;
        break;
      }
    }
  }
  painter_ = std::make_unique<TerminalPainter>(graphics);
}

TerminalGeometry TerminalDisplay::geometry() const {
  TerminalGeometry geometry;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    geometry.columns = size.ws_col;
    geometry.rows = size.ws_row;
    geometry.cell_width_pixels = size.ws_xpixel / size.ws_col;
    geometry.cell_height_pixels = size.ws_ypixel / size.ws_row;
  }
  return geometry;
}

void TerminalDisplay::redraw() { write_text(painter_->paint(frame_, geometry())); }

void TerminalDisplay::present(const pc::Screen& screen) {
  mode_ = screen.mode;
  if (mode_ != pc::VideoMode::graphics_640x400) {
    session_.use_alternate_screen(false);
    return;
  }
  start_painter();
  pc::unfold_banks(screen.display_memory, frame_);
  session_.use_alternate_screen(true);
  redraw();
}

pc::KeyEvent TerminalDisplay::read_key() {
  session_.enter_raw_mode();
  for (;;) {
    while (!pending_.empty()) {
      const DecodedKey decoded = decode_terminal_key(pending_, !input_ended_);
      if (decoded.kind == DecodedKey::Kind::incomplete) break;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
      if (decoded.kind == DecodedKey::Kind::key) return decoded.key;
      if (decoded.kind == DecodedKey::Kind::screenshot) {
        std::string message;
        save_screenshot(screenshot_prefix_, mode_ == pc::VideoMode::graphics_640x400 ? frame_ : pc::GraphicsFrame{},
                        message);
      }
    }
    if (input_ended_) return pc::KeyEvent::ctrl_break();

    std::array<pollfd, 2> watched{pollfd{STDIN_FILENO, POLLIN, 0}, pollfd{session_.wake_fd(), POLLIN, 0}};
    const int ready = ::poll(watched.data(), watched.size(), pending_.empty() ? -1 : escape_wait_ms);
    if (ready < 0) continue;  // a signal: look again
    if (ready == 0) {
      // The rest of a sequence did not come: decode what there is as it stands.
      const DecodedKey decoded = decode_terminal_key(pending_, false);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
      if (decoded.kind == DecodedKey::Kind::key) return decoded.key;
      continue;
    }
    if (watched[1].revents & POLLIN) {
      if (session_.take_redraw_request() && mode_ == pc::VideoMode::graphics_640x400) redraw();
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      uint8_t buffer[256];
      const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (count > 0)
        pending_.insert(pending_.end(), buffer, buffer + count);
      else if (count == 0 || errno != EINTR)
        input_ended_ = true;
    }
  }
}

}  // namespace host
