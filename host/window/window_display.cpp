#include "host/window/window_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/commands/run.h"
#include "host/files/png_writer.h"
#include "host/wheel.h"
#include "pc/door/vocabulary.h"

namespace host {

namespace {

constexpr uint32_t lit_pixel = 0xFFFFFFFF;
constexpr uint32_t unlit_pixel = 0xFF000000;
// Room for the window's title bar when sizing the first window.
constexpr int title_bar_pixels = 32;

WindowKey extended(uint8_t scan) { return {WindowKey::Kind::key, pc::KeyEvent::extended(scan)}; }
WindowKey character(uint8_t code) { return {WindowKey::Kind::key, pc::KeyEvent::character(code)}; }

// Eight ARGB pixels for each value of a display byte.
const std::array<std::array<uint32_t, 8>, 256>& expansion_table() {
  static const auto table = [] {
    std::array<std::array<uint32_t, 8>, 256> built{};
    for (int byte = 0; byte < 256; ++byte) {
      for (int bit = 0; bit < 8; ++bit) built[byte][bit] = (byte >> (7 - bit)) & 1 ? lit_pixel : unlit_pixel;
    }
    return built;
  }();
  return table;
}

// SDL wakes its own wait for events with an event sent to the window over a
// second X connection; one sent as the program ends can reach the server
// after the window is gone, and as SDL closes that connection last, with
// the error handler it found put back, Xlib's default answer to the error
// ends the process with code 1. So the handler SDL finds is this one, which
// lets that error pass and hands every other to Xlib's.
XErrorHandler xlib_error_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return xlib_error_handler != nullptr ? xlib_error_handler(display, error) : 0;
}

// The program whose window it is, for the message when its server goes.
std::string window_program;

// The X server gone (killed, its connection cut): Xlib calls this, and
// ends the process with exit() when it returns. The window is used from
// inside the program's own calls, so that exit() would run on the
// program's stack, and among the exit-time destructors it runs is the
// thread's, which unmaps that stack under it: the process died of SIGSEGV.
// Unwinding out of here instead would leave Xlib and SDL in the middle of
// a request, their locks held, and closing the window would talk to the
// dead connection again. So the process ends here, by _exit, which runs
// nothing on any stack: a window whose server is gone has nothing left to
// put back, and the window display holds nothing of the terminal's.
[[noreturn]] int on_x_connection_lost(Display* display) {
  report_failure(window_program.c_str(), "the X display " + std::string(DisplayString(display)) + " went away");
  ::_exit(pc_failure_exit_code);
}

// Before SDL starts its X11 driver: libX11, loaded as SDL will load it,
// with the handlers above.
void take_xlib_failures() {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);  // stays loaded, as SDL keeps it
  if (x11 == nullptr) return;
  using SetHandler = XErrorHandler(XErrorHandler);
  if (auto* set_handler = reinterpret_cast<SetHandler*>(::dlsym(x11, "XSetErrorHandler"))) {
    xlib_error_handler = set_handler(on_x_error);
  }
  using SetIOHandler = XIOErrorHandler(XIOErrorHandler);
  if (auto* set_io_handler = reinterpret_cast<SetIOHandler*>(::dlsym(x11, "XSetIOErrorHandler"))) {
    set_io_handler(on_x_connection_lost);
  }
}

// Whether the window's Wayland connection has failed, the compositor gone:
// SDL then sends only a quit.
bool wayland_connection_lost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    return false;
  }
  void* client = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);  // SDL's, loaded already
  if (client == nullptr) return false;
  using GetError = int(wl_display*);
  auto* get_error = reinterpret_cast<GetError*>(::dlsym(client, "wl_display_get_error"));
  const bool lost = get_error != nullptr && get_error(info.info.wl.display) != 0;
  ::dlclose(client);
  return lost;
}

}  // namespace

