#include "host/files/png_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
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

// The checksums against zlib's, over lengths about the edges of their steps
// (8, 16 and 64 bytes for the CRC, 16, 32 and 5,552 for Adler-32), whole and
// carried on in two pieces.
TEST(PngChecksums, AgreeWithZlibs) {
  std::mt19937 random(20);
  std::vector<uint8_t> bytes(3 * 5552 + 9);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  std::fill_n(bytes.begin(), 5552, uint8_t{0xFF});  // Adler-32's sums at their largest
  for (const std::size_t length : {0,  1,  7,   8,   9,   15,  31,   32,   33,   48,       63,          64,
                                   65, 80, 127, 128, 129, 200, 5551, 5552, 5553, 2 * 5552, 3 * 5552 + 9}) {
    const std::span<const uint8_t> run(bytes.data(), length);
    const uInt count = static_cast<uInt>(length);
    EXPECT_EQ(host::crc32(run), ::crc32(0, bytes.data(), count)) << length;
    EXPECT_EQ(host::adler32(run), ::adler32(1, bytes.data(), count)) << length;
    const std::size_t half = length / 2;
    EXPECT_EQ(host::crc32(run.subspan(half), host::crc32(run.first(half))), ::crc32(0, bytes.data(), count));
    EXPECT_EQ(host::adler32(run.subspan(half), host::adler32(run.first(half))), ::adler32(1, bytes.data(), count));
  }
}

// Adler-32 over copies of a line, against zlib's over every copy: lines
// about the modulus (65,521) and its step (5,552), as many copies as make
// the sums wrap, from the start value and from the largest sums.
TEST(PngChecksums, CarryOnOverRepeatedLinesAsOverTheirBytes) {
  std::mt19937 random(21);
  std::vector<uint8_t> bytes(70000);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 0},      {1, 1},    {1, 70000}, {81, 2},   {81, 399},
                                                       {81, 65521}, {5552, 3}, {65521, 2}, {70000, 3}};
  for (const auto& [length, times] : cases) {
    for (const uint32_t start : {1u, 65520u << 16 | 65520u}) {
      uLong expected = start;
      for (std::size_t i = 0; i < times; ++i) expected = ::adler32(expected, bytes.data(), static_cast<uInt>(length));
      const uint32_t line = host::adler32(std::span(bytes.data(), length));
      EXPECT_EQ(host::adler32_repeated(line, length, times, start), expected) << length << " x " << times;
    }
  }
}

// The picture as the PNG file quick_png makes, read back through libpng:
// whether every pixel is as the rows have it.
::testing::AssertionResult reads_back(const host::OneBitPicture& picture, const std::string& path) {
  const auto file = host::quick_png(picture);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const auto grey = host::testing::read_png_grey(path);
  if (!grey) return ::testing::AssertionFailure() << "libpng cannot read it";
  if (grey->width != int(picture.width) || grey->height != int(picture.height)) {
    return ::testing::AssertionFailure() << "read as " << grey->width << "x" << grey->height;
  }
  const std::size_t row_bytes = (picture.width + 7) / 8;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const bool set = (picture.rows[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
      if (grey->lit(int(x), int(y)) != set) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// Rows of random bytes, each row but the first a copy of the one above
// where repeats says so.
std::vector<uint8_t> rows_repeating(uint32_t width, const std::vector<bool>& repeats, unsigned seed) {
  const std::size_t row_bytes = (width + 7) / 8;
  std::vector<uint8_t> rows(row_bytes * repeats.size());
  std::mt19937 random(seed);
  for (std::size_t row = 0; row < repeats.size(); ++row) {
    for (std::size_t at = 0; at < row_bytes; ++at) {
      rows[row * row_bytes + at] = repeats[row] ? rows[(row - 1) * row_bytes + at] : static_cast<uint8_t>(random());
    }
  }
  return rows;
}

struct RepeatCase {
  const char* name;
  uint32_t width;
  std::vector<bool> repeats;  // per row: a copy of the row above
};

// Lines that repeat the one above are copies of it, in pieces of 3 to 258
// bytes from one line back; other lines are stored, 65,535 bytes a block.
TEST_F(PngWriter, WritesPicturesWhoseLinesRepeatAsTheyAre) {
  const std::vector<bool> one_line{false};
  const std::vector<bool> alternating{false, true, false, true, false, true};
  const std::vector<bool> repeated_at_the_end{false, false, true, true, true};
  const std::vector<bool> eight_alike{false, true, true, true, true, true, true, true};
  std::vector<bool> long_run(300, true);
  long_run[0] = long_run[150] = false;
  std::vector<bool> no_repeats(600, false);
  const RepeatCase cases[] = {
      {"a single pixel", 1, one_line},
      {"lines of two bytes, too short to copy", 8, alternating},
      {"lines of three bytes, the shortest copy", 9, alternating},
      {"lines of five bytes, the first distance with an extra bit", 32, long_run},
      {"a copy of 7 lines of 37 bytes: 256 and 3", 288, eight_alike},
      {"a copy of 4 lines of 65 bytes: 257 and 3", 512, {false, true, true, true, true}},
      {"a copy of 3 lines of 87 bytes: 258 and 3", 688, {false, true, true, true}},
      {"copies of thousands of bytes", 640, long_run},
      {"the screen, repeated at the end", 640, repeated_at_the_end},
      {"stored lines over 65,535 bytes", 1001, no_repeats},
      {"lines of 32,768 bytes, a copy from as far as deflate reaches", 32767 * 8, alternating},
      {"lines of 32,769 bytes, too far to copy", 32768 * 8, alternating},
      {"lines of 65,536 bytes, each in two stored blocks", 65535 * 8, {false, false, true}},
  };
  for (const auto& c : cases) {
    const auto rows = rows_repeating(c.width, c.repeats, c.width);
    EXPECT_TRUE(reads_back({c.width, static_cast<uint32_t>(c.repeats.size()), rows}, "lines.png")) << c.name;
  }
}

// A screen whose lines repeat the line above, 7 in every 8, takes a quarter
// of the bytes of its pixels (32,000) or less.
TEST(QuickPng, CopiesRepeatedLinesInPlaceOfStoringThem) {
  pc::GraphicsFrame frame{};  // bands of 8 alike lines, a pixel further right in each
  for (std::size_t row = 0; row < pc::screen_height; ++row) frame[row * pc::screen_row_bytes + row / 8] = 0x80;
  EXPECT_LT(host::quick_png({pc::screen_width, pc::screen_height, frame}).size(), 8000u);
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
