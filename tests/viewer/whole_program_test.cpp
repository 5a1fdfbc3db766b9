// The built vistel as a user runs it, with the frames display and keys piped
// in, held against netpbm's reading of the same MacPaint files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "tests/support/process.h"
#include "viewer/vistel.h"

namespace vistel {
namespace {

namespace fs = std::filesystem;
using pc::testing::run_process;
using pc::testing::TempDir;

// A two-colour picture, one bit a pixel, rows of (width + 7) / 8 bytes, a set
// bit lit.
struct LitImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
};

// Reads a PBM (P4, set bit black) or PGM (P5, the upper half of the grey
// levels lit) image as netpbm writes it.
LitImage read_pnm(const std::string& pnm) {
  std::istringstream in(pnm);
  std::string magic;
  LitImage image;
  int maxval = 1;
  in >> magic >> image.width >> image.height;
  if (magic == "P5") in >> maxval;
  in.get();
  const std::string data(std::istreambuf_iterator<char>(in), {});
  const int row_bytes = (image.width + 7) / 8;
  image.bits.assign(static_cast<std::size_t>(row_bytes * image.height), 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      bool lit = false;
      if (magic == "P4") {
        lit = !(static_cast<uint8_t>(data.at(y * row_bytes + x / 8)) & (0x80 >> (x % 8)));
      } else {
        lit = static_cast<uint8_t>(data.at(y * image.width + x)) * 2 > maxval;
      }
      if (lit) image.bits[y * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return image;
}

// Runs a netpbm tool and reads the image it writes.
LitImage netpbm_image(const std::vector<std::string>& command) {
  const auto result = run_process(command);
  EXPECT_EQ(result.exit_code, 0) << command[0] << ": " << result.err;
  return read_pnm(result.out);
}

// What netpbm's macptopbm makes of a MacPaint file.
LitImage netpbm_picture(const fs::path& file) {
  const bool macbinary = file.filename().string().find("macbinary") != std::string::npos;
  std::vector<std::string> command = {"macptopbm"};
  if (macbinary) command.insert(command.end(), {"-extraskip", "128"});
  command.push_back(file.string());
  return netpbm_image(command);
}

// The screen for a window on the picture: its rows from window_offset / 72,
// the 64 columns on the right unlit.
LitImage expected_screen(const LitImage& picture, uint16_t window_offset) {
  LitImage screen{pc::screen_width, pc::screen_height,
                  std::vector<uint8_t>(pc::screen_row_bytes * pc::screen_height, 0)};
  const int first_row = window_offset / picture_row_bytes;
  for (int row = 0; row < pc::screen_height; ++row) {
    std::copy_n(picture.bits.begin() + (first_row + row) * picture_row_bytes, picture_row_bytes,
                screen.bits.begin() + row * pc::screen_row_bytes);
  }
  return screen;
}

struct VistelRun {
  pc::testing::ProcessResult result;
  std::vector<LitImage> frames;
};

// Runs vistel on a file, named as it is in its folder unless another name
// is given, with the keys on standard input, and collects the frames it
// presented, in order.
// The frames a run wrote in the folder, in order.
std::vector<LitImage> frames_in(const fs::path& folder) {
  std::vector<fs::path> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
  std::ranges::sort(names);
  std::vector<LitImage> frames;
  for (const auto& name : names) frames.push_back(netpbm_image({"pngtopnm", name.string()}));
  return frames;
}

VistelRun run_vistel(const fs::path& file, const std::string& keys, const std::string& given_name = "") {
  TempDir frames;
  VistelRun run;
  run.result = run_process({VISTEL_PATH, given_name.empty() ? file.filename().string() : given_name},
                           {keys, {"PC_DISPLAY=frames:" + frames.path().string()}, file.parent_path()});
  run.frames = frames_in(frames.path());
  return run;
}

::testing::AssertionResult same_image(const LitImage& shown, const LitImage& expected) {
  if (shown.width != expected.width || shown.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << shown.width << "x" << shown.height;
  }
  const int row_bytes = (shown.width + 7) / 8;
  for (int row = 0; row < shown.height; ++row) {
    if (!std::equal(shown.bits.begin() + row * row_bytes, shown.bits.begin() + (row + 1) * row_bytes,
                    expected.bits.begin() + row * row_bytes)) {
      return ::testing::AssertionFailure() << "screen row " << row << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<fs::path> corpus_pictures() {
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    if (entry.path().extension() == ".mac") pictures.push_back(entry.path());
  }
  std::ranges::sort(pictures);
  return pictures;
}

class CorpusTest : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusTest, FirstFrameIsTheTop400RowsAsNetpbmDecodesThem) {
  const VistelRun run = run_vistel(GetParam(), "q");
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_TRUE(same_image(run.frames[0], expected_screen(netpbm_picture(GetParam()), 0)));
}

INSTANTIATE_TEST_SUITE_P(Pictures, CorpusTest, ::testing::ValuesIn(corpus_pictures()), [](const auto& param_info) {
  std::string name = param_info.param.stem().string();
  std::ranges::replace(name, '-', '_');
  return name;
});

const fs::path test_card = fs::path(SAMPLES_DIR) / "test-card.mac";

TEST(WholeProgram, ScrollsTheTestCardWithEachKeyAndRingsForOthers) {
  // Down, Page Down, End, Up, Page Up, Home, x, then Esc.
  const VistelRun run = run_vistel(test_card, std::string("\0\x50\0\x51\0\x4F\0\x48\0\x49\0\x47x\x1B", 14));
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.result.out, std::string(reading_message) + "\a");
  const LitImage picture = netpbm_picture(test_card);
  const uint16_t offsets[] = {0, 144, 7344, 23040, 22896, 15696, 0, 0};
  ASSERT_EQ(run.frames.size(), std::size(offsets));
  for (std::size_t i = 0; i < std::size(offsets); ++i) {
    EXPECT_TRUE(same_image(run.frames[i], expected_screen(picture, offsets[i]))) << "frame " << i;
  }
}

// A Macintosh name, with blanks, at the end of a path of 300 characters and
// more: it reaches vistel as a drive letter and an alias, which open it.
TEST(WholeProgram, ShowsAPictureWhoseNameHasBlanksInAPathOfMoreThan300Characters) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(deep);
  fs::copy_file(test_card, deep / "IBOL Ref Card A");
  const std::string name = (deep / "IBOL Ref Card A").string();
  ASSERT_GE(name.size(), 300u);
  const VistelRun run = run_vistel(deep / "IBOL Ref Card A", "q", name);
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  EXPECT_EQ(run.result.out, reading_message);
  ASSERT_EQ(run.frames.size(), 1u);
  EXPECT_TRUE(same_image(run.frames[0], expected_screen(netpbm_picture(test_card), 0)));
}

// A picture from a pipe (bash's <(...)) is read whole when it is opened, so
// it shows as it does from its file; one larger than that memory takes is
// refused with one line naming the limit.
TEST(WholeProgram, ShowsAPictureFromAPipeAndRefusesOneTooLargeToHold) {
  TempDir frames;
  const auto shown = run_process({"bash", "-c", "exec \"$0\" <(cat \"$1\")", VISTEL_PATH, test_card.string()},
                                 {"q", {"PC_DISPLAY=frames:" + frames.path().string()}, {}});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, reading_message);
  const std::vector<LitImage> shown_frames = frames_in(frames.path());
  ASSERT_EQ(shown_frames.size(), 1u);
  EXPECT_TRUE(same_image(shown_frames[0], expected_screen(netpbm_picture(test_card), 0)));

  const auto refused = run_process({"bash", "-c", "exec \"$0\" <(head -c 5000000 /dev/zero)", VISTEL_PATH},
                                   {"q", {"PC_DISPLAY=none"}, {}});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(refused.err.starts_with("vistel: /dev/fd/")) << refused.err;
  EXPECT_TRUE(
      refused.err.ends_with(": more than 4 MiB, the most that is read into memory from a file that cannot "
                            "seek\nOpen failed on input file: Not enough memory\n"))
      << refused.err;
}

// Names a Macintosh picture keeps on Linux: a colon (the Mac's Q/A), a
// name beside its twin in another case (the one typed is shown, and the
// window title names it), and 60 characters or more.
TEST(WholeProgram, ShowsThePictureUnderTheNameTyped) {
  TempDir dir;
  const fs::path other = fs::path(CORPUS_DIR) / "gomac-plain.mac";
  fs::copy_file(other, dir.path() / "card.mac");
  for (const std::string& name :
       std::vector<std::string>{"Q:A", "CARD.mac", std::string(60, 'n') + ".mac", std::string(200, 'n')}) {
    SCOPED_TRACE(name);
    fs::copy_file(test_card, dir.path() / name);
    const VistelRun run = run_vistel(dir.path() / name, "q");
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    ASSERT_EQ(run.frames.size(), 1u);
    EXPECT_TRUE(same_image(run.frames[0], expected_screen(netpbm_picture(test_card), 0)));
  }
}

TEST(WholeProgram, PrintsTheHelpTextWithoutAFileName) {
  const auto result = run_process({VISTEL_PATH});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, help_text());
  EXPECT_EQ(result.err, "");
}

TEST(WholeProgram, ReportsAMissingFileAndExitsWith1) {
  TempDir empty;
  const auto result = run_process({VISTEL_PATH, "missing.mac"}, {"", {"PC_DISPLAY=none"}, empty.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Open failed on input file: No such file or directory\n");
}

}  // namespace
}  // namespace vistel
