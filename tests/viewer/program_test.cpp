// vistel as a DOS program on a test machine: command line, help text, the
// open failure, loading, and the key loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "pc/dos/errors.h"
#include "tests/support/test_pc.h"
#include "tests/viewer/loaded_vistel.h"
#include "tests/viewer/pictures.h"
#include "viewer/vistel.h"

namespace vistel {
namespace {

using pc::testing::TestPc;

// Spelled out here and not taken from help_text(), so that a change in the program's wording fails
// the test.
constexpr std::string_view expected_help =
    "\n\n\n\nvistel:  Displays MacPaint pictures on the AT&T PC6300 and AT&T PC6300 Plus\n"
    "         using the high-resolution (640x400) display mode.\n"
    "\nWritten by the vistel team for the emulated PC6300\nVersion 1.0\n"
    "\n\nUsage:  vistel file.ext\n"
    "\n\nKey Definitions:\n"
    "Home      Moves to top of picture\n"
    "Up Arrow  Moves up two pixel rows\n"
    "Page Up   Moves up 200 pixel rows\n"
    "Dn Arrow  Moves down two pixel rows\n"
    "Page Dn   Moves down 200 pixel rows\n"
    "End       Moves to bottom of picture\n"
    "Q or ESC  Quit and return to DOS\n\n\n\n";

// How many times the program called interrupt number with AH = function.
std::size_t calls(const std::vector<pc::BusEvent>& trace, uint8_t number, uint8_t function) {
  return static_cast<std::size_t>(std::ranges::count_if(trace, [&](const pc::BusEvent& event) {
    // Shifting value right by 8 leaves the AH half of AX, so a mode set is counted whichever mode
    // AL asks for.
    return event.kind == pc::BusEvent::Kind::interrupt && event.number == number && event.value >> 8 == function;
  }));
}

constexpr uint8_t video_bios = 0x10;
constexpr uint8_t set_video_mode = 0x00;

TEST(Help, PrintsTheTwelveItemsAndLeavesTheDisplayAloneWithoutAWord) {
  TestPc pc;
  std::vector<pc::BusEvent> trace;
  // The trace has to be attached before the run, because the count below is taken from what the
  // run adds to it.
  pc.machine.trace = &trace;
  const auto result = pc.run(vistel_program(), {});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(pc.output_text(), expected_help);
  EXPECT_EQ(pc.error_text(), "");
  // A BIOS mode set clears the screen, which would wipe what the user had there before asking for
  // help.
  EXPECT_EQ(calls(trace, video_bios, set_video_mode), 0u);
  EXPECT_EQ(help_text(), expected_help);
}

// ---- the command tail ----

struct TailCase {
  // Becomes part of the test's name through CaseName, so it must be unique in its suite and hold
  // only letters, digits and underscores.
  const char* name;
  std::string tail;
  std::vector<std::string> words;
};

class CommandTailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTailTest, SplitsAtBlanksAndTabsOutsideQuotes) {
  const std::string& tail = GetParam().tail;
  // One byte more than the tail is enough: each word needs a closing zero, and each word but the
  // last has a separator in the tail to make room for it. The 0xEE fill keeps a forgotten zero
  // from being there by chance.
  std::vector<uint8_t> area(tail.size() + 1, 0xEE);
  const int count = split_command_tail(pc::testing::bytes_of(tail), area);
  std::vector<std::string> words;
  // Words lie end to end, each closed by a zero. Adding the word's size reaches its zero and the
  // loop's ++at steps over it, so a, b and c are found at 0, 2 and 4, and an empty word still
  // moves on by one byte.
  for (std::size_t at = 0; words.size() < static_cast<std::size_t>(count); ++at) {
    const std::string word(reinterpret_cast<const char*>(area.data() + at));
    words.push_back(word);
    at += word.size();
  }
  EXPECT_EQ(words, GetParam().words);
}

// Quotes protect blanks without ending a word, so a"b c"d gives the single word ab cd. An empty
// pair still counts as a word, and an unclosed quote runs to the end of the tail.
INSTANTIATE_TEST_SUITE_P(Cases, CommandTailTest,
                         ::testing::Values(TailCase{"empty", "", {}}, TailCase{"blanks_only", " \t ", {}},
                                           TailCase{"one_word", " PIC.MAC", {"PIC.MAC"}},
                                           TailCase{"blanks_and_tabs", " a \t b\tc ", {"a", "b", "c"}},
                                           TailCase{"quoted_blank", " \"my pic.mac\" x", {"my pic.mac", "x"}},
                                           TailCase{"quotes_inside_a_word", " a\"b c\"d", {"ab cd"}},
                                           TailCase{"empty_quotes", " \"\" x", {"", "x"}},
                                           TailCase{"unclosed_quote", " \"a b", {"a b"}}),
                         testing::CaseName{});

// ---- the open failure ----

struct OpenFailureCase {
  const char* name;
  int host_errno;  // 0: the file is simply not there
  std::string dos_name;
  std::string reason;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, ReportsTheReasonOnStandardErrorAndExitsWith1) {
  TestPc pc;
  // The file exists, so the cases that name PIC.MAC fail only through the injected error. The two
  // cases with error 0 fail because their names are not on the machine.
  pc.files.add_file("PIC.MAC", std::vector<uint8_t>(1000));
  pc.files.faults.open_error = GetParam().host_errno;
  std::vector<pc::BusEvent> trace;
  pc.machine.trace = &trace;
  const auto result = pc.run(vistel_program(), {GetParam().dos_name});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(pc.error_text(), "Open failed on input file: " + GetParam().reason + "\n");
  // The reading message belongs after a successful open, so standard output has to stay empty
  // here.
  EXPECT_EQ(pc.output_text(), "");
  EXPECT_EQ(calls(trace, video_bios, set_video_mode), 0u);
}

// A host error is seen through the DOS error it turns into, so the text can differ from the host's
// own: EIO and EBUSY both read as Permission denied, and ENOTDIR reads as a missing file.
INSTANTIATE_TEST_SUITE_P(
    HostErrors, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"missing_file", 0, "NOPE.MAC", "No such file or directory"},
                      OpenFailureCase{"missing_directory", 0, "NODIR\\PIC.MAC", "No such file or directory"},
                      OpenFailureCase{"path_not_a_directory", ENOTDIR, "PIC.MAC", "No such file or directory"},
                      OpenFailureCase{"access_refused", EACCES, "PIC.MAC", "Permission denied"},
                      OpenFailureCase{"no_handle_free", EMFILE, "PIC.MAC", "Too many open files"},
                      OpenFailureCase{"sharing_violation", EBUSY, "PIC.MAC", "Permission denied"},
                      OpenFailureCase{"general_failure", EIO, "PIC.MAC", "Permission denied"},
                      OpenFailureCase{"bad_handle", EBADF, "PIC.MAC", "Bad file number"},
                      OpenFailureCase{"no_memory", ENOMEM, "PIC.MAC", "Not enough memory"},
                      OpenFailureCase{"invalid_function", EINVAL, "PIC.MAC", "Invalid argument"}),
    testing::CaseName{});

