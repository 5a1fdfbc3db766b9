/*
 * Turns the environment into an ordered list of X11 and Wayland servers and asks them in parallel,
 * one forked child for each. A child reports one byte on its answer pipe; if it got through, it
 * then blocks on its release pipe, which keeps its connection open. The parent polls the answer
 * pipes under a shared deadline, picks one server, ends and reaps the other children, and hands
 * the chosen child to a ProbeConnection. With nothing chosen, the result carries the reasons
 * instead.
 */
#include "host/window/window_servers.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace host {

namespace {

bool has_value(const char* value) { return value != nullptr && *value != '\0'; }

std::vector<std::string> driver_list(const Variable& variable) {
  std::vector<std::string> drivers;
  const char* value = variable("SDL_VIDEODRIVER");
  if (!has_value(value)) return drivers;
  std::string_view list = value;
  while (!list.empty()) {
    const auto comma = list.find(',');
    // Empty entries are dropped: ",x11,,wayland" gives x11 and wayland. With no comma left, substr
    // takes the whole rest.
    if (comma != 0) drivers.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return drivers;
}

WindowServer server_for(const std::string& driver, const Variable& variable) {
  if (driver == "x11") {
    const char* display = variable("DISPLAY");
    return {driver, has_value(display) ? display : ""};
  }
  const char* display = variable("WAYLAND_DISPLAY");
  return {driver, has_value(display) ? display : "wayland-0"};
}

std::string deadline_text(std::chrono::milliseconds deadline) {
  if (deadline.count() == 1000) return "1 second";
  if (deadline.count() % 1000 == 0) return std::to_string(deadline.count() / 1000) + " seconds";
  return std::to_string(deadline.count()) + " ms";
}

std::string failure_text(const WindowServer& server, bool answered_too_late, std::chrono::milliseconds deadline) {
  const std::string what =
      server.driver == "x11" ? "the X display " + server.display : "the Wayland display " + server.display;
  return what + (answered_too_late ? " does not answer within " + deadline_text(deadline) : " cannot be opened");
}

// In the child: opens a connection as SDL would, waits for the server's
// first answer and says whether it came; then keeps the connection until
// the parent closes release_fd (or ends). Never returns.
[[noreturn]] void ask_in_child(const WindowServer& server, int answer_fd, int release_fd) {
  // Whatever the client library says stays here.
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  bool answered = false;
  if (server.driver == "x11") {
    if (void* library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
      using OpenDisplay = void*(const char*);
      if (auto* open_display = reinterpret_cast<OpenDisplay*>(::dlsym(library, "XOpenDisplay"))) {
        answered = open_display(nullptr) != nullptr;  // the setup reply has come
      }
    }
  } else if (void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL)) {
    using Connect = void*(const char*);
    using Roundtrip = int(void*);
    auto* connect = reinterpret_cast<Connect*>(::dlsym(library, "wl_display_connect"));
    auto* roundtrip = reinterpret_cast<Roundtrip*>(::dlsym(library, "wl_display_roundtrip"));
    if (connect != nullptr && roundtrip != nullptr) {
      void* display = connect(nullptr);
      // A connect can succeed on a compositor that never replies; the roundtrip returns success
      // only after the server has answered.
      answered = display != nullptr && roundtrip(display) >= 0;
    }
  }
  const char byte = answered ? 'y' : 'n';
  [[maybe_unused]] const ssize_t written = ::write(answer_fd, &byte, 1);
  char ignored = 0;
  // No byte is sent on this pipe: the read ends with 0 once the write end is closed, which the
  // parent's death also does. A child without an answer skips the wait.
  while (answered && ::read(release_fd, &ignored, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

enum class Answer : uint8_t { pending, yes, no };

struct Asked {
  pid_t child = -1;
  int answer_fd = -1;   // the child's answer comes here
  int release_fd = -1;  // closed, it lets the child end
  // Starts as a failure, so an Asked returned early, when a pipe or the fork failed, counts as a
  // server that said no.
  Answer answer = Answer::no;
};

Asked ask(const WindowServer& server) {
  Asked asked;
  int answer[2];
  int release[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return asked;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(answer[0]);
    ::close(answer[1]);
    return asked;
  }
  const pid_t child = ::fork();
  // Each side drops the pipe ends it does not use. If the child kept release[1], its own read
  // would never see end of file; if the parent kept answer[1], a child that died silently would
  // look pending until the deadline.
  if (child == 0) {
    ::close(answer[0]);
    ::close(release[1]);
    ask_in_child(server, answer[1], release[0]);
  }
  ::close(answer[1]);
  ::close(release[0]);
  if (child < 0) {
    ::close(answer[0]);
    ::close(release[1]);
    return asked;
  }
  return {child, answer[0], release[1], Answer::pending};
}

}  // namespace

ProbeConnection& ProbeConnection::operator=(ProbeConnection&& other) noexcept {
  if (this != &other) {
    release();
    child_ = std::exchange(other.child_, -1);
    release_fd_ = std::exchange(other.release_fd_, -1);
  }
  return *this;
}

void ProbeConnection::release() {
  // The pipe must close before the wait, or the child would stay blocked in its read and waitpid
  // would hang. The test on child_ keeps -1 from waitpid, where it means any child.
  if (release_fd_ >= 0) ::close(std::exchange(release_fd_, -1));
  if (child_ > 0) {
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
  }
}

std::vector<WindowServer> window_servers(const Variable& variable) {
  std::vector<WindowServer> servers;
  for (const std::string& driver : driver_list(variable)) {
    const bool known = driver == "x11" || driver == "wayland";
    const bool listed = std::ranges::any_of(servers, [&](const WindowServer& s) { return s.driver == driver; });
    if (known && !listed) servers.push_back(server_for(driver, variable));
  }
  // A list naming neither driver, such as "offscreen", also falls through to the two variables;
  // video_driver_without_server tells that case apart.
  if (!servers.empty()) return servers;
  if (has_value(variable("DISPLAY"))) servers.push_back(server_for("x11", variable));
  if (has_value(variable("WAYLAND_DISPLAY"))) servers.push_back(server_for("wayland", variable));
  return servers;
}

bool video_driver_without_server(const Variable& variable) {
  const auto drivers = driver_list(variable);
  return !drivers.empty() &&
         std::ranges::none_of(drivers, [](const std::string& d) { return d == "x11" || d == "wayland"; });
}

ProbeResult probe_window_servers(const std::vector<WindowServer>& servers, std::chrono::milliseconds deadline) {
  const auto ends = std::chrono::steady_clock::now() + deadline;
  std::vector<Asked> asked;
  for (const WindowServer& server : servers) asked.push_back(ask(server));

  std::optional<std::size_t> chosen;
  for (;;) {
    // The first server in order that has not failed decides.
    const auto first = std::ranges::find_if(asked, [](const Asked& a) { return a.answer != Answer::no; });
    if (first == asked.end()) break;
    // With x11 pending and wayland already at yes, first is still x11, so the loop goes on until
    // x11 answers, fails or runs out of time.
    if (first->answer == Answer::yes) {
      chosen = std::size_t(first - asked.begin());
      break;
    }
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::vector<pollfd> watched;
    // poll skips a negative descriptor, so settled servers keep their slot and watched[i] still
    // matches asked[i]. Left in, a pipe at end of file would wake every poll at once.
    for (const Asked& a : asked) watched.push_back({a.answer == Answer::pending ? a.answer_fd : -1, POLLIN, 0});
    if (::poll(watched.data(), watched.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (watched[i].revents == 0) continue;
      char byte = 'n';
      const ssize_t count = ::read(asked[i].answer_fd, &byte, 1);
      if (count < 0 && errno == EINTR) continue;
      // End of file, from a child that died before writing, gives a count of 0 and so a no.
      asked[i].answer = count == 1 && byte == 'y' ? Answer::yes : Answer::no;
    }
  }
  // Out of time while an earlier server kept silent: a later one that
  // answered will do, since SDL is then sent to it alone.
  if (!chosen) {
    const auto yes = std::ranges::find_if(asked, [](const Asked& a) { return a.answer == Answer::yes; });
    if (yes != asked.end()) chosen = std::size_t(yes - asked.begin());
  }

  ProbeResult result;
  if (chosen) result.answered = servers[*chosen];
  for (std::size_t i = 0; i < asked.size(); ++i) {
    Asked& a = asked[i];
    if (a.answer_fd >= 0) ::close(a.answer_fd);
    if (chosen == i) {
      result.held = ProbeConnection(a.child, a.release_fd);
      continue;
    }
    // A pending child may be stuck in the client library and never reach its read of the release
    // pipe, so closing that would not end it and the wait in release() would hang.
    if (a.child > 0 && a.answer == Answer::pending) ::kill(a.child, SIGKILL);
    ProbeConnection(a.child, a.release_fd).release();
    if (!chosen) {
      if (!result.reason.empty()) result.reason += "; ";
      result.reason += failure_text(servers[i], a.answer == Answer::pending, deadline);
    }
  }
  return result;
}

}  // namespace host
