// Keys as the program gets them: from piped standard input, from a
// terminal's escape sequences, from a window's key presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/stdin_keyboard.h"
#include "host/terminal/terminal_keys.h"
#include "host/window/window_display.h"
#include "tests/support/test_pc.h"

namespace {

using Kind = pc::KeyEvent::Kind;
using pc::KeyEvent;

// Turns a key into short text, so that the tables can state keys as strings and a mismatch prints
// readably. The prefix keeps apart equal numbers of different kinds: "char 80" is a capital P,
// "ext 80" the down arrow.
std::string describe(const KeyEvent& key) {
  switch (key.kind) {
    case Kind::character:
      return "char " + std::to_string(key.code);
    case Kind::extended:
      return "ext " + std::to_string(key.code);
    case Kind::ctrl_break:
      return "break";
  }
  // Reached only by a value outside the enumeration. As the switch has no default, compilers can
  // warn when a new kind is not handled.
  return "?";
}

std::vector<std::string> describe(const std::vector<KeyEvent>& keys) {
  std::vector<std::string> texts;
  for (const auto& key : keys) texts.push_back(describe(key));
  return texts;
}

// ---- standard input ----

struct StdinCase {
  // Bytes on standard input and the keys they must give. Each list ends in "break", since the end
  // of the input is itself read as Ctrl-Break.
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;  // until and including the first Ctrl-Break
};

void PrintTo(const StdinCase& test_case, std::ostream* out) { *out << test_case.name; }

class StdinKeyboardReads : public ::testing::TestWithParam<StdinCase> {};

TEST_P(StdinKeyboardReads, BytesAsDosKeyCodes) {
  // The file must outlive the keyboard that reads from it, so it is declared first.
  pc::testing::MemoryFile input(pc::testing::bytes_of(GetParam().bytes));
  host::StdinKeyboard keyboard(input);
  std::vector<KeyEvent> keys;
  // The Ctrl-Break is stored before it is tested, so it is part of the result. The limit of ten
  // ends the loop if it never comes, and the comparison then fails instead of the test hanging.
  do keys.push_back(keyboard.read_key());
  while (keys.back().kind != Kind::ctrl_break && keys.size() < 10);
  EXPECT_EQ(describe(keys), GetParam().keys);
}

using namespace std::string_literals;
// A zero byte announces an extended key whose code is the next byte: 00 50 00 47 gives 80 and 71,
// and 00 00 is the extended key 0, not two characters. A zero with nothing after it counts as the
// end of the input. The literals with zeros need the s suffix, as a plain literal would be cut at
// its first zero. The byte FF must give 255, so bytes are taken as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Table, StdinKeyboardReads,
    ::testing::Values(StdinCase{"EmptyInputIsCtrlBreak", "", {"break"}},
                      StdinCase{"CharactersAreThemselves", "qQ\r", {"char 113", "char 81", "char 13", "break"}},
                      StdinCase{"ZeroThenScanCodeIsAnExtendedKey", "\0\x50\0\x47"s, {"ext 80", "ext 71", "break"}},
                      StdinCase{"ZeroThenZeroIsTheExtendedKeyZero", "\0\0q"s, {"ext 0", "char 113", "break"}},
                      StdinCase{"CtrlCIsTheCharacterThree", "\x03", {"char 3", "break"}},
                      StdinCase{"ZeroAtTheEndIsCtrlBreak", "a\0"s, {"char 97", "break"}},
                      StdinCase{"HighBytesAreCharacters", "\xff", {"char 255", "break"}}),
    [](const auto& test) { return std::string(test.param.name); });

// A failed read is treated like the end of the input: the caller gets a key, not an error.
TEST(StdinKeyboard, ReadFailureIsCtrlBreak) {
  class FailingFile final : public pc::HostFile {
   public:
    // No bytes and an error code; only the error tells this from a plain end of file, which is 0
    // bytes without one.
    pc::HostResult<std::size_t> read(std::span<uint8_t>) override { return {0, EIO}; }
    pc::HostResult<std::size_t> write(std::span<const uint8_t>) override { return {0, EIO}; }
    pc::HostResult<uint64_t> seek(int64_t, pc::SeekOrigin) override { return {0, ESPIPE}; }
    int close() override { return 0; }
  } input;
  host::StdinKeyboard keyboard(input);
  EXPECT_EQ(keyboard.read_key().kind, Kind::ctrl_break);
}

// ---- terminal escape sequences ----

