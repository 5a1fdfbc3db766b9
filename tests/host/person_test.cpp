// vistel used as a person would: in a terminal (tmux, read back with
// capture-pane, or a pseudo-terminal of the test's own that it reads, types
// into or stops reading), in a window on X and on Wayland and in xterm with
// sixel graphics (Xvfb and weston, read back with a screenshot). Each test
// skips when its tools are missing (fails in CI). Every wait is a deadline
// on something the test can see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "host/terminal/terminal_painter.h"
#include "tests/host/png_support.h"
#include "tests/support/process.h"
#include "tests/support/sockets.h"

namespace {

using pc::testing::BackgroundProcess;
using pc::testing::require_tool;
using pc::testing::run_process;
using namespace std::chrono_literals;

const std::string vistel = VISTEL_PATH;
const std::string sample = SAMPLE_PICTURE;
const std::string corpus_picture = CORPUS_DIR "/chipwits-cw-title.mac";
const std::string close_window = CLOSE_WINDOW_PATH;

// Long enough for a machine whose every core is busy; the waits end as
// soon as what they wait for is seen.
constexpr auto deadline = 30s;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = deadline) {
  const auto ends = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < ends) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// The frames vistel shows for these keys, from the frames display.
std::vector<pc::GraphicsFrame> expected_frames(const std::string& keys, const std::string& picture = sample) {
  pc::testing::TempDir dir;
  const auto result = run_process({vistel, picture}, {keys, {"PC_DISPLAY=frames:" + dir.path().string()}, {}});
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

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// ---- the terminal, in tmux ----

// Each its own server, on a socket in a folder of its own: a server being
// killed by the test before is never the one a new test talks to.
class Tmux {
 public:
  Tmux(int columns, int rows) : socket_((folder_.path() / "socket").string()) {
    tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows),
          "env PS1='$ ' LANG=C.UTF-8 bash --norc --noprofile"});
  }
  ~Tmux() { tmux({"kill-server"}); }

  std::string tmux(std::vector<std::string> words) const {
    words.insert(words.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return run_process(words).out;
  }
  void type_line(const std::string& line) const { tmux({"send-keys", "-t", "0", "-l", line + "\r"}); }
  void press(const std::string& key) const { tmux({"send-keys", "-t", "0", key}); }
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "0"}); }
  // The screen with its colours and attributes as SGR sequences, trailing
  // blanks kept.
  std::string screen_with_attributes() const { return tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}); }
  // The normal screen's scrollback and screen.
  std::string history() const { return tmux({"capture-pane", "-p", "-S", "-", "-t", "0"}); }
  std::string query(const std::string& format) const {
    std::string value = tmux({"display-message", "-p", "-t", "0", format});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  std::string last_line() const {
    std::string text = screen();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

 private:
  pc::testing::TempDir folder_;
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
  void SetUp() override { require_tool("tmux"); }
  // Starts vistel in the pane, remembering the terminal's settings before
  // and after and the exit code. environment goes before the command,
  // folder is where it runs.
  void start_vistel(const Tmux& tmux, const std::string& environment = "PC_DISPLAY=terminal",
                    const std::string& picture = sample, const std::string& redirect = "",
                    const std::string& folder = "") {
    const std::string at = dir_.path().string();
    tmux.type_line("cd " + at + "; stty -g >" + at + "/before; sh -c 'echo $$ >" + at + "/pid; " +
                   (folder.empty() ? "" : "cd " + folder + "; ") + "exec env " + environment + " " + vistel + " " +
                   picture + redirect + "'; echo \"rc=$?\" >" + at + "/rc; stty -g >" + at + "/after");
  }
  bool picture_shown(const Tmux& tmux, int symbols = 500) const {
    return tmux.query("#{alternate_on}") == "1" && block_symbols(tmux.screen()) > symbols;
  }
  bool ended() const {
    return std::filesystem::exists(dir_.path() / "after") && !read_text(dir_.path() / "after").empty();
  }
  void expect_terminal_as_found(const Tmux& tmux) const {
    EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
    EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
    EXPECT_EQ(read_text(dir_.path() / "before"), read_text(dir_.path() / "after"));
  }
  void quit_and_expect_terminal_as_found(const Tmux& tmux) const {
    tmux.press("q");
    ASSERT_TRUE(wait_until([&] { return ended(); })) << tmux.screen();
    EXPECT_EQ(read_text(dir_.path() / "rc"), "rc=0\n");
    expect_terminal_as_found(tmux);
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
  ASSERT_TRUE(wait_until([&] { return tmux.last_line().starts_with("saved vistel-screen-0001.png"); }));
  ASSERT_TRUE(wait_until([&] { return tmux.screen() == top; })) << "the note did not go";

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
  quit_and_expect_terminal_as_found(tmux);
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

TEST_F(TerminalDisplay, LeavesThePanesTitleAsItWas) {
  Tmux tmux(120, 40);
  const std::string title = tmux.query("#{pane_title}");
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); }));
  EXPECT_EQ(tmux.query("#{pane_title}"), title) << "while the picture is shown";
  quit_and_expect_terminal_as_found(tmux);
  EXPECT_EQ(tmux.query("#{pane_title}"), title) << "after the program";
}

