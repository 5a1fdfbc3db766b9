// The terminal display and its keyboard: the 640x400 screen on the terminal
// of standard output (terminal_painter.h: sixel or kitty graphics where the
// terminal answers that it has them, Unicode block symbols elsewhere),
// fitted to the terminal and its graphics limit and drawn again when it is
// resized; keys from the terminal's escape sequences on standard input, or
// on the terminal device named (/dev/tty where standard input was the
// picture). In mode 40h the picture is on the alternate screen, where the
// terminal reports the mouse wheel (not inside tmux or screen): a notch is
// ten Up or Down Arrows. In text mode the terminal shows the program's
// output as usual. F12 saves the screen as a PNG and is never seen by the
// program; its result stays on the bottom row for two seconds, and then the
// picture is drawn again. A screen presented while the next key is already
// there (the rest of a notch's arrows) is drawn only if the program then
// waits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/files/posix_files.h"
#include "host/terminal/terminal_painter.h"
#include "host/terminal/terminal_session.h"
#include "pc/bios/video.h"
#include "pc/devices.h"

namespace host {

class TerminalDisplay final : public pc::Display, public pc::Keyboard {
 public:
  // screenshot_prefix names the screenshots: PREFIX-screen-NNNN.png.
  // keyboard is the terminal device the keys come from; empty: standard
  // input. One that cannot be opened gives no keys: the first key asked for
  // is Ctrl-Break, as at the end of the input.
  TerminalDisplay(std::string screenshot_prefix, const std::string& keyboard);
  ~TerminalDisplay() override;

  void present(const pc::Screen& screen) override;
  pc::KeyEvent read_key() override;

 private:
  // Raw input, the probe and the painter, the first time a graphics screen
  // is shown.
  void start_painter();
  void redraw();
  // A key is there to be read without waiting.
  bool key_waiting() const;
  // The terminal's answer to XTSMGRAPHICS after a resize: the picture
  // drawn again where it changes the fit.
  void take_graphics_limit(PixelSize limit);
  void save_screen();
  // How long poll may wait: until the note goes, or the rest of an escape
  // sequence is late; -1 for no limit.
  int wait_ms() const;
  TerminalGeometry geometry() const;

  std::string screenshot_prefix_;
  FdFile keyboard_;  // the keys' descriptor, standard input's borrowed or the device's own
  TerminalSession session_;
  std::unique_ptr<TerminalPainter> painter_;
  PixelSize graphics_limit_;          // the terminal's latest answer
  bool asks_graphics_limit_ = false;  // it answers: ask again after a resize
  bool wheel_ = false;                // the wheel's reports asked for
  pc::VideoMode mode_ = pc::VideoMode::text_80x25;
  pc::GraphicsFrame frame_{};
  bool unpainted_ = false;  // frame_ presented, not yet drawn
  std::vector<uint8_t> pending_;
  pc::KeyEvent repeated_key_;  // a wheel notch's arrows still to come
  int repeats_left_ = 0;
  bool input_ended_ = false;
  std::string note_;  // F12's result, shown on the bottom row until note_ends_
  std::chrono::steady_clock::time_point note_ends_;
};

}  // namespace host