struct TerminalCase {
  // Bytes from a terminal and the first thing decoded from them. Key and repeat are checked only
  // for the kind key, and graphics_limit only for its own kind; kind and consumed are checked in
  // every row.
  const char* name;
  std::string bytes;
  // Whether the rest of a sequence could still arrive. It decides what an unfinished sequence is:
  // with true the decoder asks to wait, with false the Esc stands for itself.
  bool more_may_come;
  host::DecodedKey::Kind kind;
  std::string key;  // for kind key
  // How many bytes to drop before decoding again. It is 0 for an incomplete sequence, which must
  // stay in the buffer until its rest arrives.
  std::size_t consumed;
  // The defaults let most rows end at consumed; only the wheel rows and the graphics size need
  // more.
  int repeat = 1;                       // for kind key
  host::PixelSize graphics_limit = {};  // for kind graphics_limit
};

void PrintTo(const TerminalCase& test_case, std::ostream* out) { *out << test_case.name; }

class TerminalKeyDecoder : public ::testing::TestWithParam<TerminalCase> {};

// Decodes once only. Several rows have a "q" after the sequence: consumed must stop short of it,
// or the next key typed would be lost.
TEST_P(TerminalKeyDecoder, DecodesTheFirstKey) {
  const auto& param = GetParam();
  const auto decoded = host::decode_terminal_key(pc::testing::bytes_of(param.bytes), param.more_may_come);
  EXPECT_EQ(decoded.kind, param.kind);
  if (param.kind == host::DecodedKey::Kind::key) {
    EXPECT_EQ(describe(decoded.key), param.key);
    EXPECT_EQ(decoded.repeat, param.repeat);
  }
  if (param.kind == host::DecodedKey::Kind::graphics_limit) {
    EXPECT_EQ(decoded.graphics_limit, param.graphics_limit);
  }
  EXPECT_EQ(decoded.consumed, param.consumed);
}

// Short names for the table below.
constexpr auto key = host::DecodedKey::Kind::key;
constexpr auto nothing = host::DecodedKey::Kind::nothing;
constexpr auto incomplete = host::DecodedKey::Kind::incomplete;
constexpr auto screenshot = host::DecodedKey::Kind::screenshot;
constexpr auto graphics_limit = host::DecodedKey::Kind::graphics_limit;

