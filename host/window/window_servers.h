// Which window server a window would use, and whether it answers.
//
// SDL takes the first video driver that opens: X11 before Wayland, or the
// list in SDL_VIDEODRIVER. A server that is gone makes SDL fall back to its
// off-screen driver, and one that accepts a connection and never answers
// hangs it; so before a window is opened each server is asked first, in a
// child process of its own with the client library SDL uses (libX11,
// libwayland-client), its output thrown away, under one deadline. The window
// is then opened on the server that answered, and on no other.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct WindowServer {
  std::string driver;   // SDL's name for it: "x11" or "wayland"
  std::string display;  // DISPLAY's or WAYLAND_DISPLAY's value, for messages

  bool operator==(const WindowServer&) const = default;
};

// An environment variable's value; null when it is not set.
using Variable = std::function<const char*(const char* name)>;

// The servers a window may use, in the order SDL tries them: those that
// SDL_VIDEODRIVER names, when it names x11 or wayland; else X11 where
// DISPLAY is set, then Wayland where WAYLAND_DISPLAY is set. Empty values
// count as unset.
std::vector<WindowServer> window_servers(const Variable& variable);

// SDL_VIDEODRIVER names a driver that needs no window server (offscreen,
// dummy, a console driver) and none that does: SDL is left to it.
bool video_driver_without_server(const Variable& variable);

inline constexpr std::chrono::milliseconds probe_deadline{2000};

// The child process that asked the server that answered, holding its
// connection open until this goes: an X server resets when its last client
// leaves and drops new connections meanwhile, so where the probe was its
// only client the window must connect before the probe lets go.
class ProbeConnection {
 public:
  ProbeConnection() = default;
  ProbeConnection(pid_t child, int release_fd) : child_(child), release_fd_(release_fd) {}
  ProbeConnection(ProbeConnection&& other) noexcept { *this = std::move(other); }
  ProbeConnection& operator=(ProbeConnection&& other) noexcept;
  ~ProbeConnection() { release(); }
  // Lets the child close its connection and end, and waits for it.
  void release();

 private:
  pid_t child_ = -1;
  int release_fd_ = -1;
};

struct ProbeResult {
  std::optional<WindowServer> answered;  // the first in order that answered
  std::string reason;                    // when none did: why, one clause a server
  ProbeConnection held;                  // the answering server's connection
};

// Asks every server at once; waits until the first in order has answered,
// or every one before it has failed, or the deadline has passed.
ProbeResult probe_window_servers(const std::vector<WindowServer>& servers,
                                 std::chrono::milliseconds deadline = probe_deadline);

}  // namespace host
