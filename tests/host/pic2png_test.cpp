// pic2png as a user runs it: every corpus picture converted by korvan at
// both scales comes out as netpbm's macptopbm reads the source (read back by
// netpbm's pngtopnm), and every file it cannot take is refused with one line
// naming it, leaving an existing PNG file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using pc::testing::run_process;

const std::string bin = PROGRAMS_DIR;

Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

void write_whole(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The raster of a raw PBM (P4): a set bit black.
struct Pbm {
  std::size_t width = 0;
  std::size_t height = 0;
  Bytes raster;
};

Pbm pbm_of(const std::string& pbm) {
  std::istringstream in(pbm);
  std::string magic;
  Pbm out;
  in >> magic >> out.width >> out.height;
  in.get();
  EXPECT_EQ(magic, "P4");
  if (magic != "P4") return {};
  out.raster = bytes_of(pbm.substr(static_cast<std::size_t>(in.tellg())));
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A MacBinary header names the document's type at offset 65.
bool has_macbinary_header(const Bytes& file) {
  return file.size() > 128 && file[0] == 0 && std::string(file.begin() + 65, file.begin() + 69) == "PNTG";
}

class Pic2png : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(bin + "/pic2png") || !fs::exists(bin + "/korvan")) GTEST_SKIP() << "pic2png or korvan not built";
  }

  pc::testing::ProcessResult run(const std::vector<std::string>& argv) {
    return run_process(argv, {"", {}, dir.path()});
  }

  // A PIC file korvan makes from the test card at this scale, in the directory.
  Bytes converted_card(const std::string& scale) {
    fs::copy_file(SAMPLE_PICTURE, dir.path() / "card.mac", fs::copy_options::overwrite_existing);
    EXPECT_EQ(run({bin + "/korvan", scale, "card.mac", "card"}).exit_code, 0);
    return korvan::testing::read_host_file(dir.path() / "card.pic");
  }

  pc::testing::TempDir dir;
};

TEST_F(Pic2png, EveryCorpusPictureAtBothScalesLooksAsMacptopbmReadsTheSource) {
  if (run({"sh", "-c", "command -v macptopbm pngtopnm"}).exit_code != 0) GTEST_SKIP() << "netpbm is not installed";
  int pictures = 0;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    if (entry.path().extension() != ".mac") continue;
    const std::string name = entry.path().filename().string();
    fs::copy_file(entry.path(), dir.path() / "source.mac", fs::copy_options::overwrite_existing);
    std::vector<std::string> macptopbm{"macptopbm"};
    if (has_macbinary_header(korvan::testing::read_host_file(entry.path()))) {
      macptopbm.insert(macptopbm.end(), {"-extraskip", "128"});
    }
    macptopbm.push_back("source.mac");
    const Pbm source = pbm_of(run(macptopbm).out);
    ASSERT_EQ(source.raster.size(), korvan::testing::mac_picture_bytes) << name;
    for (const std::string scale : {"0", "1"}) {
      ASSERT_EQ(run({bin + "/korvan", scale, "source.mac", "out"}).exit_code, 0) << name;
      const auto converted = run({bin + "/pic2png", "out.pic", "out.png"});
      ASSERT_EQ(converted.exit_code, 0) << name << ": " << converted.err;
      EXPECT_EQ(converted.out + converted.err, "") << name;
      const Pbm shown = pbm_of(run({"pngtopnm", "out.png"}).out);
      const bool doubled = scale == "1";
      EXPECT_EQ(shown.width, doubled ? 1152u : 576u) << name;
      EXPECT_EQ(shown.height, doubled ? 1440u : 720u) << name;
      EXPECT_EQ(shown.raster,
                doubled ? korvan::testing::doubled(source.raster, korvan::testing::mac_row_bytes) : source.raster)
          << name << " at scale " << scale;
    }
    ++pictures;
  }
  EXPECT_GT(pictures, 0);
}

TEST_F(Pic2png, ReplacesAnExistingPngOnlyWithTheWholePicture) {
  converted_card("0");
  write_whole(dir.path() / "card.png", bytes_of("OLD"));
  const auto result = run({bin + "/pic2png", "card.pic", "card.png"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const Bytes png = korvan::testing::read_host_file(dir.path() / "card.png");
  EXPECT_EQ(std::string(png.begin(), png.begin() + 4), "\x89PNG");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"card.mac", "card.pic", "card.png"}));
}

