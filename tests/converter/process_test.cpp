// The built korvan program run as a user runs it, on real files.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/pic_reader.h"
#include "tests/converter/macpaint_files.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void write_whole(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class KorvanProcess : public ::testing::Test {
 protected:
  pc::testing::ProcessResult korvan(const std::vector<std::string>& words, const char* program = KORVAN_PATH) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), words.begin(), words.end());
    pc::testing::ProcessOptions options;
    options.directory = dir.path();
    return pc::testing::run_process(argv, options);
  }

  pc::testing::TempDir dir;
};

TEST_F(KorvanProcess, WithoutArgumentsPrintsTheUsageWithCrLfAndExitsWithOne) {
  const pc::testing::ProcessResult result = korvan({});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.starts_with("\r\nKORVAN - Apple MacIntosh MACPAINT to DRAWVEL PLUS picture converter\r\n"));
  EXPECT_TRUE(result.out.ends_with("         picture will be ready to load into DRAWVEL PLUS.\r\n"));
  EXPECT_EQ(result.err, "");
}

TEST_F(KorvanProcess, ConvertsACorpusPictureToARealFileUnderItsDosName) {
  const fs::path corpus(KORVAN_CORPUS_DIR);
  fs::copy_file(corpus / "porsches-macbinary.mac", dir.path() / "PORSCHES.MAC");
  const fs::path upper_name = fs::path(KORVAN_PATH).parent_path() / "KORVAN";
  const pc::testing::ProcessResult result = korvan({"1", "porsches.mac", "Cars.Old"}, upper_name.c_str());
  EXPECT_EQ(result.exit_code, 0) << result.out;
  const PicResult pic = read_pic(testing::read_host_file(dir.path() / "cars.pic"));
  EXPECT_EQ(pic.error, "");
  EXPECT_EQ(pic.pic.width, 1152);
}

// DOS's full name of a file (60h) is the same however it is spelled: in
// another case, through a symbolic link, or through a link to its folder.
TEST_F(KorvanProcess, RefusesADestinationThatIsTheSourceUnderAnotherSpelling) {
  const Bytes source = testing::read_host_file(fs::path(KORVAN_CORPUS_DIR) / "gomac-plain.mac");
  write_whole(dir.path() / "Picture.PIC", source);
  fs::create_symlink("Picture.PIC", dir.path() / "link.pic");
  fs::create_directory_symlink(".", dir.path() / "here");
  for (const std::string dest : {"PICTURE", "link", "here/picture"}) {
    const pc::testing::ProcessResult result = korvan({"0", "picture.pic", dest});
    EXPECT_EQ(result.exit_code, 1) << dest;
    EXPECT_TRUE(result.out.ends_with(" is the source file\r\n")) << result.out;
  }
  EXPECT_EQ(testing::read_host_file(dir.path() / "Picture.PIC"), source);
}

TEST_F(KorvanProcess, MissingSourceIsReportedAndNothingIsCreated) {
  const pc::testing::ProcessResult result = korvan({"0", "missing.mac", "out"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("\r\nCannot open source file missing.mac: file not found\r\n")) << result.out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvan
