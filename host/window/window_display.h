// The window display and its keyboard (SDL2): the 640x400 screen in a window
// titled "PROGRAM - PICTURE", scaled by the largest whole factor that fits,
// pixels square, lit pixels white; the window can be resized and the picture
// follows. Keys come from the window as DOS function 08h returns them on a
// PC; closing the window is Ctrl-Break. The host's own keys, never seen as
// such by the program: F12 saves the screen as a PNG and says so in the title
// for two seconds; the wheel gives ten Up or Down Arrows a notch
// (host/wheel.h), and a screen presented while the rest of them are still to
// come is painted only when the program waits for a key. The window opens
// the first time the program shows a graphics screen or waits for a key.
// Its server gone, the window display ends the run: "the X display D went
// away" or "the Wayland display D went away".
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "pc/bios/video.h"
#include "pc/devices.h"

namespace host {

// What a key pressed in the window means: a DOS key, the host's screenshot
// key, or nothing here (printable keys come as text input instead).
struct WindowKey {
  enum class Kind : uint8_t { key, screenshot, nothing };
  Kind kind = Kind::nothing;
  pc::KeyEvent key;
};
WindowKey map_window_key(SDL_Keycode key, uint16_t modifiers);

// Where the 640x400 screen goes in a window of this size: the largest whole
// factor that fits, centred; smaller than 640x400 it shrinks to fit.
SDL_Rect fit_screen(int window_width, int window_height);

// The whole factor for a first window on a desktop of this usable size.
int initial_scale(int desktop_width, int desktop_height);

// The wheel's movement as notches: SDL's precise values summed (the sign
// turned where the system flips the wheel), each whole notch up or down
// given once.
class WheelNotches {
 public:
  // Adds one movement, positive away from the user; returns the notches it
  // completes, positive up.
  int add(float precise_y, bool flipped);

 private:
  float sum_ = 0;
};

struct WindowOptions {
  std::string program;       // the title's first word and the screenshots' prefix
  std::string picture;       // the title's second part, UTF-8; empty for none
  std::string video_driver;  // SDL's video driver to take; empty: SDL's own choice
};

class WindowDisplay final : public pc::Display, public pc::Keyboard {
 public:
  // Starts SDL's video; throws std::runtime_error with SDL's reason when no
  // window can be had.
  explicit WindowDisplay(WindowOptions options);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void present(const pc::Screen& screen) override;
  pc::KeyEvent read_key() override;

 private:
  void open_window();
  // The presented screen into the texture, and on to the window.
  void paint();
  void redraw();
  void save_screen();
  // The next event; false when the note's time ran out first.
  bool next_event(SDL_Event& event);
  // Throws std::runtime_error when the window's server has gone. An X
  // server that goes ends the process at once (window_display.cpp); a
  // Wayland compositor's end comes as SDL's quit.
  void check_server() const;

  WindowOptions options_;
  std::string title_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  pc::VideoMode mode_ = pc::VideoMode::text_80x25;
  pc::GraphicsFrame frame_{};
  bool unpainted_ = false;  // presented, not yet painted
  WheelNotches wheel_;
  std::deque<pc::KeyEvent> wheel_keys_;
  std::optional<std::chrono::steady_clock::time_point> note_ends_;
};

}  // namespace host