TEST_F(TerminalDisplay, EnlargedWhileThePictureIsShownLeavesNothingOnTheNormalScreen) {
  Tmux tmux(120, 40);
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); }));
  const std::string before = tmux.screen();
  tmux.tmux({"resize-window", "-t", "0", "-x", "160", "-y", "50"});
  ASSERT_TRUE(wait_until([&] { return tmux.screen() != before && picture_shown(tmux); })) << "no redraw";
  quit_and_expect_terminal_as_found(tmux);
  EXPECT_EQ(block_symbols(tmux.history()), 0) << tmux.history();
}

// F12 in the terminal: its result on the bottom row, then the picture again.
struct NoteCase {
  const char* name;
  const char* folder;  // where vistel runs; empty: the test's own
  const char* note;
};

void PrintTo(const NoteCase& note, std::ostream* out) { *out << note.name; }

class TerminalDisplayF12 : public TerminalDisplay, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(TerminalDisplayF12, ShowsItsResultOnTheBottomRowAndThenThePictureAgain) {
  Tmux tmux(120, 40);
  start_vistel(tmux, "PC_DISPLAY=terminal", sample, "", GetParam().folder);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); }));
  const std::string picture = tmux.screen();
  tmux.press("F12");
  ASSERT_TRUE(wait_until([&] { return tmux.last_line().starts_with(GetParam().note); })) << tmux.last_line();
  EXPECT_TRUE(wait_until([&] { return tmux.screen() == picture; })) << "the note stayed: " << tmux.last_line();
  quit_and_expect_terminal_as_found(tmux);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalDisplayF12,
                         ::testing::Values(NoteCase{"Saved", "", "saved vistel-screen-0001.png"},
                                           // Not even root may make files in /sys.
                                           NoteCase{"NotSaved", "/sys",
                                                    "cannot create vistel-screen-0001.png: Permission denied"}),
                         [](const auto& test) { return std::string(test.param.name); });

// auto with a window server named that is gone, or that takes the
// connection and never answers: the terminal picture, and q ends it.
struct StaleDisplayCase {
  const char* name;
  const char* variable;  // DISPLAY or WAYLAND_DISPLAY
  bool silent;           // a socket that never answers; else nothing there
};

void PrintTo(const StaleDisplayCase& stale, std::ostream* out) { *out << stale.name; }

class TerminalDisplayWithStaleWindowServer : public TerminalDisplay,
                                             public ::testing::WithParamInterface<StaleDisplayCase> {};

