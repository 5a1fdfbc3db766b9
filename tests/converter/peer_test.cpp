// Peers: pictures read by netpbm's macptopbm and made by its pbmtomacp. The
// PIC file, unpacked by the tests' own reader, must be macptopbm's picture
// inverted (and doubled at scale 1).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "converter/runtime/runtime.h"
#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"
#include "tests/support/process.h"
#include "tests/support/test_pc.h"

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::mac_height;
using testing::mac_picture_bytes;
using testing::mac_row_bytes;
using testing::mac_width;

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Runs a netpbm program; the test is skipped where netpbm is missing.
std::string netpbm(const std::vector<std::string>& argv, const Bytes& input = {}) {
  pc::testing::ProcessOptions options;
  options.input.assign(input.begin(), input.end());
  // A failing tool is recorded without stopping the test, and whatever it printed is still
  // returned to the caller.
  const pc::testing::ProcessResult result = pc::testing::run_process(argv, options);
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  return result.out;
}

// The raster of a raw PBM (P4) of 576 x 720: a set bit black.
Bytes pbm_raster(const std::string& pbm) {
  std::istringstream in(pbm);
  std::string magic;
  std::size_t width = 0, height = 0;
  in >> magic >> width >> height;
  // Reading the height stops right before the single whitespace byte that ends the header. Exactly
  // one byte is taken, because skipping more could swallow raster bytes that look like whitespace.
  // For "P4\n576 720\n" the raster then starts at offset 11.
  in.get();
  EXPECT_EQ(magic, "P4");
  EXPECT_EQ(width, mac_width);
  EXPECT_EQ(height, mac_height);
  return bytes_of(pbm.substr(static_cast<std::size_t>(in.tellg())));
}

// No inversion is needed, as a set bit is black in both the bitmap and a raw PBM. The bitmap must
// hold mac_picture_bytes to match the fixed size in the header.
std::string pbm_of(const Bytes& black_bitmap) {
  return "P4\n576 720\n" + std::string(black_bitmap.begin(), black_bitmap.end());
}

// Converts source at the scale in a fresh emulated PC; the PIC file's picture.
PicFile convert(const Bytes& source, const std::string& scale) {
  pc::testing::TestPc pc;
  pc.files.add_file("source.mac", source);
  // The program is given "out" and the picture is read back from out.pic.
  EXPECT_EQ(pc.run(korvan_program(), {scale, "source.mac", "out"}).exit_code, 0) << pc.output_text();
  PicResult result = read_pic(pc.files.contents("out.pic"));
  EXPECT_EQ(result.error, "");
  return result.pic;
}

// A set bit is black in the PBM but lit in the PIC picture, hence the inversion. Scale 1 is
// expected to be the same picture with rows of 144 bytes, each present twice; what names the
// picture in a failure message.
void expect_matches_macptopbm(const Bytes& source, const std::string& what) {
  const Bytes lit = testing::inverted(pbm_raster(netpbm({"macptopbm"}, source)));
  EXPECT_EQ(convert(source, "0").bitmap, lit) << what << " at scale 0";
  EXPECT_EQ(convert(source, "1").bitmap, testing::doubled(lit, mac_row_bytes)) << what << " at scale 1";
}

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"macptopbm", "pbmtomacp", "pbmtext"}) {
      pc::testing::require_tool(tool);
      // A skip or fatal failure raised inside require_tool only leaves that function, so it is
      // looked for here before the next tool is tried. GoogleTest then does not run the test body.
      if (IsSkipped() || HasFatalFailure()) return;
    }
  }
};

TEST_F(Peers, EveryCorpusPictureConvertsAsMacptopbmReadsIt) {
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KORVAN_CORPUS_DIR)) {
    if (entry.path().extension() != ".mac") continue;
    expect_matches_macptopbm(testing::read_host_file(entry.path()), entry.path().filename().string());
    ++pictures;
  }
  // Without this, a corpus directory holding no .mac files would pass with nothing compared.
  EXPECT_GT(pictures, 0);
}

