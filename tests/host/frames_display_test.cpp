#include "host/frames/frames_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/host/png_support.h"
#include "tests/support/process.h"

namespace {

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

  display.present({pc::VideoMode::text_80x25, {}});
  display.present({pc::VideoMode::graphics_640x400, card});
  display.present({pc::VideoMode::text_80x25, {}});
  display.present({pc::VideoMode::graphics_640x400, second});

  EXPECT_TRUE(display.error().empty()) << display.error();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"0000.png", "0001.png"}));
  EXPECT_EQ(host::testing::read_png_frame(frames + "/0000.png"), card);
  EXPECT_EQ(host::testing::read_png_frame(frames + "/0001.png"), inverted(card));
}

TEST(FramesDisplay, RefusesADirectoryItCannotMake) {
  pc::testing::TempDir dir;
  const auto blocker = dir.path() / "file";
  std::ofstream(blocker) << "not a directory";
  try {
    host::FramesDisplay::create((blocker / "frames").string());
    ADD_FAILURE() << "made";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()).find("cannot make the frames directory " + (blocker / "frames").string()), 0u)
        << failure.what();
  }
}

TEST(FramesDisplay, KeepsTheFirstFailureToWriteAndWritesNothingAfterIt) {
  pc::testing::TempDir dir;
  const auto display = host::FramesDisplay::create((dir.path() / "frames").string());
  std::filesystem::create_directory(dir.path() / "frames" / "0000.png");  // in the way of the first frame
  const pc::GraphicsFrame black{};
  display->present({pc::VideoMode::graphics_640x400, black});
  display->present({pc::VideoMode::graphics_640x400, black});
  EXPECT_NE(display->error().find("0000.png"), std::string::npos) << display->error();
  EXPECT_EQ(display->frames_written(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "frames" / "0001.png"));
}

}  // namespace