// A file pic2png cannot take, made in the directory; the words after
// pic2png; the one line on standard error.
struct RefusalCase {
  const char* name;
  std::function<void(const fs::path& dir, const Bytes& card)> make;
  std::vector<std::string> words;
  std::string error;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

// The test card's PIC file cut after this many blocks and three bytes more.
Bytes cut_after_blocks(const Bytes& card, std::size_t blocks) {
  const korvan::PicResult pic = korvan::read_pic(card);
  std::size_t length = 19 + 3;
  for (std::size_t b = 0; b < blocks; ++b) length += pic.pic.blocks[b].size();
  return Bytes(card.begin(), card.begin() + static_cast<std::ptrdiff_t>(length));
}

// An all-white PIC file whose first block's run is one byte too long.
Bytes overflowing() {
  Bytes all_white{0x34, 0x12, 0x40, 0x02, 0xD0, 0x02, 0, 0, 0, 0, 1, 0xFF, 0x45, 0, 0, 0, 0, 0xD0, 0x02};
  for (int row = 0; row < 720; ++row)
    all_white.insert(all_white.end(), {0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0xFF});
  all_white[19 + 6] = 0x49;
  return all_white;
}

class Pic2pngRefuses : public Pic2png, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Pic2pngRefuses, WithOneLineNamingTheFileAndLeavesTheOldPng) {
  const auto& param = GetParam();
  const Bytes card = converted_card("0");
  fs::remove(dir.path() / "card.mac");
  fs::remove(dir.path() / "card.pic");
  param.make(dir.path(), card);
  write_whole(dir.path() / "keep.png", bytes_of("OLD"));
  const std::vector<std::string> before = names_in(dir.path());

  std::vector<std::string> argv{bin + "/pic2png"};
  argv.insert(argv.end(), param.words.begin(), param.words.end());
  const auto result = run(argv);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, param.error);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(korvan::testing::read_host_file(dir.path() / "keep.png"), bytes_of("OLD"));
  EXPECT_EQ(names_in(dir.path()), before) << "no file left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Pic2pngRefuses,
    ::testing::Values(
        RefusalCase{"Junk",
                    [](const fs::path& d, const Bytes&) { write_whole(d / "junk.pic", bytes_of("not a picture")); },
                    {"junk.pic", "keep.png"},
                    "pic2png: junk.pic: not a PIC file (no signature 1234h)\n"},
        RefusalCase{"MacPaintFile",
                    [](const fs::path& d, const Bytes&) {
                      fs::copy_file(fs::path(CORPUS_DIR) / "gomac-plain.mac", d / "picture.mac");
                    },
                    {"picture.mac", "keep.png"},
                    "pic2png: picture.mac: not a PIC file (no signature 1234h)\n"},
        RefusalCase{
            "TruncatedPic",
            [](const fs::path& d, const Bytes& card) { write_whole(d / "cut.pic", cut_after_blocks(card, 300)); },
            {"cut.pic", "keep.png"},
            "pic2png: cut.pic: block 301 of 720: cut short in its header\n"},
        RefusalCase{"PicCutInItsHeader",
                    [](const fs::path& d, const Bytes& card) {
                      write_whole(d / "cut.pic", Bytes(card.begin(), card.begin() + 10));
                    },
                    {"cut.pic", "keep.png"},
                    "pic2png: cut.pic: cut short in its header\n"},
        RefusalCase{"RunsOverflowARow",
                    [](const fs::path& d, const Bytes&) { write_whole(d / "bad.pic", overflowing()); },
                    {"bad.pic", "keep.png"},
                    "pic2png: bad.pic: block 1 of 720: its runs overflow its row of 72 bytes\n"},
        RefusalCase{"BytesAfterTheLastBlock",
                    [](const fs::path& d, const Bytes& card) {
                      Bytes longer = card;
                      longer.push_back(0);
                      write_whole(d / "long.pic", longer);
                    },
                    {"long.pic", "keep.png"},
                    "pic2png: long.pic: data after the last block\n"},
        RefusalCase{"MissingFile",
                    [](const fs::path&, const Bytes&) {},
                    {"missing.pic", "keep.png"},
                    "pic2png: cannot open missing.pic: No such file or directory\n"},
        RefusalCase{"FolderForThePic",
                    [](const fs::path& d, const Bytes&) { fs::create_directory(d / "sub"); },
                    {"sub", "keep.png"},
                    "pic2png: cannot read sub: Is a directory\n"},
        RefusalCase{"PngNamingThePicFile",
                    [](const fs::path& d, const Bytes& card) { write_whole(d / "card.pic", card); },
                    {"card.pic", "./card.pic"},
                    "pic2png: ./card.pic is the PIC file itself\n"},
        RefusalCase{"PngInAMissingFolder",
                    [](const fs::path& d, const Bytes& card) { write_whole(d / "card.pic", card); },
                    {"card.pic", "no/such/out.png"},
                    "pic2png: cannot create no/such/out.png: No such file or directory\n"},
        RefusalCase{"PngNameHeldByAFolder",
                    [](const fs::path& d, const Bytes& card) {
                      write_whole(d / "card.pic", card);
                      fs::create_directories(d / "out.png" / "inside");
                    },
                    {"card.pic", "out.png"},
                    "pic2png: cannot create out.png: Is a directory\n"},
        RefusalCase{"OneName", [](const fs::path&, const Bytes&) {}, {"card.pic"}, "pic2png: usage: pic2png PIC PNG\n"},
        RefusalCase{"ThreeNames",
                    [](const fs::path&, const Bytes&) {},
                    {"a.pic", "b.png", "c.png"},
                    "pic2png: usage: pic2png PIC PNG\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Pic2png, HelpAloneIsItsOwnText) {
  const auto help = run({bin + "/pic2png", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: pic2png PIC PNG\n")) << help.out;
  EXPECT_NE(help.out.find("man pic2png"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

}  // namespace
