/*
 * Runs the frames display against temporary folders: screens go in through present, and the tests
 * then look at what lies on disk, decoding the PNG files back into frames to compare them with
 * what was sent. The directory is made when the display is created, so a bad path shows as an
 * exception from create, while a failure to write shows later, in error(). The directory tests
 * share one parameterized body for paths that work and paths that do not.
 */
#include "host/frames/frames_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/files/paths.h"
#include "tests/host/png_support.h"
#include "tests/support/process.h"

namespace {

// Flips every bit, so the result differs from the given frame in every byte and the two frames of
// a test cannot be mistaken for each other. The frame is taken by value, so the caller's own stays
// as it was.
pc::GraphicsFrame inverted(pc::GraphicsFrame frame) {
  for (auto& byte : frame) byte = static_cast<uint8_t>(~byte);
  return frame;
}

TEST(FramesDisplay, WritesEachGraphicsScreenAsTheNextNumberedPngAndSkipsTextScreens) {
  pc::testing::TempDir dir;
  const std::string frames = (dir.path() / "frames").string();  // made by the display
  const auto made = host::FramesDisplay::create(frames);
  auto& display = *made;
  const auto card = host::testing::test_card();
  const auto second = inverted(card);

  // Text screens come both before and between the graphics screens: if one of them took a number,
  // the two files would not be 0000 and 0001.
  display.present({pc::VideoMode::text_80x25, {}});
  display.present({pc::VideoMode::graphics_640x400, card});
  display.present({pc::VideoMode::text_80x25, {}});
  display.present({pc::VideoMode::graphics_640x400, second});

  EXPECT_TRUE(display.error().empty()) << display.error();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames)) names.push_back(entry.path().filename());
  // A directory iterator gives the entries in no fixed order, so they are sorted before the
  // comparison. Comparing the whole list also catches a file too many.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"0000.png", "0001.png"}));
  EXPECT_EQ(host::testing::read_png_frame(frames + "/0000.png"), card);
  EXPECT_EQ(host::testing::read_png_frame(frames + "/0001.png"), inverted(card));
}

// The numbers in the frames' and the screenshots' names: four digits at
// least, a longer number whole.
TEST(FourDigits, PadsWithZerosToFourDigitsAndKeepsLongerNumbersWhole) {
  // The cases sit on both sides of each change in length: 999 still gets one zero, 1000 none, and
  // 10000 must not be cut to four digits.
  const std::vector<std::pair<int, std::string>> cases{{0, "0000"},      {7, "0007"},       {42, "0042"},
                                                       {999, "0999"},    {1000, "1000"},    {9999, "9999"},
                                                       {10000, "10000"}, {123456, "123456"}};
  for (const auto& [number, digits] : cases) EXPECT_EQ(host::four_digits(number), digits) << number;
}

TEST(FramesDisplay, RefusesADirectoryItCannotMake) {
  pc::testing::TempDir dir;
  const auto blocker = dir.path() / "file";
  // The stream is a temporary, closed at the end of this statement, so the file is on disk before
  // the display tries to make a directory beneath it.
  std::ofstream(blocker) << "not a directory";
  try {
    host::FramesDisplay::create((blocker / "frames").string());
    // Reached only if create did not throw. ADD_FAILURE itself throws nothing, so it does not land
    // in the handler below.
    ADD_FAILURE() << "made";
  } catch (const std::runtime_error& failure) {
    // Position 0 means that the message begins with this text; the reason that follows it is left
    // open here and checked in the table of folders below.
    EXPECT_EQ(std::string(failure.what()).find("cannot make the frames directory " + (blocker / "frames").string()), 0u)
        << failure.what();
  }
}

// The directory and every missing folder on its way are made; one that is
// there is kept; a file on the way is named in the failure with its reason.
struct MakeCase {
  std::string name;
  std::string directory;  // under the test's folder
  std::string made;       // the folder the frames go to, under the test's folder
  std::string failure;    // the sentence after the directory's name; empty: made
};

class FramesDirectory : public ::testing::TestWithParam<MakeCase> {};

TEST_P(FramesDirectory, MakesTheFoldersOnItsWayOrSaysWhyNot) {
  const MakeCase& param = GetParam();
  pc::testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "there");
  std::ofstream(dir.path() / "file") << "not a directory";
  const std::string directory = (dir.path() / param.directory).string();
  // Serves both outcomes. A row that should fail leaves at create and has its whole message
  // compared in the handler; if create succeeds all the same, the non-empty failure text is
  // reported as "made". A row that should succeed but throws fails in the handler, as its expected
  // reason is empty.
  try {
    const auto display = host::FramesDisplay::create(directory);
    EXPECT_EQ(param.failure, "") << "made";
    display->present({pc::VideoMode::graphics_640x400, host::testing::test_card()});
    // Read through the plain folder name, not the path given to create: for "a/../b" the frame
    // must be in b/0000.png.
    EXPECT_EQ(host::testing::read_png_frame((dir.path() / param.made / "0000.png").string()),
              host::testing::test_card());
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(failure.what(), "cannot make the frames directory " + directory + ": " + param.failure);
  }
}

// The rows with an empty made are those that must fail, where no frame is ever looked for.
INSTANTIATE_TEST_SUITE_P(
    Folders, FramesDirectory,
    ::testing::Values(MakeCase{"Existing", "there", "there", ""}, MakeCase{"New", "new", "new", ""},
                      MakeCase{"ThreeDeep", "a/b/c", "a/b/c", ""},
                      MakeCase{"UnderExisting", "there/a/b", "there/a/b", ""},
                      MakeCase{"TrailingSlashes", "a/b//", "a/b", ""}, MakeCase{"DotSteps", "a/./b/.", "a/b", ""},
                      MakeCase{"UpSteps", "a/../b", "b", ""}, MakeCase{"DoubledSlashes", "a//b", "a/b", ""},
                      MakeCase{"FileItself", "file", "", "Not a directory"},
                      MakeCase{"FileOnTheWay", "file/a/b", "", "Not a directory"}),
    [](const auto& test) { return test.param.name; });

TEST(FramesDisplay, KeepsTheFirstFailureToWriteAndWritesNothingAfterIt) {
  pc::testing::TempDir dir;
  const auto display = host::FramesDisplay::create((dir.path() / "frames").string());
  // A directory of that name cannot be opened as a file for writing, so the first frame fails
  // whatever the user's rights are.
  std::filesystem::create_directory(dir.path() / "frames" / "0000.png");  // in the way of the first frame
  const pc::GraphicsFrame black{};
  display->present({pc::VideoMode::graphics_640x400, black});
  display->present({pc::VideoMode::graphics_640x400, black});
  EXPECT_NE(display->error().find("0000.png"), std::string::npos) << display->error();
  EXPECT_EQ(display->frames_written(), 0);
  // The second frame had nothing in its way under the next number, so its absence shows that the
  // display stopped after the first failure.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames" / "0001.png"));
}

}  // namespace
