// The host's choices: PC_DISPLAY, how the screen fits a window, what the
// terminal's graphics probe answers mean.
#include <gtest/gtest.h>

#include <string>

#include "host/display_choice.h"
#include "host/terminal_probe.h"
#include "host/window_display.h"
#include "tests/support/test_pc.h"

namespace {

struct ChoiceCase {
  const char* name;
  const char* text;
  bool valid;
  host::DisplayKind kind;
  const char* directory;
};

void PrintTo(const ChoiceCase& test_case, std::ostream* out) { *out << test_case.name; }

class DisplayChoiceParses : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DisplayChoiceParses, TheValueOfPcDisplay) {
  const auto& param = GetParam();
  std::string message;
  const auto choice = host::parse_display_choice(param.text, message);
  ASSERT_EQ(choice.has_value(), param.valid) << message;
  if (!param.valid) {
    EXPECT_EQ(message,
              std::string("PC_DISPLAY must be auto, window, terminal, frames:DIR or none, not \"") + param.text + "\"");
    return;
  }
  EXPECT_EQ(choice->kind, param.kind);
  EXPECT_EQ(choice->frames_directory, param.directory);
}

using host::DisplayKind;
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

struct FitCase {
  int window_width, window_height;
  SDL_Rect expected;
};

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
    EXPECT_EQ((std::array{got.x, got.y, got.w, got.h}),
              (std::array{c.expected.x, c.expected.y, c.expected.w, c.expected.h}))
        << c.window_width << "x" << c.window_height;
  }
}

TEST(WindowFit, FirstWindowTakesTheLargestFactorThatFitsTheDesktopWithItsTitleBar) {
  EXPECT_EQ(host::initial_scale(1920, 1080), 2);  // three would need 1200 rows
  EXPECT_EQ(host::initial_scale(2560, 1440), 3);
  EXPECT_EQ(host::initial_scale(800, 600), 1);
  EXPECT_EQ(host::initial_scale(320, 200), 1);  // never below one
}

struct ReplyCase {
  const char* name;
  std::string replies;
  bool multiplexer;  // inside tmux or screen
  std::optional<host::TerminalFeatures> features;
};

void PrintTo(const ReplyCase& test_case, std::ostream* out) { *out << test_case.name; }

class TerminalReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TerminalReplies, SayWhatTheTerminalCanDo) {
  EXPECT_EQ(host::parse_terminal_replies(pc::testing::bytes_of(GetParam().replies), GetParam().multiplexer),
            GetParam().features);
}

using host::TerminalGraphics;
constexpr host::TerminalFeatures symbols{TerminalGraphics::symbols, false};
INSTANTIATE_TEST_SUITE_P(
    Table, TerminalReplies,
    ::testing::Values(
        ReplyCase{"PlainTerminalHasSymbols", "\x1b[?1;2c", false, symbols},
        ReplyCase{"AttributeFourIsSixels", "\x1b[?62;4;22c", false, host::TerminalFeatures{TerminalGraphics::sixels}},
        ReplyCase{"FourtyIsNotFour", "\x1b[?62;40c", false, symbols},
        ReplyCase{"KittyAnswerBeforeAttributes", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c", false,
                  host::TerminalFeatures{TerminalGraphics::kitty}},
        ReplyCase{"KittyErrorIsNoKitty", "\x1b_Gi=31;ENOTSUP\x1b\\\x1b[?1;2c", false, symbols},
        ReplyCase{"UnfinishedAttributesWait", "\x1b[?62;4", false, std::nullopt},
        ReplyCase{"NoAnswerYet", "", false, std::nullopt},
        ReplyCase{"SynchronizedOutputReset", "\x1b[?2026;2$y\x1b[?62;4c", false,
                  host::TerminalFeatures{TerminalGraphics::sixels, true}},
        ReplyCase{"SynchronizedOutputSet", "\x1b[?2026;1$y\x1b[?1;2c", false,
                  host::TerminalFeatures{TerminalGraphics::symbols, true}},
        ReplyCase{"SynchronizedOutputNotRecognised", "\x1b[?2026;0$y\x1b[?1;2c", false, symbols},
        ReplyCase{"SynchronizedOutputPermanentlyResetIsNone", "\x1b[?2026;4$y\x1b[?1;2c", false, symbols},
        ReplyCase{"ModeAnswerAloneIsNotTheEnd", "\x1b[?2026;2$y", false, std::nullopt},
        ReplyCase{"SynchronizedOutputAfterAttributesIsTooLate", "\x1b[?1;2c\x1b[?2026;2$y", false, symbols},
        ReplyCase{"InsideTmuxSixelsAreSymbols", "\x1b[?62;4c", true, symbols},
        ReplyCase{"InsideTmuxSynchronizedOutputStays", "\x1b[?2026;2$y\x1b[?62;4c", true,
                  host::TerminalFeatures{TerminalGraphics::symbols, true}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