// The number after the semicolon is the modifiers plus one: 2 is Shift, 3 Alt, 5 Ctrl, so ESC [ 6
// ; 5 ~ is Ctrl-PageDown. In mouse reports 64 is the wheel away and 65 towards, and Ctrl adds 16,
// hence 81. The older report adds 32 to each byte: "a" is 97, less 32 is 65, and a blank is button
// 0, whose "qq" are coordinates and not keys. ESC [ 1 waits while more may come; afterwards only
// the Esc is taken, and "[1" is left for the next calls. A non-ASCII character is skipped a byte
// at a time.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalKeyDecoder,
    ::testing::Values(TerminalCase{"CsiUp", "\x1b[A", true, key, "ext 72", 3},
                      TerminalCase{"Ss3Up", "\x1bOA", true, key, "ext 72", 3},
                      TerminalCase{"CsiDown", "\x1b[B", true, key, "ext 80", 3},
                      TerminalCase{"Ss3Down", "\x1bOB", true, key, "ext 80", 3},
                      TerminalCase{"CsiRight", "\x1b[C", true, key, "ext 77", 3},
                      TerminalCase{"CsiLeft", "\x1b[D", true, key, "ext 75", 3},
                      TerminalCase{"CsiHome", "\x1b[H", true, key, "ext 71", 3},
                      TerminalCase{"Ss3Home", "\x1bOH", true, key, "ext 71", 3},
                      TerminalCase{"VtHome", "\x1b[1~", true, key, "ext 71", 4},
                      TerminalCase{"RxvtHome", "\x1b[7~", true, key, "ext 71", 4},
                      TerminalCase{"CsiEnd", "\x1b[F", true, key, "ext 79", 3},
                      TerminalCase{"Ss3End", "\x1bOF", true, key, "ext 79", 3},
                      TerminalCase{"VtEnd", "\x1b[4~", true, key, "ext 79", 4},
                      TerminalCase{"RxvtEnd", "\x1b[8~", true, key, "ext 79", 4},
                      TerminalCase{"PageUp", "\x1b[5~", true, key, "ext 73", 4},
                      TerminalCase{"PageDown", "\x1b[6~", true, key, "ext 81", 4},
                      TerminalCase{"Ss3F1", "\x1bOP", true, key, "ext 59", 3},
                      TerminalCase{"VtF1", "\x1b[11~", true, key, "ext 59", 5},
                      TerminalCase{"LinuxConsoleF1", "\x1b[[A", true, key, "ext 59", 4},
                      TerminalCase{"F10", "\x1b[21~", true, key, "ext 68", 5},
                      TerminalCase{"F12IsTheScreenshotKey", "\x1b[24~", true, screenshot, "", 5},
                      TerminalCase{"ShiftUpIsUp", "\x1b[1;2A", true, key, "ext 72", 6},
                      TerminalCase{"CtrlPageDownIsThePcsCtrlPageDown", "\x1b[6;5~", true, key, "ext 118", 6},
                      TerminalCase{"CtrlHome", "\x1b[1;5H", true, key, "ext 119", 6},
                      TerminalCase{"CtrlUpHasNoPcKey", "\x1b[1;5A", true, nothing, "", 6},
                      TerminalCase{"AltDownHasNoPcKey", "\x1b[1;3B", true, nothing, "", 6},
                      TerminalCase{"F11HasNoKey", "\x1b[23~", true, nothing, "", 5},
                      TerminalCase{"TerminalReplyIsSkippedWhole", "\x1b[?1;2cq", true, nothing, "", 7},
                      // The wheel in SGR mouse reports: ten arrows a notch.
                      TerminalCase{"WheelAwayIsTenUps", "\x1b[<64;10;5Mq", true, key, "ext 72", 11, 10},
                      TerminalCase{"WheelTowardsIsTenDowns", "\x1b[<65;120;40M", true, key, "ext 80", 13, 10},
                      TerminalCase{"WheelWithCtrlIsTheWheel", "\x1b[<81;1;1M", true, key, "ext 80", 10, 10},
                      TerminalCase{"WheelSidewaysGivesNothing", "\x1b[<66;1;1M", true, nothing, "", 10},
                      TerminalCase{"AClickGivesNothing", "\x1b[<0;1;1M", true, nothing, "", 9},
                      TerminalCase{"AReleaseGivesNothing", "\x1b[<0;1;1m", true, nothing, "", 9},
                      TerminalCase{"UnfinishedMouseReportWaits", "\x1b[<65;12", true, incomplete, "", 0},
                      // The older mouse report: ESC [ M and three bytes, each + 32.
                      TerminalCase{"OlderReportWheelTowards", "\x1b[Ma!!q", true, key, "ext 80", 6, 10},
                      TerminalCase{"OlderReportClickGivesNothingNotQ", "\x1b[M qq", true, nothing, "", 6},
                      TerminalCase{"UnfinishedOlderReportWaits", "\x1b[Ma", true, incomplete, "", 0},
                      // XTSMGRAPHICS: the sixel graphics size, success.
                      TerminalCase{
                          "GraphicsSize", "\x1b[?2;0;1000;850Sq", true, graphics_limit, "", 16, 1, {1000, 850}},
                      TerminalCase{"FailedGraphicsSizeGivesNothing", "\x1b[?2;3;0S", true, nothing, "", 9},
                      TerminalCase{"ColourRegistersGiveNothing", "\x1b[?1;0;256S", true, nothing, "", 11},
                      TerminalCase{"LateKittyReplyIsSkippedWhole", "\x1b_Gi=31;OK\x1b\\q", true, nothing, "", 12},
                      TerminalCase{"UnfinishedStringReplyWaits", "\x1b_Gi=31;O", true, incomplete, "", 0},
                      TerminalCase{"OscEndedByBelIsSkipped", "\x1b]11;rgb:0/0/0\aq", true, nothing, "", 15},
                      TerminalCase{"LoneEscWaitsForMore", "\x1b", true, incomplete, "", 0},
                      TerminalCase{"LoneEscAfterTheWaitIsEsc", "\x1b", false, key, "char 27", 1},
                      TerminalCase{"UnfinishedCsiWaits", "\x1b[1", true, incomplete, "", 0},
                      TerminalCase{"UnfinishedCsiAfterTheWaitIsEsc", "\x1b[1", false, key, "char 27", 1},
                      TerminalCase{"EscBeforeALetterIsEsc", "\x1bq", true, key, "char 27", 1},
                      TerminalCase{"EscEscIsEsc", "\x1b\x1b[A", true, key, "char 27", 1},
                      TerminalCase{"LetterIsItself", "q", true, key, "char 113", 1},
                      TerminalCase{"CarriageReturnIsEnter", "\r", true, key, "char 13", 1},
                      TerminalCase{"CtrlCIsThree", "\x03", true, key, "char 3", 1},
                      TerminalCase{"DeleteIsBackspace", "\x7f", true, key, "char 8", 1},
                      TerminalCase{"NonAsciiGivesNothing", "\xc3\xa9", true, nothing, "", 1}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- window key presses ----

struct WindowCase {
  // A key press in the window, as SDL's key code and modifier bits, and the key it must become.
  // The text in dos_key is compared only where kind is key, so the other rows leave it empty.
  const char* name;
  SDL_Keycode key;
  uint16_t modifiers;
  host::WindowKey::Kind kind;
  std::string dos_key;
};

void PrintTo(const WindowCase& test_case, std::ostream* out) { *out << test_case.name; }

class WindowKeyMap : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowKeyMap, GivesWhatDosReturnsOnAPc) {
  const auto& param = GetParam();
  const auto mapped = host::map_window_key(param.key, param.modifiers);
  EXPECT_EQ(mapped.kind, param.kind);
  // For the other kinds the mapped key carries no meaning, so it is not looked at.
  if (param.kind == host::WindowKey::Kind::key) {
    EXPECT_EQ(describe(mapped.key), param.dos_key);
  }
}