TEST(OpenFailure, ReportsTooManyOpenFilesWhenEveryHandleIsTaken) {
  TestPc pc;
  pc.files.add_file("PIC.MAC", std::vector<uint8_t>(1000));
  // DOS keeps handles 0 to 4 for its standard devices, so occupying the others leaves none for the
  // open, although PIC.MAC exists. This reaches the error through the handle table, where the
  // EMFILE case above gets it from the host.
  for (int handle = 5; handle < pc::DosState::handle_count; ++handle) pc.machine.dos.handles[handle].file = &pc.input;
  const auto result = pc.run(vistel_program(), {"PIC.MAC"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(pc.error_text(), "Open failed on input file: Too many open files\n");
}

// Calls error_text directly, without a machine, which also covers errors that the open cases above
// do not name, such as write_protect and mcb_destroyed.
TEST(OpenFailure, NamesTheCLibraryTextForEveryDosError) {
  using pc::DosError;
  const std::pair<DosError, std::string_view> cases[] = {
      {DosError::invalid_function, "Invalid argument"},        {DosError::file_not_found, "No such file or directory"},
      {DosError::path_not_found, "No such file or directory"}, {DosError::too_many_open_files, "Too many open files"},
      {DosError::access_denied, "Permission denied"},          {DosError::invalid_handle, "Bad file number"},
      {DosError::mcb_destroyed, "Not enough memory"},          {DosError::insufficient_memory, "Not enough memory"},
      {DosError::invalid_block, "Not enough memory"},          {DosError::invalid_access, "Permission denied"},
      {DosError::invalid_drive, "No such file or directory"},  {DosError::write_protect, "Permission denied"},
      {DosError::general_failure, "Permission denied"},        {DosError::sharing_violation, "Permission denied"},
      {static_cast<DosError>(80), "Invalid argument"},  // file exists: not an open's error
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error_text(static_cast<uint16_t>(error)), text) << "DOS error " << static_cast<int>(error);
  }
}

// ---- loading and viewing ----

const std::string reading = "\nReading data for picture...\n";

// A machine holding the picture as PIC.MAC.
struct Viewing {
  // The whole key script is queued before the program starts. A key that DOS delivers as two bytes
  // is written as a zero followed by its scan code.
  explicit Viewing(const std::vector<uint8_t>& file, const std::string& keys) {
    pc.files.add_file("PIC.MAC", file);
    pc.keyboard.type(keys);
  }
  pc::RunResult run(const std::vector<std::string>& words = {"PIC.MAC"}) { return pc.run(vistel_program(), words); }
  // at() throws for a frame that was never shown, so a run that stops early fails its test and
  // does not read past the list.
  const pc::GraphicsFrame& frame(std::size_t index) const { return pc.display.shown.at(index).frame; }
  TestPc pc;
};

TEST(Viewing, ShowsTheTopOfThePictureThenScrollsWithEachKey) {
  const testing::Bitmap lit = testing::numbered_rows();
  // Down, Page Down, End, Up, Page Up, Home, then q.
  Viewing viewing(testing::macpaint_file(lit, false), std::string("\0\x50\0\x51\0\x4F\0\x48\0\x49\0\x47q", 13));
  const auto result = viewing.run();
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(viewing.pc.output_text(), reading);
  // Byte offsets of the window, starting before any key: Down adds 144 (two rows of 72), Page Down
  // adds 7,200 to give 7,344, End jumps to 23,040, Up and Page Up take 144 and 7,200 off again,
  // and Home returns to 0.
  const uint16_t offsets[] = {0, 144, 7344, 23040, 22896, 15696, 0};
  // One frame is shown for each of the seven keys awaited, and the extra entry is the return to
  // text mode on quitting.
  ASSERT_EQ(viewing.pc.display.shown.size(), std::size(offsets) + 1);
  for (std::size_t i = 0; i < std::size(offsets); ++i) {
    EXPECT_EQ(viewing.pc.display.shown[i].mode, pc::VideoMode::graphics_640x400);
    EXPECT_EQ(viewing.frame(i), testing::expected_frame(lit, offsets[i])) << "frame " << i;
  }
  EXPECT_EQ(viewing.pc.display.shown.back().mode, pc::VideoMode::text_80x25);
}

TEST(Viewing, ShowsAPictureWithAndWithoutAMacBinaryHeaderAlike) {
  const testing::Bitmap lit = testing::numbered_rows();
  // With the extra header the packed rows begin at byte 640 instead of 512. Taking the wrong start
  // would decode header bytes as picture data and shift everything after them.
  for (const bool with_macbinary : {false, true}) {
    Viewing viewing(testing::macpaint_file(lit, with_macbinary), "q");
    viewing.run();
    EXPECT_EQ(viewing.frame(0), testing::expected_frame(lit, 0)) << "MacBinary " << with_macbinary;
  }
}

TEST(Viewing, RingsTheBellAndKeepsTheFrameForKeysThatNeitherScrollNorQuit) {
  const testing::Bitmap lit = testing::numbered_rows();
  // Down, then F1, Enter, x, Left Arrow, then Esc.
  Viewing viewing(testing::macpaint_file(lit, false), std::string("\0\x50\0\x3B\rx\0\x4B\x1B", 9));
  EXPECT_EQ(viewing.run().exit_code, 0);
  EXPECT_EQ(viewing.pc.output_text(), reading + "\a\a\a\a");
  // Six keys give six graphics frames, plus the text screen at the end. Frame 0 is the top of the
  // picture, and frames 1 to 5 all stand at offset 144, because the four keys after Down only ring
  // the bell.
  ASSERT_EQ(viewing.pc.display.shown.size(), 7u);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(viewing.frame(i), testing::expected_frame(lit, 144)) << i;
}

TEST(Viewing, QuitsWithQqOrEscButTakes0Then81AsPageDown) {
  const testing::Bitmap lit = testing::numbered_rows();
  for (const std::string quit : {"Q", "q", "\x1B"}) {
    // The extra key behind the quit key must still be unread afterwards, which shows that the
    // program stopped at the quit key itself.
    Viewing viewing(testing::macpaint_file(lit, false), quit + "\x01");
    EXPECT_EQ(viewing.run().exit_code, 0);
    EXPECT_EQ(viewing.pc.keyboard.keys_left(), 1u) << "quit key " << int{quit[0]};
    EXPECT_EQ(viewing.pc.machine.video_mode, pc::VideoMode::text_80x25);
  }
  // Q is byte 81 (0x51), which is also the scan code of Page Down. After a zero it has to be taken
  // as the scan code, so the window moves to 7,200 and only the final q quits. The length 3 is
  // given because a plain C string would end at the leading zero.
  Viewing viewing(testing::macpaint_file(lit, false), std::string("\0Qq", 3));
  viewing.run();
  EXPECT_EQ(viewing.frame(1), testing::expected_frame(lit, 7200));
}

// Keys from a script; before each key it scribbles over all display memory,
// so the next screen shows what the program wrote after that key.
class ScribblingKeyboard final : public pc::Keyboard {
 public:
  static constexpr uint8_t scribble = 0xA5;
  explicit ScribblingKeyboard(std::string_view keys) { script_.type(keys); }
  pc::KeyEvent read_key() override {
    // The screen awaiting this key has already been shown, so the scribble can turn up only in the
    // next one. Whatever the program does not redraw after the key then appears as 0xA5.
    std::ranges::fill(machine->memory.bytes(pc::display_segment, 0, pc::display_memory_bytes), scribble);
    return script_.read_key();
  }
  // Not owned. The machine is built with a reference to this keyboard, so the pointer can be set
  // only afterwards, and it must be set before the first read_key.
  pc::Machine* machine = nullptr;

 private:
  pc::testing::ScriptedKeyboard script_;
};

// The screen after a redraw at window_offset over scribbled display memory:
// the picture in each row's first 72 bytes, the scribble left in the rest.
pc::GraphicsFrame redrawn_over_scribble(const testing::Bitmap& lit, uint16_t window_offset) {
  pc::GraphicsFrame frame = testing::expected_frame(lit, window_offset);
  for (int row = 0; row < pc::screen_height; ++row) {
    // A screen row has 80 bytes and the picture fills 72, so the last 8 keep the scribble.
    // Expecting zeros there would demand that a redraw clear the strip.
    std::fill_n(frame.begin() + row * pc::screen_row_bytes + picture_row_bytes,
                pc::screen_row_bytes - picture_row_bytes, ScribblingKeyboard::scribble);
  }
  return frame;
}

TEST(Viewing, RedrawsAllRowsAfterEveryScrollKeyEvenWhenTheWindowStays) {
  const testing::Bitmap lit = testing::numbered_rows();
  // Up and Home at the top, End, Down at the bottom, F1, then q.
  ScribblingKeyboard keyboard(std::string("\0\x48\0\x47\0\x4F\0\x50\0\x3Bq", 11));
  TestPc pc;
  pc.files.add_file("PIC.MAC", testing::macpaint_file(lit, false));
  // A second machine is built because the one inside TestPc has its own keyboard. It shares the
  // files, streams and display of pc, so the frames still arrive in pc.display.
  pc::Machine machine({}, {pc.files, pc.input, pc.output, pc.error, pc.display, keyboard});
  keyboard.machine = &machine;
  const std::vector<std::string> words = {"PIC.MAC"};
  EXPECT_EQ(pc::run_program(machine, vistel_program(), words).exit_code, 0);

  // In order: the first screen, Up and Home at the top, End, Down at the bottom, and F1. Up, Home
  // and Down leave the offset unchanged but must still redraw. F1 draws nothing, so its screen is
  // scribble throughout.
  const pc::GraphicsFrame expected[] = {testing::expected_frame(lit, 0),
                                        redrawn_over_scribble(lit, 0),
                                        redrawn_over_scribble(lit, 0),
                                        redrawn_over_scribble(lit, 23040),
                                        redrawn_over_scribble(lit, 23040),
                                        [] {
                                          pc::GraphicsFrame untouched;
                                          untouched.fill(ScribblingKeyboard::scribble);
                                          return untouched;
                                        }()};
  ASSERT_EQ(pc.display.shown.size(), std::size(expected) + 1);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(pc.display.shown[i].frame, expected[i]) << "frame " << i;
  }
}

