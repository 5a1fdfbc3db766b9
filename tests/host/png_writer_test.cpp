#include "host/files/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/host/png_support.h"
#include "tests/support/process.h"

namespace {

using host::testing::read_png_frame;
using host::testing::test_card;

// Runs the test inside a fresh directory, as screenshots go to the current one.
class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  pc::testing::TempDir dir_;
  std::filesystem::path previous_;
};

using PngWriter = InTempDirectory;

TEST_F(PngWriter, WritesA640By400PictureThatReadsBackPixelForPixel) {
  ASSERT_NO_THROW(host::write_png("card.png", test_card()));
  const auto frame = read_png_frame("card.png");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, test_card());
}

TEST_F(PngWriter, WritesLitPixelsWhiteAsNetpbmSeesThem) {
  pc::testing::require_tool("pngtopnm");
  if (IsSkipped() || HasFatalFailure()) return;
  pc::GraphicsFrame frame{};
  frame[0] = 0x80;  // the top left pixel lit, all else unlit
  ASSERT_NO_THROW(host::write_png("dot.png", frame));
  const auto result = pc::testing::run_process({"sh", "-c", "pngtopnm -plain dot.png"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // A plain PBM: 1 is black. White (lit) is 0.
  std::istringstream plain(result.out);
  std::string magic;
  int width = 0, height = 0;
  plain >> magic >> width >> height;
  EXPECT_EQ(magic, "P1");
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  char first = 0, second = 0;
  plain >> first >> second;
  EXPECT_EQ(first, '0');
  EXPECT_EQ(second, '1');
}

// The old file is replaced under its name, not cut and rewritten in place:
// another name for it still holds the old bytes.
TEST_F(PngWriter, ReplacesAnExistingFileWithANewOne) {
  std::ofstream("card.png") << "the old frame";
  std::filesystem::create_hard_link("card.png", "old.png");
  ASSERT_NO_THROW(host::write_png("card.png", test_card()));
  EXPECT_EQ(read_png_frame("card.png"), test_card());
  std::ifstream old("old.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old frame");
}

TEST_F(PngWriter, ReportsAFileItCannotCreate) {
  try {
    host::write_png("no/such/dir/card.png", test_card());
    ADD_FAILURE() << "no failure reported";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("no/such/dir/card.png"), std::string::npos) << failure.what();
  }
}

using Screenshot = InTempDirectory;

TEST_F(Screenshot, TakesTheFirstUnusedNumberFromOne) {
  EXPECT_EQ(host::save_screenshot("vistel", test_card()), "vistel-screen-0001.png");
  EXPECT_EQ(host::save_screenshot("vistel", test_card()), "vistel-screen-0002.png");
  std::ofstream("vistel-screen-0003.png") << "someone else's";
  std::filesystem::remove("vistel-screen-0001.png");
  EXPECT_EQ(host::save_screenshot("vistel", test_card()), "vistel-screen-0001.png");
  EXPECT_EQ(host::save_screenshot("vistel", test_card()), "vistel-screen-0004.png");
  const auto frame = read_png_frame("vistel-screen-0004.png");
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(*frame, test_card());
}

}  // namespace
