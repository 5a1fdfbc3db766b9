// The window display and its keyboard (SDL2): the 640x400 screen in a window
// scaled by the largest whole factor that fits, pixels square, lit pixels
// white; the window can be resized and the picture follows. Keys come from
// the window as DOS function 08h returns them on a PC; closing the window is
// Ctrl-Break. F12 saves the screen as a PNG and is never seen by the program.
// The window opens the first time the program shows a graphics screen or
// waits for a key.
#pragma once

#include <SDL.h>

#include <array>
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

class WindowDisplay final : public pc::Display, public pc::Keyboard {
 public:
  // Starts SDL's video; throws std::runtime_error with SDL's reason when no
  // window can be had.
  WindowDisplay(std::string title, std::string screenshot_prefix);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  void present(const pc::Screen& screen) override;
  pc::KeyEvent read_key() override;

 private:
  void open_window();
  void redraw();
  void save_screen();

  std::string title_;
  std::string screenshot_prefix_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  pc::VideoMode mode_ = pc::VideoMode::text_80x25;
  pc::GraphicsFrame frame_{};
};

}  // namespace host