TEST(Viewing, IgnoresWordsAfterTheFileNameAndTakesAQuotedNameWhole) {
  const testing::Bitmap lit = testing::numbered_rows();
  Viewing extra(testing::macpaint_file(lit, false), "q");
  extra.run({"PIC.MAC", "more", "words"});
  EXPECT_EQ(extra.frame(0), testing::expected_frame(lit, 0));

  // PIC.MAC is empty on this machine, so the right frame can come only from the name with the
  // blank. Were the name split there, the open would look for a file called my and report an
  // error.
  Viewing quoted({}, "q");
  quoted.pc.files.add_file("my pic.mac", testing::macpaint_file(lit, false));
  quoted.run({"my pic.mac"});
  EXPECT_EQ(quoted.pc.error_text(), "");
  EXPECT_EQ(quoted.frame(0), testing::expected_frame(lit, 0));
}

TEST(Viewing, StaysInGraphicsModeWhenTheKeysEndInCtrlBreak) {
  // With no keys queued the program ends while waiting for its first one, so it never gets to the
  // step that restores text mode.
  Viewing viewing(testing::macpaint_file(testing::numbered_rows(), false), "");
  viewing.run();
  EXPECT_EQ(viewing.pc.machine.video_mode, pc::VideoMode::graphics_640x400);
}

