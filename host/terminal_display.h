// The terminal display and its keyboard: the 640x400 screen drawn with
// libchafa on the terminal of standard output (sixel or kitty graphics where
// the terminal answers that it has them, Unicode block symbols elsewhere),
// fitted to the terminal and drawn again when it is resized; keys from the
// terminal's escape sequences on standard input. In mode 40h the picture is
// on the alternate screen; in text mode the terminal shows the program's
// output as usual. F12 saves the screen as a PNG and is never seen by the
// program.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/terminal_session.h"
#include "pc/bios/video.h"
#include "pc/devices.h"

namespace host {

enum class TerminalGraphics : uint8_t { symbols, sixels, kitty };

struct TerminalGeometry {
  int columns = 80;
  int rows = 24;
  int cell_width_pixels = 0;  // 0 when the terminal does not say
  int cell_height_pixels = 0;
};

// What the terminal's answers to the graphics probe (a kitty graphics query,
// then a primary device attributes request) say it can draw. Nothing while
// the device attributes answer, which ends the replies, is not complete.
std::optional<TerminalGraphics> parse_graphics_reply(std::span<const uint8_t> reply);

// Turns frames into the bytes that draw them on a terminal.
class TerminalPainter {
 public:
  explicit TerminalPainter(TerminalGraphics graphics);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // The bytes that clear the terminal and draw the frame, as large as fits
  // with its proportions kept, centred.
  const std::string& paint(const pc::GraphicsFrame& frame, const TerminalGeometry& geometry);

 private:
  struct Chafa;
  TerminalGraphics graphics_;
  std::unique_ptr<Chafa> chafa_;
  std::vector<uint8_t> rgba_;
  std::string out_;
};

class TerminalDisplay final : public pc::Display, public pc::Keyboard {
 public:
  // screenshot_prefix names the screenshots: PREFIX-screen-NNNN.png.
  explicit TerminalDisplay(std::string screenshot_prefix);
  ~TerminalDisplay() override;

  void present(const pc::Screen& screen) override;
  pc::KeyEvent read_key() override;

 private:
  // Raw input, the graphics probe and the painter, the first time a graphics
  // screen is shown.
  void start_painter();
  void redraw();
  TerminalGeometry geometry() const;

  std::string screenshot_prefix_;
  TerminalSession session_;
  std::unique_ptr<TerminalPainter> painter_;
  pc::VideoMode mode_ = pc::VideoMode::text_80x25;
  pc::GraphicsFrame frame_{};
  std::vector<uint8_t> pending_;
  bool input_ended_ = false;
};

}  // namespace host