WindowKey map_window_key(SDL_Keycode key, uint16_t modifiers) {
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool alt = (modifiers & KMOD_ALT) != 0;
  if (alt) return {};  // the PC's Alt keys are not ours to give
  // Ctrl-Break: the PC's Break is Ctrl with Pause.
  if (ctrl && key == SDLK_PAUSE) return {WindowKey::Kind::key, pc::KeyEvent::ctrl_break()};
  if (ctrl && key >= SDLK_a && key <= SDLK_z) return character(static_cast<uint8_t>(key - SDLK_a + 1));
  switch (key) {
    case SDLK_HOME:
      return extended(ctrl ? pc::scan::ctrl_home : pc::scan::home);
    case SDLK_END:
      return extended(ctrl ? pc::scan::ctrl_end : pc::scan::end);
    case SDLK_PAGEUP:
      return extended(ctrl ? pc::scan::ctrl_page_up : pc::scan::page_up);
    case SDLK_PAGEDOWN:
      return extended(ctrl ? pc::scan::ctrl_page_down : pc::scan::page_down);
    case SDLK_LEFT:
      return extended(ctrl ? pc::scan::ctrl_left : pc::scan::left);
    case SDLK_RIGHT:
      return extended(ctrl ? pc::scan::ctrl_right : pc::scan::right);
    case SDLK_UP:
      return ctrl ? WindowKey{} : extended(pc::scan::up);
    case SDLK_DOWN:
      return ctrl ? WindowKey{} : extended(pc::scan::down);
    case SDLK_INSERT:
      return extended(pc::scan::insert);
    case SDLK_DELETE:
      return extended(pc::scan::del);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return character(13);
    case SDLK_ESCAPE:
      return character(27);
    case SDLK_BACKSPACE:
      return character(8);
    case SDLK_TAB:
      return character(9);
    case SDLK_F12:
      return {WindowKey::Kind::screenshot, {}};
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) return extended(pc::scan::function_key(static_cast<int>(key - SDLK_F1) + 1));
  return {};
}

SDL_Rect fit_screen(int window_width, int window_height) {
  const int factor = std::min(window_width / pc::screen_width, window_height / pc::screen_height);
  int width = pc::screen_width * factor;
  int height = pc::screen_height * factor;
  if (factor == 0) {
    const double scale = std::min(double(window_width) / pc::screen_width, double(window_height) / pc::screen_height);
    width = std::max(1, int(pc::screen_width * scale));
    height = std::max(1, int(pc::screen_height * scale));
  }
  return {(window_width - width) / 2, (window_height - height) / 2, width, height};
}

int initial_scale(int desktop_width, int desktop_height) {
  return std::max(1,
                  std::min(desktop_width / pc::screen_width, (desktop_height - title_bar_pixels) / pc::screen_height));
}

int WheelNotches::add(float precise_y, bool flipped) {
  sum_ += flipped ? -precise_y : precise_y;
  const int notches = static_cast<int>(sum_);  // whole notches, towards zero
  sum_ -= static_cast<float>(notches);
  return notches;
}

WindowDisplay::WindowDisplay(WindowOptions options)
    : options_(std::move(options)),
      title_(options_.picture.empty() ? options_.program : options_.program + " - " + options_.picture) {
  // Signals stay the host's: SDL would turn SIGINT and SIGTERM into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The server that answered the probe, whatever SDL_VIDEODRIVER says.
  if (!options_.video_driver.empty()) {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, options_.video_driver.c_str(), SDL_HINT_OVERRIDE);
  }
  if (options_.video_driver == "x11") {
    window_program = options_.program;
    take_xlib_failures();
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
}

WindowDisplay::~WindowDisplay() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();  // the program's only SDL user: everything SDL started, its D-Bus link too
}

void WindowDisplay::open_window() {
  if (window_ != nullptr) return;
  SDL_Rect desktop{0, 0, pc::screen_width, pc::screen_height + title_bar_pixels};
  SDL_GetDisplayUsableBounds(0, &desktop);
  const int scale = initial_scale(desktop.w, desktop.h);
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pc::screen_width * scale,
                             pc::screen_height * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) throw std::runtime_error(SDL_GetError());
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A picture of two colours scaled by whole factors needs no GPU: SDL's
  // software renderer on the window's own framebuffer (shared memory on
  // X11) draws it in a fraction of the time that OpenGL takes where the
  // GPU is emulated or far away (a forwarded X display), and loads no GL
  // driver.
  // Wayland gives SDL no framebuffer of the window's own: there SDL's
  // choice of renderer draws it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) throw std::runtime_error(SDL_GetError());
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, pc::screen_width,
                               pc::screen_height);
  if (texture_ == nullptr) throw std::runtime_error(SDL_GetError());
  SDL_StartTextInput();
}

