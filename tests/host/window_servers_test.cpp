// Which window server a window would use, and the probe that asks each one
// in a child process under a deadline: servers that are gone, that never
// answer, and a small Wayland compositor of the test's own that answers.
#include "host/window/window_servers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/sockets.h"

namespace {

using host::WindowServer;

// One row of the table: an environment, and what both functions under test must answer for it. A
// name absent from the map counts as unset, while a name mapped to "" is set but empty.
struct ServersCase {
  const char* name;
  std::map<std::string, std::string> environment;
  // Compared as a vector, so the order counts as well as the members.
  std::vector<WindowServer> servers;
  bool without_server;  // SDL_VIDEODRIVER names only drivers that need none
};

void PrintTo(const ServersCase& servers, std::ostream* out) { *out << servers.name; }

class WindowServers : public ::testing::TestWithParam<ServersCase> {};

TEST_P(WindowServers, AreTheOnesSdlWouldTryInItsOrder) {
  const auto& environment = GetParam().environment;
  // Stands in for the process's environment, so these cases neither read nor change the real one.
  // The pointer returned points into the test parameter's own string and stays valid for the whole
  // test.
  const host::Variable variable = [&](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  EXPECT_EQ(host::window_servers(variable), GetParam().servers);
  EXPECT_EQ(host::video_driver_without_server(variable), GetParam().without_server);
}

const WindowServer x_one{"x11", ":1"};
const WindowServer wayland_one{"wayland", "wayland-1"};

// The driver list "wayland,,x11,wayland" must give wayland, then x11: the empty entry is passed
// over and the repeated one counts once. With "offscreen" and DISPLAY=:1 the X server is still
// listed although without_server is true, so the two answers are checked independently. Adding x11
// to that list turns without_server false.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowServers,
    ::testing::Values(
        ServersCase{"NoneNamed", {}, {}, false},
        ServersCase{"EmptyIsUnset", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, false},
        ServersCase{"X11", {{"DISPLAY", ":1"}}, {x_one}, false},
        ServersCase{"Wayland", {{"WAYLAND_DISPLAY", "wayland-1"}}, {wayland_one}, false},
        ServersCase{"BothX11First", {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}}, {x_one, wayland_one}, false},
        ServersCase{"DriverNamedAlone",
                    {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"SDL_VIDEODRIVER", "wayland"}},
                    {wayland_one},
                    false},
        ServersCase{"DriverListInItsOrder",
                    {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"SDL_VIDEODRIVER", "wayland,,x11,wayland"}},
                    {wayland_one, x_one},
                    false},
        ServersCase{"WaylandNamedWithoutDisplayIsItsDefault",
                    {{"SDL_VIDEODRIVER", "wayland"}},
                    {{"wayland", "wayland-0"}},
                    false},
        ServersCase{"X11NamedWithoutDisplay", {{"SDL_VIDEODRIVER", "x11"}}, {{"x11", ""}}, false},
        ServersCase{
            "OffscreenDriverNeedsNoServer", {{"SDL_VIDEODRIVER", "offscreen"}, {"DISPLAY", ":1"}}, {x_one}, true},
        ServersCase{
            "ListWithAServerDriver", {{"SDL_VIDEODRIVER", "offscreen,x11"}, {"DISPLAY", ":1"}}, {x_one}, false}),
    [](const auto& test) { return std::string(test.param.name); });

// A Wayland compositor that answers wl_display.sync, which is all a
// client's first roundtrip asks: the callback's done event, then
// delete_id.
class AnsweringCompositor {
 public:
  // Once this returns a client can connect at once: the socket is already listening, so a
  // connection queues until the thread accepts it.
  explicit AnsweringCompositor(const std::string& path) : path_(path) {
    listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the copy stops one byte short of the array, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    server_ = std::thread([this] { serve(); });
  }
  ~AnsweringCompositor() {
    ::shutdown(listening_, SHUT_RDWR);
    // The shutdown makes the blocked accept fail, which ends serve() and lets this join return.
    // After it no other thread touches clients_, so the loop below reads it without the lock.
    server_.join();
    for (const int client : clients_) ::close(client);
    ::close(listening_);
    ::unlink(path_.c_str());
  }
  AnsweringCompositor(const AnsweringCompositor&) = delete;
  AnsweringCompositor& operator=(const AnsweringCompositor&) = delete;

