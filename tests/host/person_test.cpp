// vistel used as a person would: in a terminal (tmux, read back with
// capture-pane), in a window and in xterm with sixel graphics (Xvfb, read
// back with a screenshot). Each test skips when its tools are missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/host/png_support.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

using pc::testing::run_process;
using namespace std::chrono_literals;

const std::string vistel = VISTEL_PATH;
const std::string sample = SAMPLE_PICTURE;
const std::string close_window = CLOSE_WINDOW_PATH;

bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// The frames vistel shows for these keys, from the frames display.
std::vector<pc::GraphicsFrame> expected_frames(const std::string& keys) {
  pc::testing::TempDir dir;
  const auto result = run_process({vistel, sample}, {keys, {"PC_DISPLAY=frames:" + dir.path().string()}, {}});
  std::vector<pc::GraphicsFrame> frames;
  for (int number = 0;; ++number) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", number);
    const auto frame = host::testing::read_png_frame((dir.path() / name).string());
    if (!frame) break;
    frames.push_back(*frame);
  }
  return frames;
}

// ---- the terminal, in tmux ----

class Tmux {
 public:
  Tmux(int columns, int rows) : socket_("host-test-" + std::to_string(::getpid())) {
    tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
          "env PS1='$ ' LANG=C.UTF-8 bash --norc --noprofile"});
  }
  ~Tmux() { tmux({"kill-server"}); }

  std::string tmux(std::vector<std::string> words) const {
    words.insert(words.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return run_process(words).out;
  }
  void type_line(const std::string& line) const { tmux({"send-keys", "-t", "0", "-l", line + "\r"}); }
  void press(const std::string& key) const { tmux({"send-keys", "-t", "0", key}); }
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "0"}); }
  std::string query(const std::string& format) const {
    std::string value = tmux({"display-message", "-p", "-t", "0", format});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

 private:
  std::string socket_;
};

// Block symbols U+2580..U+259F on the screen.
int block_symbols(const std::string& screen) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < screen.size(); ++i) {
    if (screen[i] == '\xe2' && screen[i + 1] == '\x96' && static_cast<uint8_t>(screen[i + 2]) >= 0x80 &&
        static_cast<uint8_t>(screen[i + 2]) <= 0x9f) {
      ++count;
    }
  }
  return count;
}

class TerminalDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tool("tmux")) GTEST_SKIP() << "tmux is not installed";
    if (!std::filesystem::exists(vistel)) GTEST_SKIP() << "vistel is not built";
  }
  // Starts vistel in the pane, remembering the terminal's settings before
  // and after and the exit code.
  void start_vistel(const Tmux& tmux, const std::string& redirect = "") {
    const std::string at = dir_.path().string();
    tmux.type_line("cd " + at + "; stty -g >" + at + "/before; sh -c 'echo $$ >" + at +
                   "/pid; exec env PC_DISPLAY=terminal " + vistel + " " + sample + redirect + "'; echo \"rc=$?\" >" +
                   at + "/rc; stty -g >" + at + "/after");
  }
  bool picture_shown(const Tmux& tmux) const {
    return tmux.query("#{alternate_on}") == "1" && block_symbols(tmux.screen()) > 500;
  }
  bool ended() const {
    return std::filesystem::exists(dir_.path() / "after") && !read_text(dir_.path() / "after").empty();
  }
  void expect_terminal_as_found(const Tmux& tmux) const {
    EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
    EXPECT_EQ(read_text(dir_.path() / "before"), read_text(dir_.path() / "after"));
  }
  pid_t vistel_pid() const { return std::stoi(read_text(dir_.path() / "pid")); }

  pc::testing::TempDir dir_;
};