void WindowDisplay::redraw() {
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const SDL_Rect target = fit_screen(width, height);
  // Black bars only where the screen leaves some.
  if (target.w != width || target.h != height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  SDL_RenderPresent(renderer_);
}

void WindowDisplay::present(const pc::Screen& screen) {
  open_window();
  mode_ = screen.mode;
  if (mode_ == pc::VideoMode::graphics_640x400) std::copy(screen.rows.begin(), screen.rows.end(), frame_.begin());
  unpainted_ = true;
  if (wheel_keys_.empty()) paint();  // else the next key is there: painted when the program waits
}

void WindowDisplay::paint() {
  unpainted_ = false;
  void* locked = nullptr;
  int pitch_bytes = 0;
  if (SDL_LockTexture(texture_, nullptr, &locked, &pitch_bytes) != 0) return;
  if (mode_ == pc::VideoMode::graphics_640x400) {
    const auto& table = expansion_table();
    for (int row = 0; row < pc::screen_height; ++row) {
      auto* pixel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + row * pitch_bytes);
      for (int column = 0; column < pc::screen_row_bytes; ++column) {
        std::memcpy(pixel, table[frame_[row * pc::screen_row_bytes + column]].data(), sizeof table[0]);
        pixel += 8;
      }
    }
  } else {
    // Text goes to standard output, not here.
    for (int row = 0; row < pc::screen_height; ++row) {
      auto* pixel = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked) + row * pitch_bytes);
      std::fill_n(pixel, pc::screen_width, unlit_pixel);
    }
  }
  SDL_UnlockTexture(texture_);
  redraw();
}

void WindowDisplay::save_screen() {
  const std::string title =
      title_ + " - " +
      screenshot_note(options_.program, mode_ == pc::VideoMode::graphics_640x400 ? frame_ : pc::GraphicsFrame{});
  SDL_SetWindowTitle(window_, title.c_str());
  note_ends_ = std::chrono::steady_clock::now() + note_duration;
}

bool WindowDisplay::next_event(SDL_Event& event) {
  while (note_ends_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*note_ends_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      note_ends_.reset();
      SDL_SetWindowTitle(window_, title_.c_str());
      break;
    }
    if (SDL_WaitEventTimeout(&event, static_cast<int>(left.count())) != 0) return true;
  }
  return SDL_WaitEvent(&event) != 0;
}

void WindowDisplay::check_server() const {
  if (!wayland_connection_lost(window_)) return;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  throw std::runtime_error(std::string("the Wayland display ") +
                           (display != nullptr && *display != '\0' ? display : "wayland-0") + " went away");
}

pc::KeyEvent WindowDisplay::read_key() {
  open_window();
  SDL_Event event;
  for (;;) {
    if (!wheel_keys_.empty()) {
      const pc::KeyEvent key = wheel_keys_.front();
      wheel_keys_.pop_front();
      return key;
    }
    if (unpainted_) paint();
    if (!next_event(event)) {
      check_server();
      return pc::KeyEvent::ctrl_break();
    }
    switch (event.type) {
      case SDL_QUIT:
        check_server();
        return pc::KeyEvent::ctrl_break();
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return pc::KeyEvent::ctrl_break();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          redraw();
        }
        break;
      case SDL_KEYDOWN: {
        const WindowKey key = map_window_key(event.key.keysym.sym, event.key.keysym.mod);
        if (key.kind == WindowKey::Kind::key) return key.key;
        if (key.kind == WindowKey::Kind::screenshot) save_screen();
        break;
      }
      case SDL_MOUSEWHEEL: {
        const int notches = wheel_.add(event.wheel.preciseY, event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
        const pc::KeyEvent arrow = pc::KeyEvent::extended(notches > 0 ? pc::scan::up : pc::scan::down);
        wheel_keys_.insert(wheel_keys_.end(), static_cast<std::size_t>(std::abs(notches) * arrows_per_wheel_notch),
                           arrow);
        break;
      }
      case SDL_TEXTINPUT: {
        const auto code = static_cast<uint8_t>(event.text.text[0]);
        // Printable ASCII only; control keys come through key presses.
        if (code >= 0x20 && code < 0x7F && event.text.text[1] == '\0') return pc::KeyEvent::character(code);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace host