// Named apart from key and nothing above, which belong to the terminal decoder's own enumeration
// and are still in scope.
constexpr auto window_key = host::WindowKey::Kind::key;
constexpr auto window_nothing = host::WindowKey::Kind::nothing;

// The codes agree with the terminal table: Home is 71 and F10 is 68 from either source. Shift
// leaves an arrow as it is, Ctrl turns PageUp from 73 into 132, and Alt gives no key. Both Ctrl
// keys count, the right one in CtrlC and the left one in CtrlBreak. A letter without Ctrl maps to
// nothing, since SDL also delivers it as text and it would otherwise be typed twice; Ctrl-C is the
// exception and gives character 3.
INSTANTIATE_TEST_SUITE_P(Table, WindowKeyMap,
                         ::testing::Values(WindowCase{"Home", SDLK_HOME, 0, window_key, "ext 71"},
                                           WindowCase{"Up", SDLK_UP, 0, window_key, "ext 72"},
                                           WindowCase{"PageUp", SDLK_PAGEUP, 0, window_key, "ext 73"},
                                           WindowCase{"Left", SDLK_LEFT, 0, window_key, "ext 75"},
                                           WindowCase{"Right", SDLK_RIGHT, 0, window_key, "ext 77"},
                                           WindowCase{"End", SDLK_END, 0, window_key, "ext 79"},
                                           WindowCase{"Down", SDLK_DOWN, 0, window_key, "ext 80"},
                                           WindowCase{"PageDown", SDLK_PAGEDOWN, 0, window_key, "ext 81"},
                                           WindowCase{"ShiftDownIsDown", SDLK_DOWN, KMOD_LSHIFT, window_key, "ext 80"},
                                           WindowCase{"CtrlPageUp", SDLK_PAGEUP, KMOD_LCTRL, window_key, "ext 132"},
                                           WindowCase{"F1", SDLK_F1, 0, window_key, "ext 59"},
                                           WindowCase{"F10", SDLK_F10, 0, window_key, "ext 68"},
                                           WindowCase{"F12IsTheScreenshotKey", SDLK_F12, 0,
                                                      host::WindowKey::Kind::screenshot, ""},
                                           WindowCase{"Enter", SDLK_RETURN, 0, window_key, "char 13"},
                                           WindowCase{"KeypadEnter", SDLK_KP_ENTER, 0, window_key, "char 13"},
                                           WindowCase{"Esc", SDLK_ESCAPE, 0, window_key, "char 27"},
                                           WindowCase{"Backspace", SDLK_BACKSPACE, 0, window_key, "char 8"},
                                           WindowCase{"Tab", SDLK_TAB, 0, window_key, "char 9"},
                                           WindowCase{"CtrlC", SDLK_c, KMOD_RCTRL, window_key, "char 3"},
                                           WindowCase{"CtrlBreak", SDLK_PAUSE, KMOD_LCTRL, window_key, "break"},
                                           WindowCase{"LettersComeAsText", SDLK_q, KMOD_LSHIFT, window_nothing, ""},
                                           WindowCase{"AltKeysGiveNothing", SDLK_DOWN, KMOD_LALT, window_nothing, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