TEST(Loading, ReadsTheFileWithOneRequestOf64400Bytes) {
  Viewing viewing(testing::macpaint_file(testing::numbered_rows(), true), "q");
  std::vector<pc::BusEvent> trace;
  viewing.pc.machine.trace = &trace;
  viewing.run();
  // Interrupt 0x21 with AH = 0x3F is the DOS read from a file handle. The file here has 52,885
  // bytes (128 + 512 + 405 packed chunks of 129), so one request can take it whole.
  EXPECT_EQ(calls(trace, 0x21, 0x3F), 1u);
}

TEST(Loading, ShowsAnAllUnlitPictureWhenTheReadFails) {
  Viewing viewing(testing::macpaint_file(testing::numbered_rows(), false), "q");
  // Only the read fails. The open succeeds, so the reading message still appears and the viewer
  // goes on to show a picture area that holds only zeros.
  viewing.pc.files.faults.read_error = EIO;
  viewing.run();
  EXPECT_EQ(viewing.pc.output_text(), reading);
  EXPECT_EQ(viewing.frame(0), pc::GraphicsFrame{});
}

// Bytes after the first 64,400 would light the end of the picture area if
// they were read.
TEST(Loading, DecodesOnlyTheFirst64400BytesOfALongerFile) {
  std::vector<uint8_t> file(macpaint_header_bytes);
  while (file.size() < read_buffer_bytes) file.insert(file.end(), {0xFF, 0xFF});  // 2 unlit bytes each
  file.resize(read_buffer_bytes);
  file.insert(file.end(), 10000, 0x80);  // 129 lit bytes each, if decoded

  testing::LoadedVistel loaded(file);
  // Loading is called by itself on a file already opened, with no key loop. The check then looks
  // at the picture area in memory, since a shown frame would cover only 400 of the 720 rows.
  load_picture(loaded.pc.machine, loaded.start.data_segment, loaded.handle);
  const auto picture = loaded.picture_area();
  EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace vistel