TEST_F(TerminalDisplay, DrawsThePictureWithSymbolsSavesItWithF12ScrollsAndFollowsAResize) {
  Tmux tmux(200, 60);
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); })) << tmux.screen();
  const std::string top = tmux.screen();

  tmux.press("F12");
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(dir_.path() / "vistel-screen-0001.png"); }));
  EXPECT_EQ(host::testing::read_png_frame((dir_.path() / "vistel-screen-0001.png").string()), expected_frames("")[0]);

  tmux.press("PageDown");
  ASSERT_TRUE(wait_until([&] { return tmux.screen() != top; })) << "Page Down changed nothing";
  const std::string paged = tmux.screen();
  EXPECT_GT(block_symbols(paged), 500);

  tmux.press("Home");
  EXPECT_TRUE(wait_until([&] { return tmux.screen() == top; })) << "Home did not bring back the top\n" << tmux.screen();

  tmux.tmux({"resize-window", "-t", "0", "-x", "80", "-y", "30"});
  EXPECT_TRUE(wait_until([&] { return tmux.screen() != top && block_symbols(tmux.screen()) > 200; }));
  std::istringstream lines(tmux.screen());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u * 3) << "a line wider than the terminal";  // at most 3 bytes a cell
  }

  tmux.press("q");
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_EQ(read_text(dir_.path() / "rc"), "rc=0\n");
  expect_terminal_as_found(tmux);
}

TEST_F(TerminalDisplay, LoneEscQuitsAfterTheShortWait) {
  Tmux tmux(120, 40);
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); }));
  tmux.press("Escape");
  ASSERT_TRUE(wait_until([&] { return ended(); }));
  EXPECT_EQ(read_text(dir_.path() / "rc"), "rc=0\n");
  expect_terminal_as_found(tmux);
}

struct WayOut {
  const char* name;
  const char* key;  // pressed, or
  int signal;       // sent to vistel
  const char* rc;   // the shell's $?, empty when DOS decides
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class TerminalDisplayLeftBy : public TerminalDisplay, public ::testing::WithParamInterface<WayOut> {};

TEST_P(TerminalDisplayLeftBy, PutsTheTerminalBackAsItWasFound) {
  Tmux tmux(120, 40);
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); }));
  if (GetParam().signal != 0) {
    ::kill(vistel_pid(), GetParam().signal);
  } else {
    tmux.press(GetParam().key);
  }
  ASSERT_TRUE(wait_until([&] { return ended(); })) << tmux.screen();
  if (*GetParam().rc != '\0') {
    EXPECT_EQ(read_text(dir_.path() / "rc"), std::string("rc=") + GetParam().rc + "\n");
  }
  expect_terminal_as_found(tmux);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalDisplayLeftBy,
                         ::testing::Values(WayOut{"CtrlC", "C-c", 0, ""}, WayOut{"Sigterm", "", SIGTERM, "143"},
                                           WayOut{"Sighup", "", SIGHUP, "129"}, WayOut{"Sigsegv", "", SIGSEGV, "139"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TerminalDisplay, EndOfPipedInputEndsTheProgramAndLeavesTheTerminalAsFound) {
  Tmux tmux(120, 40);
  start_vistel(tmux, " </dev/null");
  ASSERT_TRUE(wait_until([&] { return ended(); })) << tmux.screen();
  expect_terminal_as_found(tmux);
}

// ---- the window, under Xvfb ----

// A process in the background, ended by its id when the object goes.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& directory, int output_fd = -1, const char* stdout_path = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, 3);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<std::string> words = argv;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> word_pointers, env_pointers;
    for (auto& word : words) word_pointers.push_back(word.data());
    for (auto& entry : env) env_pointers.push_back(entry.data());
    word_pointers.push_back(nullptr);
    env_pointers.push_back(nullptr);
    if (posix_spawnp(&pid_, words[0].c_str(), &actions, nullptr, word_pointers.data(), env_pointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once the process has ended within the limit.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
    wait_until(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
          return exit_code_.has_value();
        },
        limit);
    return exit_code_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

class WindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
      if (!have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!std::filesystem::exists(vistel)) GTEST_SKIP() << "vistel is not built";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    xvfb_ = std::make_unique<Background>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        std::vector<std::string>{}, dir_.path(), ends[1]);
    ::close(ends[1]);
    char number[16] = {};
    const ssize_t count = ::read(ends[0], number, sizeof number - 1);
    ::close(ends[0]);
    ASSERT_GT(count, 0) << "Xvfb did not start";
    display_ = ":" + std::string(number, static_cast<std::size_t>(count - 1));
    ASSERT_TRUE(wait_until(
        [&] {
          return !x({"xdotool", "getdisplaygeometry"}).empty();
        },
        10000ms))
        << "Xvfb takes no clients on " << display_;
  }

  std::string x(const std::vector<std::string>& argv) const {
    std::vector<std::string> words{"timeout", "10"};
    words.insert(words.end(), argv.begin(), argv.end());
    return run_process(words, {"", {"DISPLAY=" + display_}, dir_.path()}).out;
  }
  // A screenshot of the window, as shot.png.
  std::optional<host::testing::GreyImage> shot(const std::string& window) const {
    x({"import", "-window", window, "shot.png"});
    return host::testing::read_png_grey((dir_.path() / "shot.png").string());
  }
  // The window's picture brought back to 640x400 (the window shows it at
  // a whole factor).
  std::optional<pc::GraphicsFrame> window_frame(const std::string& window) const {
    shot(window);
    x({"convert", "shot.png", "-sample", "640x400!", "shot-640.png"});
    return host::testing::read_png_frame((dir_.path() / "shot-640.png").string());
  }

  // The first window found by these xdotool search options, asking again
  // until one appears (a search can also fail at once, while the X server
  // is busy).
  std::string find_window(const std::vector<std::string>& how) const {
    std::vector<std::string> words{"xdotool", "search"};
    words.insert(words.end(), how.begin(), how.end());
    std::string found;
    wait_until([&] { return !(found = x(words)).empty(); }, 10000ms);
    return found.substr(0, found.find('\n'));
  }

  pc::testing::TempDir dir_;
  std::unique_ptr<Background> xvfb_;
  std::string display_;
};

