// The host's choices: PC_DISPLAY, how the screen fits a window, the wheel's
// notches, the picture's name in the title, what the terminal's answers to
// the probe mean.
#include <gtest/gtest.h>

#include <string>

#include "host/display_choice.h"
#include "host/files/picture_file.h"
#include "host/terminal/terminal_probe.h"
#include "host/window/window_display.h"
#include "tests/support/test_pc.h"

namespace {

// One value of PC_DISPLAY and what it must parse to. Where valid is false, kind and directory are
// only fillers: the test returns before it compares them.
struct ChoiceCase {
  const char* name;
  const char* text;
  bool valid;
  host::DisplayKind kind;
  const char* directory;
};

// GoogleTest finds this by the argument's type and uses it to show the parameter; without it a
// failure would print the bytes of the struct. The same holds for the other PrintTo functions
// here.
void PrintTo(const ChoiceCase& test_case, std::ostream* out) { *out << test_case.name; }

class DisplayChoiceParses : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DisplayChoiceParses, TheValueOfPcDisplay) {
  const auto& param = GetParam();
  if (!param.valid) {
    // The parser reports a bad value by throwing, so coming past the call is the failure.
    try {
      host::parse_display_choice(param.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& failure) {
      // The message is compared whole, with the refused value in quotes exactly as given: the
      // blank in "none " must still be there.
      EXPECT_EQ(failure.what(), std::string("PC_DISPLAY must be auto, window, terminal, frames:DIR or none, not \"") +
                                    param.text + "\"");
    }
    return;
  }
  const host::DisplayChoice choice = host::parse_display_choice(param.text);
  EXPECT_EQ(choice.kind, param.kind);
  EXPECT_EQ(choice.frames_directory, param.directory);
}

using host::DisplayKind;
// Only the first colon divides the value, so "frames:a:b" names the directory "a:b". Names must
// match to the letter: a capital or a blank at the end is refused, and frames needs a directory
// after its colon.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayChoiceParses,
    ::testing::Values(ChoiceCase{"EmptyIsAuto", "", true, DisplayKind::automatic, ""},
                      ChoiceCase{"Auto", "auto", true, DisplayKind::automatic, ""},
                      ChoiceCase{"Window", "window", true, DisplayKind::window, ""},
                      ChoiceCase{"Terminal", "terminal", true, DisplayKind::terminal, ""},
                      ChoiceCase{"None", "none", true, DisplayKind::none, ""},
                      ChoiceCase{"Frames", "frames:out/run 1", true, DisplayKind::frames, "out/run 1"},
                      ChoiceCase{"FramesKeepsColonsInTheDirectory", "frames:a:b", true, DisplayKind::frames, "a:b"},
                      ChoiceCase{"FramesWithoutDirectory", "frames:", false, DisplayKind::none, ""},
                      ChoiceCase{"FramesWithoutColon", "frames", false, DisplayKind::none, ""},
                      ChoiceCase{"CapitalsAreNotKnown", "Window", false, DisplayKind::none, ""},
                      ChoiceCase{"Unknown", "sdl", false, DisplayKind::none, ""},
                      ChoiceCase{"TrailingBlank", "none ", false, DisplayKind::none, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A window's size and the rectangle, as x, y, width and height, in which the 640x400 screen must
// be drawn.
struct FitCase {
  int window_width, window_height;
  SDL_Rect expected;
};

// The factor is the smaller of width / 640 and height / 400, rounded down. For 2000x1300 both give
// 3, so the picture is 1920x1200 with margins of (2000 - 1920) / 2 = 40 and (1300 - 1200) / 2 =
// 50. An odd margin loses its half: (1279 - 640) / 2 gives 319. Below one the factor may be a
// fraction: 320 columns give a half, so 320x200, with 100 rows above.
TEST(WindowFit, UsesTheLargestWholeFactorCentredAndShrinksOnlyBelowOne) {
  const FitCase cases[] = {
      {640, 400, {0, 0, 640, 400}},         // exactly one
      {1280, 800, {0, 0, 1280, 800}},       // exactly two
      {1279, 800, {319, 200, 640, 400}},    // not quite two: one, centred
      {1920, 1080, {320, 140, 1280, 800}},  // 1080 rows hold two, not three
      {2000, 1300, {40, 50, 1920, 1200}},   // three
      {1000, 1300, {180, 450, 640, 400}},   // tall: one, centred both ways
      {320, 400, {0, 100, 320, 200}},       // narrower than the screen: shrunk, square pixels
  };
  for (const auto& c : cases) {
    const SDL_Rect got = host::fit_screen(c.window_width, c.window_height);
    // SDL_Rect has no comparison of its own, so the four numbers are compared as arrays.
    EXPECT_EQ((std::array{got.x, got.y, got.w, got.h}),
              (std::array{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
        << c.window_width << "x" << c.window_height;
  }
}

// Both directions count: 2560x1440 has columns for four times 640 but rows for only three times
// 400. A desktop smaller than the screen still gets one, not the zero a plain division would give.
TEST(WindowFit, FirstWindowTakesTheLargestFactorThatFitsTheDesktopWithItsTitleBar) {
  EXPECT_EQ(host::initial_scale(1920, 1080), 2);  // three would need 1200 rows
  EXPECT_EQ(host::initial_scale(2560, 1440), 3);
  EXPECT_EQ(host::initial_scale(800, 600), 1);
  EXPECT_EQ(host::initial_scale(320, 200), 1);  // never below one
}

// A run of wheel movements. The two lists must be of equal length, as every movement gives one
// count, zero included.
struct WheelCase {
  const char* name;
  std::vector<float> movements;  // SDL's precise y, positive away from the user
  bool flipped;
  std::vector<int> notches;  // after each movement, positive up
};

void PrintTo(const WheelCase& wheel, std::ostream* out) { *out << wheel.name; }

class WheelNotches : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelNotches, CountEachWholeNotchOnce) {
  // One counter takes all the movements of a row, because the part of a notch left over from one
  // call must still be there at the next.
  host::WheelNotches wheel;
  std::vector<int> notches;
  for (const float movement : GetParam().movements) notches.push_back(wheel.add(movement, GetParam().flipped));
  EXPECT_EQ(notches, GetParam().notches);
}

// In TheRestCarriesOver the sum goes 0.75, then 1.5, which gives a notch up and leaves 0.5, then
// -0.25, then -1, which gives a notch down. BackAndForthIsNothing returns to zero before a whole
// notch is reached. The fractions are halves and quarters, which a float holds exactly, so no
// rounding can shift a notch to another call. Flipped turns the sign: 1 counts as -1.
INSTANTIATE_TEST_SUITE_P(
    Table, WheelNotches,
    ::testing::Values(WheelCase{"OneUp", {1}, false, {1}}, WheelCase{"OneDown", {-1}, false, {-1}},
                      WheelCase{"FlippedBySystem", {1, -2}, true, {-1, 2}},
                      WheelCase{"TwoAtOnce", {2.25f, 0.75f}, false, {2, 1}},
                      WheelCase{"HalvesAddUp", {0.5f, 0.5f, 0.5f}, false, {0, 1, 0}},
                      WheelCase{"ATouchpadsSmallSteps", {0.25f, 0.25f, 0.25f, 0.25f}, false, {0, 0, 0, 1}},
                      WheelCase{"BackAndForthIsNothing", {0.75f, -0.75f, 0.75f}, false, {0, 0, 0}},
                      WheelCase{"TheRestCarriesOver", {0.75f, 0.75f, -0.75f, -0.75f}, false, {0, 1, 0, -1}}),
    [](const auto& test) { return std::string(test.param.name); });

// A path on the host and the name to show for it. Both are byte strings, as a file name on the
// host need not be valid UTF-8.
struct TitleNameCase {
  const char* name;
  std::string host_path;
  std::string title_name;
};

void PrintTo(const TitleNameCase& title, std::ostream* out) { *out << title.name; }

class TitleName : public ::testing::TestWithParam<TitleNameCase> {};

TEST_P(TitleName, IsTheLastPartAsValidUtf8) {
  EXPECT_EQ(host::title_name(GetParam().host_path), GetParam().title_name);
}

// Every byte that is not part of a valid character becomes its own U+FFFD, the bytes EF BF BD. So
// the overlong C0 AF gives two of them, the surrogate ED A0 80 three, and F4 90 80 80, which lies
// above U+10FFFF, four. E2 82 at the end is a euro sign without its last byte and gives two. The
// literals with "b" are split because b is a hex digit and would otherwise be read as part of the
// escape before it.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleName,
    ::testing::Values(TitleNameCase{"APlainName", "card.mac", "card.mac"},
                      TitleNameCase{"TheFoldersGo", "/home/ann/pictures/card.mac", "card.mac"},
                      TitleNameCase{"Utf8Stays", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80.mac",
                                    "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80.mac"},
                      TitleNameCase{"ALatin1ByteIsReplaced", "caf\xe9.mac", "caf\xef\xbf\xbd.mac"},
                      TitleNameCase{"AnOverlongFormIsReplacedByteForByte",
                                    "a\xc0\xaf"
                                    "b",
                                    "a\xef\xbf\xbd\xef\xbf\xbd"
                                    "b"},
                      TitleNameCase{"ASurrogateIsReplaced", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      TitleNameCase{"ACutCharacterAtTheEnd", "card\xe2\x82", "card\xef\xbf\xbd\xef\xbf\xbd"},
                      TitleNameCase{"AboveTheLastCharacter", "\xf4\x90\x80\x80",
                                    "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
    [](const auto& test) { return std::string(test.param.name); });

// What the terminal has sent so far and what it means. No value in answers says that the replies
// are not complete and more must be read, which differs from a complete answer that grants nothing
// but symbols.
struct ReplyCase {
  const char* name;
  std::string replies;
  bool multiplexer;  // inside tmux or screen
  std::optional<host::TerminalAnswers> answers;
};

void PrintTo(const ReplyCase& test_case, std::ostream* out) { *out << test_case.name; }

class TerminalReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TerminalReplies, SayWhatTheTerminalCanDo) {
  EXPECT_EQ(host::parse_terminal_replies(pc::testing::bytes_of(GetParam().replies), GetParam().multiplexer),
            GetParam().answers);
}

using host::TerminalGraphics;
// The two commonest answers, without synchronized output and with the graphics size left at its
// default.
constexpr host::TerminalAnswers symbols{{TerminalGraphics::symbols, false}};
constexpr host::TerminalAnswers sixels{{TerminalGraphics::sixels, false}};
// The attributes reply, the one ending in c, closes the exchange: without it there is no answer
// yet, and what follows it is not counted. Its numbers are compared whole, so 4 means sixels and
// 40 does not. For mode 2026 the states 1 and 2 count as support, 0 and 4 do not. A size counts
// only from a reply that starts with 2;0, the sixel item and success. Inside a multiplexer sixels
// fall back to symbols and the size is dropped, while synchronized output stays.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalReplies,
    ::testing::Values(ReplyCase{"PlainTerminalHasSymbols", "\x1b[?1;2c", false, symbols},
                      ReplyCase{"AttributeFourIsSixels", "\x1b[?62;4;22c", false, sixels},
                      ReplyCase{"FourtyIsNotFour", "\x1b[?62;40c", false, symbols},
                      ReplyCase{"KittyAnswerBeforeAttributes", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", false,
                                host::TerminalAnswers{{TerminalGraphics::kitty}}},
                      ReplyCase{"KittyErrorIsNoKitty", "\x1b_Gi=31;ENOTSUP\x1b\\\x1b[?1;2c", false, symbols},
                      ReplyCase{"UnfinishedAttributesWait", "\x1b[?62;4", false, std::nullopt},
                      ReplyCase{"NoAnswerYet", "", false, std::nullopt},
                      ReplyCase{"SynchronizedOutputReset", "\x1b[?2026;2$y\x1b[?62;4c", false,
                                host::TerminalAnswers{{TerminalGraphics::sixels, true}}},
                      ReplyCase{"SynchronizedOutputSet", "\x1b[?2026;1$y\x1b[?1;2c", false,
                                host::TerminalAnswers{{TerminalGraphics::symbols, true}}},
                      ReplyCase{"SynchronizedOutputNotRecognised", "\x1b[?2026;0$y\x1b[?1;2c", false, symbols},
                      ReplyCase{"SynchronizedOutputPermanentlyResetIsNone", "\x1b[?2026;4$y\x1b[?1;2c", false, symbols},
                      ReplyCase{"ModeAnswerAloneIsNotTheEnd", "\x1b[?2026;2$y", false, std::nullopt},
                      ReplyCase{"SynchronizedOutputAfterAttributesIsTooLate", "\x1b[?1;2c\x1b[?2026;2$y", false,
                                symbols},
                      // xterm at 80x24 in 8x17 cells, and maximised.
                      ReplyCase{"XtermsGraphicsSize", "\x1b[?2026;2$y\x1b[?2;0;640;408S\x1b[?63;1;2;4;6;9;15;16;22;28c",
                                false, host::TerminalAnswers{{TerminalGraphics::sixels, true}, {640, 408}}},
                      ReplyCase{"XtermsGraphicsSizeMaximised", "\x1b[?2;0;1000;1000S\x1b[?63;4c", false,
                                host::TerminalAnswers{sixels.features, {1000, 1000}}},
                      ReplyCase{"AFailedSizeQueryGivesNone", "\x1b[?2;3;0S\x1b[?63;4c", false, sixels},
                      ReplyCase{"TheSizeOfAnotherGraphicsIsNotTheSixels", "\x1b[?1;0;256S\x1b[?63;4c", false, sixels},
                      ReplyCase{"GraphicsSizeAfterAttributesIsTooLate", "\x1b[?63;4c\x1b[?2;0;640;408S", false, sixels},
                      ReplyCase{"InsideTmuxSixelsAreSymbols", "\x1b[?62;4c", true, symbols},
                      ReplyCase{"InsideTmuxNoGraphicsSize", "\x1b[?2;0;640;408S\x1b[?62;4c", true, symbols},
                      ReplyCase{"InsideTmuxSynchronizedOutputStays", "\x1b[?2026;2$y\x1b[?62;4c", true,
                                host::TerminalAnswers{{TerminalGraphics::symbols, true}}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