  // The clients that have not closed their connection, waiting up to the
  // limit for one to close.
  int connected_clients(std::chrono::milliseconds limit = std::chrono::milliseconds(0)) {
    // Held through the whole wait, sleeps included, so serve() cannot add a client between two
    // passes.
    const std::lock_guard lock(mutex_);
    const auto ends = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int connected = 0;
      for (const int client : clients_) {
        // The end of the stream, or a reset (a client gone with the last
        // event still unread), is a closed connection.
        char byte = 0;
        // Peeking leaves the byte in the stream, and MSG_DONTWAIT keeps an idle client from
        // blocking the count.
        const ssize_t peeked = ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        // An open connection with nothing to read gives -1 with EAGAIN and counts as connected; 0
        // is the end of the stream and does not.
        connected += peeked > 0 || (peeked < 0 && errno != ECONNRESET);
      }
      // With one client and a limit of 500 ms, this returns 0 as soon as that client closes, or 1
      // after polling for the full time. A limit of zero makes a single pass.
      if (connected < int(clients_.size()) || std::chrono::steady_clock::now() >= ends) return connected;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // Runs on server_ and takes clients one after another until accept fails. MSG_WAITALL waits for
  // the whole twelve-byte request, which a stream may deliver in pieces.
  void serve() {
    for (int client; (client = ::accept(listening_, nullptr, nullptr)) >= 0;) {
      uint32_t request[3];  // object, size << 16 | opcode, new id
      // Object 1 is always wl_display and its opcode 0 is sync. A client that sends something else
      // gets no answer but is kept open like the others.
      if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request && request[0] == 1 &&
          (request[1] & 0xFFFF) == 0) {
        // The event comes from the callback the client has just named: if its new id is 3, the
        // words are 3, size 12 with opcode 0, and 0 as the callback's data.
        const uint32_t done[3] = {request[2], 12u << 16 | 0, 0};
        const uint32_t delete_id[3] = {1, 12u << 16 | 1, request[2]};
        // Without MSG_NOSIGNAL, a client that has already gone would raise SIGPIPE and end the
        // test program.
        [[maybe_unused]] ssize_t sent = ::send(client, done, sizeof done, MSG_NOSIGNAL);
        sent = ::send(client, delete_id, sizeof delete_id, MSG_NOSIGNAL);
      }
      // Locked after the exchange, so a slow client does not hold up connected_clients().
      const std::lock_guard lock(mutex_);
      clients_.push_back(client);  // open to the end, as a compositor keeps them
    }
  }

  std::string path_;
  int listening_ = -1;
  std::mutex mutex_;
  // Guarded by mutex_ while the thread runs; the descriptors are closed in the destructor.
  std::vector<int> clients_;
  std::thread server_;
};

class WindowServerProbe : public ::testing::Test {
 protected:
  // Wayland clients look up a plain display name under XDG_RUNTIME_DIR, so a socket made at
  // path(name) is found by that name. Clearing both display variables keeps the machine's own
  // servers and the previous test's names out.
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
  }
  // Points DISPLAY or WAYLAND_DISPLAY at the server, as the probe's
  // children find them.
  WindowServer x_server(int display) {
    const std::string name = ":" + std::to_string(display);
    ::setenv("DISPLAY", name.c_str(), 1);
    return {"x11", name};
  }
  WindowServer compositor(const std::string& name) {
    ::setenv("WAYLAND_DISPLAY", name.c_str(), 1);
    return {"wayland", name};
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  pc::testing::TempDir dir_;
};

TEST_F(WindowServerProbe, FindsNoneWhereNoneIsNamed) {
  const host::ProbeResult result = host::probe_window_servers({});
  EXPECT_FALSE(result.answered.has_value());
  EXPECT_EQ(result.reason, "");
}

TEST_F(WindowServerProbe, SaysAGoneServerCannotBeOpened) {
  const WindowServer x = x_server(pc::testing::free_x_display());
  const WindowServer wayland = compositor("wayland-gone");
  const host::ProbeResult result = host::probe_window_servers({x, wayland});
  EXPECT_FALSE(result.answered.has_value());
  // The reasons follow the order in which the servers were passed, joined by "; ".
  EXPECT_EQ(result.reason,
            "the X display " + x.display + " cannot be opened; the Wayland display wayland-gone cannot be opened");
}

TEST_F(WindowServerProbe, GivesUpOnASilentServerAtTheDeadline) {
  const pc::testing::SilentXServer silent_x;
  const pc::testing::SilentSocket silent_compositor(path("wayland-silent"));
  const WindowServer x = x_server(silent_x.display());
  const WindowServer wayland = compositor("wayland-silent");
  const host::ProbeResult result = host::probe_window_servers({x, wayland});
  EXPECT_FALSE(result.answered.has_value());
  EXPECT_EQ(result.reason, "the X display " + x.display +
                               " does not answer within 2 seconds; the Wayland display wayland-silent does not answer "
                               "within 2 seconds");
}

TEST_F(WindowServerProbe, TakesAnAnsweringCompositor) {
  const AnsweringCompositor answering(path("wayland-answers"));
  const WindowServer wayland = compositor("wayland-answers");
  // An empty optional never equals a value, so this also fails when nothing answered.
  EXPECT_EQ(host::probe_window_servers({wayland}).answered, wayland);
}

// An X server resets when its last client leaves: the probe's connection
// stays until the window has its own.
TEST_F(WindowServerProbe, HoldsTheAnsweringConnectionUntilTheResultGoes) {
  AnsweringCompositor answering(path("wayland-answers"));
  const WindowServer wayland = compositor("wayland-answers");
  {
    // The inner block ends the result's life before the second count.
    const host::ProbeResult result = host::probe_window_servers({wayland});
    ASSERT_EQ(result.answered, wayland);
    EXPECT_EQ(answering.connected_clients(std::chrono::milliseconds(500)), 1) << "let go too soon";
  }
  // No waiting here: the connection must be closed by the time the result's destructor has
  // returned.
  EXPECT_EQ(answering.connected_clients(), 0);
}

TEST_F(WindowServerProbe, PassesAGoneOrSilentXServerByForTheCompositorThatAnswers) {
  const AnsweringCompositor answering(path("wayland-answers"));
  const WindowServer wayland = compositor("wayland-answers");
  // x_server() runs while the argument is built, so DISPLAY is set before the probe starts; the
  // call below replaces it with the silent server's.
  EXPECT_EQ(host::probe_window_servers({x_server(pc::testing::free_x_display()), wayland}).answered, wayland);
  const pc::testing::SilentXServer silent_x;
  EXPECT_EQ(host::probe_window_servers({x_server(silent_x.display()), wayland}).answered, wayland);
}

}  // namespace