TEST_F(WindowDisplay, ShowsTheFramesAScaledWindowScrollsAndTakesAScreenshotWithF12) {
  const auto expected = expected_frames(std::string("\0\x51", 2));
  ASSERT_GE(expected.size(), 2u);

  const auto output = dir_.path() / "output";
  // D-Bus and the GL driver behind SDL keep some memory to the end, which a
  // leak checker would count against us (in a sanitizer build).
  Background viewer({vistel, sample}, {"DISPLAY=" + display_, "PC_DISPLAY=window", "ASAN_OPTIONS=detect_leaks=0"},
                    dir_.path(), -1, output.c_str());
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window";
  const std::string geometry = x({"xdotool", "getwindowgeometry", window});
  EXPECT_NE(geometry.find("Geometry: 1280x800"), std::string::npos) << geometry;  // factor 2 on 1280x1024

  EXPECT_TRUE(wait_until([&] { return window_frame(window) == expected[0]; })) << "the first frame differs";
  x({"cp", "shot.png", "window-first.png"});

  x({"xdotool", "windowfocus", "--sync", window, "key", "Next"});
  EXPECT_TRUE(wait_until([&] { return window_frame(window) == expected[1]; })) << "Page Down gave another frame";

  x({"xdotool", "key", "F12"});
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(dir_.path() / "vistel-screen-0001.png"); }));
  EXPECT_EQ(host::testing::read_png_frame((dir_.path() / "vistel-screen-0001.png").string()), expected[1]);

  // Made smaller than twice the screen, the window shows it once, centred.
  x({"xdotool", "windowsize", "--sync", window, "700", "500"});
  EXPECT_TRUE(wait_until([&] {
    x({"import", "-window", window, "resized.png"});
    x({"convert", "resized.png", "-crop", "640x400+30+50", "+repage", "resized-640.png"});
    return host::testing::read_png_frame((dir_.path() / "resized-640.png").string()) == expected[1];
  })) << "the resized window does not show the screen at its centre";

  x({"xdotool", "key", "q"});
  EXPECT_EQ(viewer.wait_for_exit(5000ms), 0);
  EXPECT_EQ(read_text(output).find('\a'), std::string::npos) << "the program saw F12 and rang the bell";
}

TEST_F(WindowDisplay, ClosingTheWindowIsCtrlBreak) {
  Background viewer({vistel, sample}, {"DISPLAY=" + display_, "PC_DISPLAY=window", "ASAN_OPTIONS=detect_leaks=0"},
                    dir_.path());
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window";
  x({close_window, window});
  EXPECT_TRUE(viewer.wait_for_exit(5000ms).has_value()) << "the program went on after its window closed";
}

// ---- the terminal with sixel graphics: xterm as a VT340, under Xvfb ----

struct Offset {
  int x = 0;
  int y = 0;
  bool operator==(const Offset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Offset& offset) { return out << offset.x << "," << offset.y; }

// Where the screenshot shows the frame pixel for pixel (lit = white), if it
// does anywhere.
std::optional<Offset> find_frame(const host::testing::GreyImage& shot, const pc::GraphicsFrame& frame) {
  for (int top = 0; top + pc::screen_height <= shot.height; ++top) {
    for (int left = 0; left + pc::screen_width <= shot.width; ++left) {
      bool same = true;
      for (int y = 0; same && y < pc::screen_height; ++y) {
        for (int x = 0; same && x < pc::screen_width; ++x) {
          same = shot.lit(left + x, top + y) == host::testing::frame_lit(frame, x, y);
        }
      }
      if (same) return Offset{left, top};
    }
  }
  return std::nullopt;
}

class SixelTerminal : public WindowDisplay {
 protected:
  void SetUp() override {
    if (!have_tool("xterm")) GTEST_SKIP() << "xterm is not installed";
    WindowDisplay::SetUp();
  }
  std::optional<Offset> frame_in(const std::string& window, const pc::GraphicsFrame& frame) const {
    const auto image = shot(window);
    return image ? find_frame(*image, frame) : std::nullopt;
  }
};

TEST_F(SixelTerminal, ShowsTheScreenPixelForPixelScrollsAndGivesTheNormalScreenBackOnQ) {
  const auto expected = expected_frames(std::string("\0\x51", 2));
  ASSERT_GE(expected.size(), 2u);

  // After vistel the shell asks the terminal (DECRQM) whether the alternate
  // screen is on (1049) and the cursor shown (25), then waits to be ended.
  const std::string script = "stty -g >before; PC_DISPLAY=terminal '" + vistel + "' '" + sample +
                             "'; echo $? >rc; stty -g >after; stty raw -echo; "
                             "printf '\\033[?1049$p\\033[?25$p'; "
                             "timeout --foreground 5 dd bs=1 count=20 of=modes 2>/dev/null; exec sleep 60";
  Background terminal({"xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm",
                       "XTerm*numColorRegisters: 256", "-geometry", "120x45", "-e", "sh", "-c", script},
                      {"DISPLAY=" + display_}, dir_.path());
  const std::string window = find_window({"--class", "xterm"});
  ASSERT_FALSE(window.empty()) << "no xterm window";

  std::optional<Offset> at;
  ASSERT_TRUE(wait_until([&] { return (at = frame_in(window, expected[0])).has_value(); }, 10000ms))
      << "the screen is not in the terminal pixel for pixel";

  x({"xdotool", "windowfocus", "--sync", window, "key", "Next"});
  EXPECT_TRUE(wait_until([&] { return frame_in(window, expected[1]) == at; }))
      << "Page Down did not give the next frame at " << *at;

  x({"xdotool", "key", "q"});
  ASSERT_TRUE(wait_until([&] { return read_text(dir_.path() / "modes").size() >= 20; }))
      << "the terminal did not answer after vistel";
  EXPECT_EQ(read_text(dir_.path() / "rc"), "0\n");
  EXPECT_EQ(read_text(dir_.path() / "modes"), "\x1b[?1049;2$y\x1b[?25;1$y") << "alternate screen off, cursor shown";
  EXPECT_EQ(read_text(dir_.path() / "before"), read_text(dir_.path() / "after"));
  EXPECT_EQ(frame_in(window, expected[1]), std::nullopt) << "the picture is still shown";
}

}  // namespace