TEST_P(TerminalDisplayWithStaleWindowServer, ShowsThePictureInTheTerminal) {
  const StaleDisplayCase& stale = GetParam();
  std::optional<pc::testing::SilentXServer> x_server;
  std::optional<pc::testing::SilentSocket> compositor;
  std::string environment;
  if (std::string_view(stale.variable) == "DISPLAY") {
    if (stale.silent) x_server.emplace();
    environment = "DISPLAY=:" + std::to_string(stale.silent ? x_server->display() : pc::testing::free_x_display());
  } else {
    if (stale.silent) compositor.emplace((dir_.path() / "wayland-silent").string());
    environment = "XDG_RUNTIME_DIR=" + dir_.path().string() +
                  " WAYLAND_DISPLAY=" + (stale.silent ? "wayland-silent" : "wayland-missing");
  }
  Tmux tmux(120, 40);
  start_vistel(tmux, environment);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); })) << tmux.screen();
  quit_and_expect_terminal_as_found(tmux);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalDisplayWithStaleWindowServer,
                         ::testing::Values(StaleDisplayCase{"XDisplayGone", "DISPLAY", false},
                                           StaleDisplayCase{"XDisplaySilent", "DISPLAY", true},
                                           StaleDisplayCase{"WaylandDisplayGone", "WAYLAND_DISPLAY", false},
                                           StaleDisplayCase{"WaylandDisplaySilent", "WAYLAND_DISPLAY", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- the symbols, read back cell by cell ----

// What a cell of the captured screen shows.
struct ShownCell {
  bool ink = false;    // some of it black
  bool paper = false;  // some of it white
};

// The cells of a capture-pane -e screen: which of the two colours each
// shows. A blank shows its background, a full block its foreground, any
// other block element both.
std::vector<std::vector<ShownCell>> shown_cells(const std::string& screen) {
  enum Colour { other, black, white };
  std::vector<std::vector<ShownCell>> rows(1);
  Colour foreground = other;
  Colour background = other;
  bool reverse = false;
  for (std::size_t i = 0; i < screen.size();) {
    const auto byte = static_cast<uint8_t>(screen[i]);
    if (byte == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      const std::size_t end = screen.find_first_not_of("0123456789;", i + 2);
      if (end != std::string::npos && screen[end] == 'm') {
        std::vector<int> codes;
        std::istringstream list(screen.substr(i + 2, end - i - 2));
        for (std::string code; std::getline(list, code, ';');) codes.push_back(code.empty() ? 0 : std::stoi(code));
        if (codes.empty()) codes.push_back(0);
        for (std::size_t c = 0; c < codes.size(); ++c) {
          const int code = codes[c];
          if (code == 0) foreground = background = other, reverse = false;
          if (code == 7) reverse = true;
          if (code == 27) reverse = false;
          if (code == 30 || code == 97 || code == 39 || (code >= 31 && code <= 37) || (code >= 90 && code <= 96))
            foreground = code == 30 ? black : code == 97 ? white : other;
          if (code == 40 || code == 107 || code == 49 || (code >= 41 && code <= 47) || (code >= 100 && code <= 106))
            background = code == 40 ? black : code == 107 ? white : other;
          if ((code == 38 || code == 48) && c + 2 < codes.size() && codes[c + 1] == 5) {
            const Colour colour = codes[c + 2] == 0 ? black : codes[c + 2] == 15 ? white : other;
            (code == 38 ? foreground : background) = colour;
            c += 2;
          }
        }
      }
      i = end == std::string::npos ? screen.size() : end + 1;
      continue;
    }
    if (byte == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    const std::string glyph = screen.substr(i, length);
    i += length;
    const Colour front = reverse ? background : foreground;
    const Colour back = reverse ? foreground : background;
    const bool full = glyph == "\u2588";
    const bool blank = glyph == " ";
    ShownCell cell;
    if (!blank) cell.ink = cell.ink || front == black, cell.paper = cell.paper || front == white;
    if (!full) cell.ink = cell.ink || back == black, cell.paper = cell.paper || back == white;
    rows.back().push_back(cell);
  }
  return rows;
}

struct ReadBackCase {
  const char* name;
  int columns;
  int rows;
  bool corpus;  // the corpus picture, else the test card
};

void PrintTo(const ReadBackCase& read_back, std::ostream* out) { *out << read_back.name; }

class TerminalSymbols : public TerminalDisplay, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(TerminalSymbols, ShowInkAndPaperInEveryCellWhereTheScreenHasThem) {
  const ReadBackCase& read_back = GetParam();
  const std::string picture = read_back.corpus ? corpus_picture : sample;
  const auto expected = expected_frames("", picture);
  ASSERT_FALSE(expected.empty());
  const pc::GraphicsFrame& frame = expected[0];

  Tmux tmux(read_back.columns, read_back.rows);
  start_vistel(tmux, "PC_DISPLAY=terminal", picture);
  std::string screen;
  ASSERT_TRUE(wait_until([&] {
    const std::string before = tmux.screen_with_attributes();
    if (!picture_shown(tmux, 50)) return false;
    screen = tmux.screen_with_attributes();
    return screen == before;  // drawn whole
  })) << tmux.screen();
  const auto cells = shown_cells(screen);

  // tmux tells no pixel sizes: the assumed cells.
  const host::CellArea area =
      host::fit_picture({read_back.columns, read_back.rows, 0, 0}, host::TerminalGraphics::symbols).cells;
  ASSERT_GE(cells.size(), std::size_t(area.top + area.rows));
  int wrong = 0;
  for (int row = 0; row < area.rows; ++row) {
    const host::PixelSpan y = host::cell_pixels(row, area.rows, pc::screen_height);
    const auto& shown_row = cells[std::size_t(area.top + row)];
    ASSERT_GE(shown_row.size(), std::size_t(area.left + area.columns)) << "row " << row;
    for (int column = 0; column < area.columns; ++column) {
      const host::PixelSpan x = host::cell_pixels(column, area.columns, pc::screen_width);
      bool lit = false;
      bool unlit = false;
      for (int py = y.first; py < y.last; ++py) {
        for (int px = x.first; px < x.last; ++px) (host::testing::frame_lit(frame, px, py) ? lit : unlit) = true;
      }
      const ShownCell& shown = shown_row[std::size_t(area.left + column)];
      if ((shown.ink != unlit || shown.paper != lit) && ++wrong <= 10) {
        ADD_FAILURE() << "cell " << column << "," << row << ": the screen has " << (unlit ? "ink " : "")
                      << (lit ? "paper" : "") << ", the terminal shows " << (shown.ink ? "ink " : "")
                      << (shown.paper ? "paper" : "");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  quit_and_expect_terminal_as_found(tmux);
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalSymbols,
                         ::testing::Values(ReadBackCase{"TestCardAt80x24", 80, 24, false},
                                           ReadBackCase{"TestCardAt160x50", 160, 50, false},
                                           ReadBackCase{"CorpusPictureAt80x24", 80, 24, true},
                                           ReadBackCase{"CorpusPictureAt160x50", 160, 50, true}),
                         [](const auto& test) { return std::string(test.param.name); });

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

// Inside tmux the wheel stays tmux's: no mouse mode is asked. The bytes of
// a report, sent as they are, move the picture as ten Down Arrows do.
TEST_F(TerminalDisplay, AWheelReportIsTenArrowsAndTmuxsMouseIsLeftAlone) {
  Tmux tmux(120, 40);
  start_vistel(tmux);
  ASSERT_TRUE(wait_until([&] { return picture_shown(tmux); })) << tmux.screen();
  const std::string top = tmux.screen();
  EXPECT_EQ(tmux.query("#{mouse_any_flag}"), "0") << "a mouse mode was asked inside tmux";
  // The screen once every key sent so far is done: F12 comes after them,
  // and its note goes with the picture drawn again.
  int screenshots = 0;
  const auto screen_after_the_keys = [&] {
    tmux.press("F12");
    char note[64];
    std::snprintf(note, sizeof note, "saved vistel-screen-%04d.png", ++screenshots);
    EXPECT_TRUE(wait_until([&] { return tmux.last_line().starts_with(note); })) << tmux.last_line();
    EXPECT_TRUE(wait_until([&] { return !tmux.last_line().starts_with(note); })) << "the note stayed";
    return tmux.screen();
  };
  for (int i = 0; i < 10; ++i) tmux.press("Down");
  const std::string ten_down = screen_after_the_keys();
  ASSERT_NE(ten_down, top);
  tmux.press("Home");
  ASSERT_EQ(screen_after_the_keys(), top);
  // ESC [ < 65 ; 10 ; 10 M: the wheel towards the user, at cell 10,10.
  tmux.tmux({"send-keys", "-t", "0", "-H", "1b", "5b", "3c", "36", "35", "3b", "31", "30", "3b", "31", "30", "4d"});
  EXPECT_EQ(screen_after_the_keys(), ten_down) << "a notch is not ten Down Arrows";
  quit_and_expect_terminal_as_found(tmux);
}

TEST_F(TerminalDisplay, EndOfPipedInputEndsTheProgramAndLeavesTheTerminalAsFound) {
  Tmux tmux(120, 40);
  start_vistel(tmux, "PC_DISPLAY=terminal", sample, " </dev/null");
  ASSERT_TRUE(wait_until([&] { return ended(); })) << tmux.screen();
  expect_terminal_as_found(tmux);
}

// ---- a terminal that stops reading: a pseudo-terminal of the test's own ----

constexpr char enter_alternate[] = "\x1b[?1049h";
constexpr char leave_alternate[] = "\x1b[?1049l";

// Whether the process waits in a write to descriptor fd: /proc/PID/syscall
// names the call a blocked process is in and its arguments.
bool blocked_writing(pid_t pid, int fd) {
  std::istringstream call(read_text("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string first_argument;
  call >> number >> first_argument;
  return number == SYS_write && first_argument == "0x" + std::to_string(fd);
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// How the terminal stops reading while vistel draws: it takes every byte
// it can hold and then no more (a stuck emulator), or it stops the output
// (flow control, Scroll Lock). The signal comes while vistel waits to write.
enum class Stop : uint8_t { full, stopped };

struct StuckCase {
  const char* name;
  Stop stop;
  int signal;
};

void PrintTo(const StuckCase& stuck, std::ostream* out) { *out << stuck.name; }

class TerminalThatStopsReading : public ::testing::TestWithParam<StuckCase> {};

TEST_P(TerminalThatStopsReading, LetsTheSignalEndTheProgramAndPutsTheModesBack) {
  const StuckCase& stuck = GetParam();
  pc::testing::TerminalProcess vistel_run({vistel, sample}, {"", {"PC_DISPLAY=terminal", "TERM=xterm"}, {}}, 200, 60);
  termios found{};
  ASSERT_EQ(::tcgetattr(vistel_run.line(), &found), 0);
  std::string shown;
  ASSERT_TRUE(wait_until([&] {
    return (shown += vistel_run.read_output()).find(enter_alternate) != std::string::npos;
  })) << shown;
  // From here on nothing is read: every Down Arrow draws the picture again,
  // until the terminal takes no more and vistel waits in its write.
  if (stuck.stop == Stop::stopped) {
    ASSERT_EQ(::tcflow(vistel_run.line(), TCOOFF), 0);
  }
  vistel_run.type(repeated("\x1b[B", 40));
  ASSERT_TRUE(wait_until([&] { return blocked_writing(vistel_run.pid(), STDOUT_FILENO); }))
      << "vistel is not waiting to write: " << read_text("/proc/" + std::to_string(vistel_run.pid()) + "/syscall");
  if (stuck.stop == Stop::full) {
    // The last bytes the terminal would still take, so that not one more fits.
    const int filler = ::open(::ptsname(vistel_run.terminal()), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    const std::string text(4096, 'x');
    while (::write(filler, text.data(), text.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    ::close(filler);
  }

  ::kill(vistel_run.pid(), stuck.signal);
  // A bound against a deadlock, not a measure of time.
  ASSERT_EQ(vistel_run.wait_for_exit(10s), 128 + stuck.signal) << "vistel did not end by its signal";
  termios left{};
  ASSERT_EQ(::tcgetattr(vistel_run.line(), &left), 0);
  EXPECT_TRUE(same_modes(left, found)) << "the terminal's modes were not put back";
  if (stuck.stop == Stop::full) {
    // What it held was dropped, which made room for the normal screen.
    std::string rest;
    wait_until([&] { return (rest += vistel_run.read_output()).ends_with(leave_alternate); });
    EXPECT_TRUE(rest.ends_with(leave_alternate)) << "the normal screen was not asked for last";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TerminalThatStopsReading,
                         ::testing::Values(StuckCase{"FullThenSigterm", Stop::full, SIGTERM},
                                           StuckCase{"FullThenSighup", Stop::full, SIGHUP},
                                           StuckCase{"FullThenSigint", Stop::full, SIGINT},
                                           StuckCase{"StoppedThenSigterm", Stop::stopped, SIGTERM},
                                           StuckCase{"StoppedThenSighup", Stop::stopped, SIGHUP},
                                           StuckCase{"StoppedThenSigint", Stop::stopped, SIGINT}),
                         [](const auto& test) { return std::string(test.param.name); });

// The picture as standard input: the terminal's keys come from the
// controlling terminal. F12 and q typed there are seen.
TEST(TerminalWithThePictureAsInput, TakesItsKeysFromTheControllingTerminal) {
  pc::testing::TempDir dir;
  pc::testing::TerminalProcess vistel_run({vistel, "/dev/stdin"},
                                          {"", {"PC_DISPLAY=terminal", "TERM=xterm"}, dir.path()}, 120, 40, sample);
  std::string shown;
  ASSERT_TRUE(wait_until([&] {
    return (shown += vistel_run.read_output()).find(enter_alternate) != std::string::npos;
  })) << shown;
  vistel_run.type("\x1b[24~");  // F12
  EXPECT_TRUE(wait_until([&] {
    shown += vistel_run.read_output();
    return std::filesystem::exists(dir.path() / "vistel-screen-0001.png");
  })) << "F12 was not seen";
  vistel_run.type("q");
  EXPECT_TRUE(wait_until([&] {
    shown += vistel_run.read_output();
    return vistel_run.wait_for_exit(0ms) == 0;
  })) << "q did not end it";
}

// ---- the window, under Xvfb ----

class WindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
      require_tool(tool);
      if (IsSkipped() || HasFatalFailure()) return;
    }
    // Xvfb writes the display's number and then a newline to descriptor 3,
    // not necessarily at once. -noreset: like a desktop's server, it does not
    // start over whenever its last client leaves (dropping those who
    // connect meanwhile), as it would between the test's tool runs.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    xvfb_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", screen_, "-nolisten", "tcp"},
        pc::testing::ProcessOptions{"", {}, dir_.path()}, BackgroundProcess::Streams{"/dev/null", ends[1]});
    ::close(ends[1]);
    std::string number;
    const auto ends_at = std::chrono::steady_clock::now() + deadline;
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends_at - std::chrono::steady_clock::now());
      pollfd readable{ends[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&readable, 1, int(left.count())) <= 0) break;
      char buffer[16];
      const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
      if (count <= 0) break;
      number.append(buffer, std::size_t(count));
    }
    ::close(ends[0]);
    ASSERT_TRUE(number.size() > 1 && number.back() == '\n') << "Xvfb did not say its display: \"" << number << "\"";
    display_ = ":" + number.substr(0, number.size() - 1);
    ASSERT_TRUE(wait_until([&] {
      return !x({"xdotool", "getdisplaygeometry"}).empty();
    })) << "Xvfb takes no clients on "
        << display_;
  }

  std::string x(const std::vector<std::string>& argv) const {
    std::vector<std::string> words{"timeout", "30"};
    words.insert(words.end(), argv.begin(), argv.end());
    return run_process(words, {"", {"DISPLAY=" + display_}, dir_.path()}).out;
  }
  // vistel in a window on the Xvfb display, its standard output in output.
  std::unique_ptr<BackgroundProcess> start_vistel(const std::string& picture = sample,
                                                  const std::filesystem::path& folder = {}) const {
    // D-Bus and the GL driver behind SDL keep some memory to the end, which a
    // leak checker would count against us (in a sanitizer build).
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{vistel, picture},
        pc::testing::ProcessOptions{"",
                                    {"DISPLAY=" + display_, "PC_DISPLAY=window", "ASAN_OPTIONS=detect_leaks=0"},
                                    folder.empty() ? dir_.path() : folder},
        BackgroundProcess::Streams{dir_.path() / "output", -1, dir_.path() / "errors"});
  }
  // What vistel said on standard error, for a failure's message.
  std::string vistel_errors() const { return read_text(dir_.path() / "errors"); }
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
  std::string window_title(const std::string& window) const {
    std::string title = x({"xdotool", "getwindowname", window});
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }

  // The first window found by these xdotool search options, asking again
  // until one appears (a search can also fail at once, while the X server
  // is busy).
  std::string find_window(const std::vector<std::string>& how) const {
    std::vector<std::string> words{"xdotool", "search"};
    words.insert(words.end(), how.begin(), how.end());
    std::string found;
    wait_until([&] { return !(found = x(words)).empty(); });
    return found.substr(0, found.find('\n'));
  }

  pc::testing::TempDir dir_;
  std::string screen_ = "1280x1024x24";  // Xvfb's
  std::unique_ptr<BackgroundProcess> xvfb_;
  std::string display_;
};

TEST_F(WindowDisplay, ShowsTheFramesAScaledWindowScrollsAndTakesAScreenshotWithF12) {
  const auto expected = expected_frames(std::string("\0\x51", 2));
  ASSERT_GE(expected.size(), 2u);

  const auto viewer = start_vistel();
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window: " << vistel_errors();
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
  EXPECT_EQ(viewer->wait_for_exit(deadline), 0) << vistel_errors();
  EXPECT_EQ(read_text(dir_.path() / "output").find('\a'), std::string::npos) << "the program saw F12 and rang the bell";
}

TEST_F(WindowDisplay, ClosingTheWindowIsCtrlBreak) {
  const auto viewer = start_vistel();
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window: " << vistel_errors();
  x({close_window, window});
  EXPECT_TRUE(viewer->wait_for_exit(deadline).has_value()) << "the program went on after its window closed";
}

TEST_F(WindowDisplay, AServerThatGoesAwayEndsTheProgramWithOneLineAndCode125) {
  const auto viewer = start_vistel();
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window: " << vistel_errors();
  xvfb_.reset();  // ended, and waited for
  EXPECT_EQ(viewer->wait_for_exit(deadline), 125) << "not ended, or by a signal (128 + its number)";
  EXPECT_EQ(vistel_errors(), "vistel: the X display " + display_ + " went away\n");
}

// The title names the host file the program opened, as valid UTF-8; F12's
// result joins it for two seconds.
struct TitleCase {
  const char* name;
  std::string file;    // the picture's host file, a copy of the test card
  std::string typed;   // the name on the command line
  const char* folder;  // where vistel runs; empty: the test's own
  std::string title;
  std::string note;
};

void PrintTo(const TitleCase& title, std::ostream* out) { *out << title.name; }

class WindowTitle : public WindowDisplay, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WindowTitle, NamesThePictureAndShowsWhatF12Did) {
  const TitleCase& param = GetParam();
  std::filesystem::copy_file(sample, dir_.path() / param.file);
  const std::filesystem::path folder = *param.folder != '\0' ? std::filesystem::path(param.folder) : dir_.path();
  const auto viewer = start_vistel((dir_.path() / param.typed).string(), folder);
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window: " << vistel_errors();
  EXPECT_TRUE(wait_until([&] { return window_title(window) == param.title; })) << window_title(window);

  x({"xdotool", "windowfocus", "--sync", window, "key", "F12"});
  EXPECT_TRUE(wait_until([&] { return window_title(window) == param.title + " - " + param.note; }))
      << window_title(window);
  EXPECT_TRUE(wait_until([&] { return window_title(window) == param.title; })) << "the note stayed";
  x({"xdotool", "key", "q"});
  EXPECT_EQ(viewer->wait_for_exit(deadline), 0) << vistel_errors();
}

INSTANTIATE_TEST_SUITE_P(Table, WindowTitle,
                         ::testing::Values(TitleCase{"TheFilesName", "card.mac", "card.mac", "", "vistel - card.mac",
                                                     "saved vistel-screen-0001.png"},
                                           TitleCase{"TheNameDosFoundNotTheOneTyped", "card.mac", "CARD.MAC", "",
                                                     "vistel - card.mac", "saved vistel-screen-0001.png"},
                                           TitleCase{"BytesOutsideUtf8Replaced", "caf\xe9.mac", "caf\xe9.mac", "",
                                                     "vistel - caf\xef\xbf\xbd.mac", "saved vistel-screen-0001.png"},
                                           TitleCase{"AFailedSave", "card.mac", "card.mac", "/sys", "vistel - card.mac",
                                                     "cannot create vistel-screen-0001.png: Permission denied"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(WindowDisplay, WheelGivesTenArrowKeysANotch) {
  const auto frames = expected_frames(repeated(std::string("\0\x50", 2), 30));  // Down thirty times
  ASSERT_GE(frames.size(), 31u);
  const auto viewer = start_vistel();
  const std::string window = find_window({"--name", "^vistel"});
  ASSERT_FALSE(window.empty()) << "no vistel window: " << vistel_errors();
  ASSERT_TRUE(wait_until([&] { return window_frame(window) == frames[0]; }));

  x({"xdotool", "mousemove", "--sync", "--window", window, "200", "200", "click", "--repeat", "3", "5"});
  EXPECT_TRUE(wait_until([&] { return window_frame(window) == frames[30]; })) << "three notches down";
  x({"xdotool", "click", "4"});
  EXPECT_TRUE(wait_until([&] { return window_frame(window) == frames[20]; })) << "one notch up";
  x({"xdotool", "key", "q"});
  EXPECT_EQ(viewer->wait_for_exit(deadline), 0) << vistel_errors();
}

// ---- the screen found in a screenshot ----

struct Offset {
  int x = 0;
  int y = 0;
  bool operator==(const Offset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Offset& offset) { return out << offset.x << "," << offset.y; }

// Where the screenshot shows the frame pixel for pixel (lit = white), each
// screen pixel a square of factor x factor, if it does anywhere.
std::optional<Offset> find_frame(const host::testing::GreyImage& shot, const pc::GraphicsFrame& frame, int factor = 1) {
  const int width = pc::screen_width * factor;
  const int height = pc::screen_height * factor;
  for (int top = 0; top + height <= shot.height; ++top) {
    for (int left = 0; left + width <= shot.width; ++left) {
      bool same = true;
      for (int y = 0; same && y < height; ++y) {
        for (int x = 0; same && x < width; ++x) {
          same = shot.lit(left + x, top + y) == host::testing::frame_lit(frame, x / factor, y / factor);
        }
      }
      if (same) return Offset{left, top};
    }
  }
  return std::nullopt;
}

// ---- the window on Wayland: weston on Xvfb ----

class WaylandWindow : public WindowDisplay {
 protected:
  void SetUp() override {
    require_tool("weston");
    if (IsSkipped() || HasFatalFailure()) return;
    WindowDisplay::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directory(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    weston_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket_,
                                 "--idle-time=0"},
        pc::testing::ProcessOptions{"", {"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtime_.string()}, dir_.path()},
        BackgroundProcess::Streams{"/dev/null", -1, dir_.path() / "weston-errors"});
    // Ready when a client has its answer, a seat among its globals.
    ASSERT_TRUE(wait_until([&] {
      return std::filesystem::exists(runtime_ / socket_) &&
             wayland({"weston-info"}).find("wl_seat") != std::string::npos;
    })) << "weston takes no clients: "
        << read_text(dir_.path() / "weston-errors");
  }

  // A client of weston's, its standard output.
  std::string wayland(const std::vector<std::string>& argv) const {
    std::vector<std::string> words{"timeout", "30"};
    words.insert(words.end(), argv.begin(), argv.end());
    return run_process(words, {"", {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string()}, dir_.path()})
        .out;
  }

  // vistel in a window on weston, and on no X display.
  std::unique_ptr<BackgroundProcess> start_wayland_vistel() const {
    return std::make_unique<BackgroundProcess>(
        std::vector<std::string>{vistel, sample},
        pc::testing::ProcessOptions{"",
                                    {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtime_.string(),
                                     "PC_DISPLAY=window", "ASAN_OPTIONS=detect_leaks=0"},
                                    dir_.path()},
        BackgroundProcess::Streams{dir_.path() / "output", -1, dir_.path() / "errors"});
  }

  std::filesystem::path runtime_ = dir_.path() / "runtime";
  std::string socket_ = "vistel-test";
  std::unique_ptr<BackgroundProcess> weston_;
};

TEST_F(WaylandWindow, ShowsTheScreenAndACompositorThatGoesAwayEndsTheProgramWithOneLineAndCode125) {
  const auto expected = expected_frames("");
  ASSERT_FALSE(expected.empty());
  const auto viewer = start_wayland_vistel();
  // weston shows its output in an X window of Xvfb's.
  ASSERT_TRUE(wait_until([&] {
    x({"import", "-window", "root", "root.png"});
    const auto image = host::testing::read_png_grey((dir_.path() / "root.png").string());
    return image && find_frame(*image, expected[0]);
  })) << "the screen is not on weston's output: "
      << vistel_errors();
  weston_.reset();  // ended, and waited for
  EXPECT_EQ(viewer->wait_for_exit(deadline), 125) << "not ended, or by a signal (128 + its number)";
  EXPECT_EQ(vistel_errors(), "vistel: the Wayland display " + socket_ + " went away\n");
}

// ---- the terminal with sixel graphics: xterm as a VT340, under Xvfb ----

int lit_pixels(const host::testing::GreyImage& image) {
  int lit = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) lit += image.lit(x, y);
  }
  return lit;
}

int lit_pixels(const pc::GraphicsFrame& frame) {
  int lit = 0;
  for (int y = 0; y < pc::screen_height; ++y) {
    for (int x = 0; x < pc::screen_width; ++x) lit += host::testing::frame_lit(frame, x, y);
  }
  return lit;
}

// xterm as a VT340 with sixels, on a 1920x1080 screen.
class SixelTerminal : public WindowDisplay {
 protected:
  void SetUp() override {
    require_tool("xterm");
    if (IsSkipped() || HasFatalFailure()) return;
    screen_ = "1920x1080x24";
    WindowDisplay::SetUp();
  }
  // xterm running script in sh, with these options after its own.
  std::unique_ptr<BackgroundProcess> start_xterm(const std::vector<std::string>& options,
                                                 const std::string& script) const {
    std::vector<std::string> words{
        "xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 256"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"-e", "sh", "-c", script});
    return std::make_unique<BackgroundProcess>(words,
                                               pc::testing::ProcessOptions{"", {"DISPLAY=" + display_}, dir_.path()});
  }
  std::optional<Offset> frame_in(const std::string& window, const pc::GraphicsFrame& frame, int factor = 1) const {
    const auto image = shot(window);
    return image ? find_frame(*image, frame, factor) : std::nullopt;
  }
};

// After vistel the shell asks the terminal (DECRQM) whether the alternate
// screen is on (1049), the cursor shown (25) and the mouse reported (1000,
// 1006), then waits to be ended.
const std::string modes_after_vistel =
    "; echo $? >rc; stty -g >after; stty raw -echo; "
    "printf '\\033[?1049$p\\033[?25$p\\033[?1000$p\\033[?1006$p'; "
    "timeout --foreground 30 dd bs=1 count=42 of=modes 2>/dev/null; exec sleep 120";
constexpr std::string_view modes_as_found = "\x1b[?1049;2$y\x1b[?25;1$y\x1b[?1000;2$y\x1b[?1006;2$y";

TEST_F(SixelTerminal, ShowsTheScreenPixelForPixelScrollsWithTheWheelAndGivesTheNormalScreenBackOnQ) {
  // Page Down, then ten Down Arrows: a notch of the wheel.
  const auto expected = expected_frames(std::string("\0\x51", 2) + repeated(std::string("\0\x50", 2), 10));
  ASSERT_GE(expected.size(), 12u);

  const auto terminal = start_xterm({"-geometry", "120x45"}, "stty -g >before; PC_DISPLAY=terminal '" + vistel + "' '" +
                                                                 sample + "'" + modes_after_vistel);
  const std::string window = find_window({"--class", "xterm"});
  ASSERT_FALSE(window.empty()) << "no xterm window";

  std::optional<Offset> at;
  ASSERT_TRUE(wait_until([&] { return (at = frame_in(window, expected[0])).has_value(); }))
      << "the screen is not in the terminal pixel for pixel";

  x({"xdotool", "windowfocus", "--sync", window, "key", "Next"});
  EXPECT_TRUE(wait_until([&] { return frame_in(window, expected[1]) == at; }))
      << "Page Down did not give the next frame at " << *at;

  x({"xdotool", "mousemove", "--sync", "--window", window, "200", "200", "click", "5"});
  EXPECT_TRUE(wait_until([&] { return frame_in(window, expected[11]) == at; })) << "a notch is not ten Down Arrows";

  x({"xdotool", "key", "q"});
  ASSERT_TRUE(wait_until([&] { return read_text(dir_.path() / "modes").size() >= modes_as_found.size(); }))
      << "the terminal did not answer after vistel";
  EXPECT_EQ(read_text(dir_.path() / "rc"), "0\n");
  EXPECT_EQ(read_text(dir_.path() / "modes"), modes_as_found) << "alternate screen and mouse off, cursor shown";
  EXPECT_EQ(read_text(dir_.path() / "before"), read_text(dir_.path() / "after"));
  EXPECT_EQ(frame_in(window, expected[11]), std::nullopt) << "the picture is still shown";
}

TEST_F(SixelTerminal, KilledWhileThePictureIsShownLeavesTheModesAsFound) {
  const auto expected = expected_frames("");
  ASSERT_FALSE(expected.empty());
  const auto terminal =
      start_xterm({"-geometry", "120x45"}, "sh -c 'echo $$ >pid; exec env PC_DISPLAY=terminal \"" + vistel + "\" \"" +
                                               sample + "\"'" + modes_after_vistel);
  const std::string window = find_window({"--class", "xterm"});
  ASSERT_FALSE(window.empty()) << "no xterm window";
  ASSERT_TRUE(wait_until([&] { return frame_in(window, expected[0]).has_value(); })) << "no picture";
  ::kill(std::stoi(read_text(dir_.path() / "pid")), SIGTERM);
  ASSERT_TRUE(wait_until([&] { return read_text(dir_.path() / "modes").size() >= modes_as_found.size(); }))
      << "the terminal did not answer after vistel";
  EXPECT_EQ(read_text(dir_.path() / "rc"), "143\n");
  EXPECT_EQ(read_text(dir_.path() / "modes"), modes_as_found);
}

// xterm in DejaVu Sans Mono 10 (8x17 cells) at the sizes people use: the
// picture inside the limit xterm reports (its window's pixels, at most its
// maxGraphicSize, 1000x1000 unless set) and the rows above the last.
struct XtermCase {
  const char* name;
  std::vector<std::string> size;  // xterm's options for it
  int max_graphic_size;           // each way; 0: xterm's default
  int factor;                     // the screen at a whole factor; 0: scaled
  const char* resized_to = "";    // COLUMNSxROWS after the picture is shown, or empty
  int factor_after_resize = 0;
};

void PrintTo(const XtermCase& xterm, std::ostream* out) { *out << xterm.name; }

class SixelTerminalSize : public SixelTerminal, public ::testing::WithParamInterface<XtermCase> {
 protected:
  void SetUp() override {
    SixelTerminal::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (run_process({"fc-list", "DejaVu Sans Mono"}).out.empty()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "DejaVu Sans Mono is not installed";
      GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    }
  }
};

TEST_P(SixelTerminalSize, ShowsThePictureInsideTheTerminalsLimit) {
  const XtermCase& param = GetParam();
  const auto expected = expected_frames("");
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> options{"-fa", "DejaVu Sans Mono", "-fs", "10", "-fg", "white", "-bg", "black"};
  options.insert(options.end(), param.size.begin(), param.size.end());
  if (param.max_graphic_size > 0) {
    const std::string size = std::to_string(param.max_graphic_size);
    options.insert(options.end(), {"-xrm", "XTerm*maxGraphicSize: " + size + "x" + size});
  }
  const auto terminal =
      start_xterm(options, "PC_DISPLAY=terminal '" + vistel + "' '" + sample + "'" + modes_after_vistel);
  const std::string window = find_window({"--class", "xterm"});
  ASSERT_FALSE(window.empty()) << "no xterm window";

  const auto shown = [&](int factor) {
    const auto image = shot(window);
    if (!image) return false;
    if (factor > 0) return find_frame(*image, expected[0], factor).has_value();
    // Scaled, in four grey levels: about as many lit pixels as the screen's.
    const int lit = lit_pixels(*image);
    const int screen_lit = lit_pixels(expected[0]);
    return lit > screen_lit * 8 / 10 && lit < screen_lit * 11 / 10;
  };
  const auto how = [](int factor) { return factor > 0 ? "at factor " + std::to_string(factor) : "scaled"; };
  EXPECT_TRUE(wait_until([&] { return shown(param.factor); }))
      << "the screenshot does not hold the picture " << how(param.factor);
  if (*param.resized_to != '\0') {
    const std::string size = param.resized_to;
    x({"xdotool", "windowsize", "--usehints", "--sync", window, size.substr(0, size.find('x')),
       size.substr(size.find('x') + 1)});
    EXPECT_TRUE(wait_until([&] { return shown(param.factor_after_resize); }))
        << "after the resize the screenshot does not hold the picture " << how(param.factor_after_resize);
  }

  x({"xdotool", "windowfocus", "--sync", window, "key", "q"});
  ASSERT_TRUE(wait_until([&] { return read_text(dir_.path() / "modes").size() >= modes_as_found.size(); }))
      << "the terminal did not answer after vistel";
  EXPECT_EQ(read_text(dir_.path() / "rc"), "0\n");
  EXPECT_EQ(read_text(dir_.path() / "modes"), modes_as_found);
}

INSTANTIATE_TEST_SUITE_P(Table, SixelTerminalSize,
                         ::testing::Values(
                             // The 23 rows above the last hold 391 pixel rows: scaled, as the
                             // only size that cannot hold 640x400.
                             XtermCase{"At80x24Scaled", {"-geometry", "80x24"}, 0, 0},
                             XtermCase{"At100x30Once", {"-geometry", "100x30"}, 0, 1},
                             // 1280x833 above the last row, but xterm draws at most 1000x850.
                             XtermCase{"At160x50OnceInsideTheLimit", {"-geometry", "160x50"}, 0, 1},
                             XtermCase{"MaximisedOnceInsideTheLimit", {"-maximized"}, 0, 1},
                             XtermCase{"At160x50TwiceWhereTheLimitAllows", {"-geometry", "160x50"}, 2000, 2},
                             // At 80x24 xterm draws 640x408; enlarged, it is asked again.
                             XtermCase{
                                 "EnlargedTo160x50TheLimitIsAskedAgain", {"-geometry", "80x24"}, 2000, 0, "160x50", 2}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