TEST_F(Peers, CorpusPictureWithAndWithoutMacBinaryGiveTheSamePic) {
  const std::filesystem::path corpus(KORVAN_CORPUS_DIR);
  const Bytes wrapped = testing::read_host_file(corpus / "gomac-macbinary.mac");
  const Bytes bare = testing::read_host_file(corpus / "gomac-plain.mac");
  for (const std::string scale : {"0", "1"}) {
    // Comparing the packed blocks is stricter than comparing bitmaps, since different packings can
    // unpack to the same rows.
    EXPECT_EQ(convert(wrapped, scale).blocks, convert(bare, scale).blocks) << "scale " << scale;
  }
}

// Pictures that pbmtomacp makes from bitmaps of our own and from pbmtext.
struct MadePicture {
  std::string name;
  Bytes black_bitmap;
};

std::vector<MadePicture> made_pictures() {
  std::vector<MadePicture> pictures;
  // Asks black(x, y) for each pixel, row by row from the left, and sets the highest bit of a byte
  // for its leftmost pixel: x = 10 sets 0x20 in byte 1. The noise patterns draw one random number
  // per call, so they depend on this order.
  const auto pattern = [](auto black) {
    Bytes bitmap(mac_picture_bytes);
    for (std::size_t y = 0; y < mac_height; ++y) {
      for (std::size_t x = 0; x < mac_width; ++x) {
        if (black(x, y)) bitmap[y * mac_row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    return bitmap;
  };
  // Both noise pictures draw from this one generator in turn, so reordering them changes their
  // pixels. It is seeded anew on each call, which gives every test the same pictures.
  std::mt19937 random(576720);
  pictures.push_back({"all_white", Bytes(mac_picture_bytes, 0x00)});
  pictures.push_back({"all_black", Bytes(mac_picture_bytes, 0xFF)});
  pictures.push_back({"checkerboard", pattern([](std::size_t x, std::size_t y) { return (x + y) % 2 == 0; })});
  // Stripes of three do not line up with bytes: a row repeats E3 8E 38, so no two neighbouring
  // bytes are equal.
  pictures.push_back({"vertical_stripes_of_three", pattern([](std::size_t x, std::size_t) { return x / 3 % 2 == 0; })});
  pictures.push_back({"horizontal_stripes", pattern([](std::size_t, std::size_t y) { return y / 5 % 2 == 0; })});
  pictures.push_back({"diagonal_lines", pattern([](std::size_t x, std::size_t y) { return (x + 2 * y) % 11 < 2; })});
  pictures.push_back({"noise", pattern([&](std::size_t, std::size_t) { return random() % 2 == 0; })});
  pictures.push_back({"sparse_noise", pattern([&](std::size_t, std::size_t) { return random() % 50 == 0; })});
  return pictures;
}

TEST_F(Peers, PicturesMadeByPbmtomacpConvertAsMacptopbmReadsThem) {
  for (const MadePicture& picture : made_pictures()) {
    // The bitmap goes through pbmtomacp once, and that one file is read by both macptopbm and the
    // converter.
    const Bytes source = bytes_of(netpbm({"pbmtomacp"}, bytes_of(pbm_of(picture.black_bitmap))));
    // The picture itself, as a check on the peers.
    ASSERT_EQ(pbm_raster(netpbm({"macptopbm"}, source)), picture.black_bitmap) << picture.name;
    expect_matches_macptopbm(source, picture.name);
  }
}

TEST_F(Peers, TextSetByPbmtextConvertsAsMacptopbmReadsIt) {
  const Bytes text = bytes_of(netpbm({"pbmtext", "MacPaint to PIC, both scales: 0123456789"}));
  // The text image has whatever size pbmtext chooses; pbm_raster checks that the picture read back
  // is 576 x 720.
  expect_matches_macptopbm(bytes_of(netpbm({"pbmtomacp"}, text)), "pbmtext");
}

TEST_F(Peers, MacBinaryWrappedPbmtomacpPictureGivesTheSamePicAsTheBareFile) {
  for (const MadePicture& picture : made_pictures()) {
    const Bytes bare = bytes_of(netpbm({"pbmtomacp"}, bytes_of(pbm_of(picture.black_bitmap))));
    // The byte 0xA5 is above 127, so the name is not a printable one and the header has to be
    // recognised by its file type. The space after it also ends the hex escape.
    const Bytes wrapped = testing::wrap_macbinary("Made \xA5 picture", bare);
    EXPECT_EQ(convert(wrapped, "1").blocks, convert(bare, "1").blocks) << picture.name;
  }
}

}  // namespace
}  // namespace korvan
