// The built korvan program run as a user runs it, on real files.
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/pic/pic_reader.h"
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
// another case, through a symbolic link, through a link to its folder, or
// through a folder that reaches the program as a drive letter.
TEST_F(KorvanProcess, RefusesADestinationThatIsTheSourceUnderAnotherSpelling) {
  const Bytes source = testing::read_host_file(fs::path(KORVAN_CORPUS_DIR) / "gomac-plain.mac");
  write_whole(dir.path() / "picture.pic", source);
  fs::create_symlink("picture.pic", dir.path() / "link.pic");
  fs::create_directory_symlink(".", dir.path() / "here");
  fs::create_directory(dir.path() / "My Pic");
  for (const std::string dest : {"Picture", "link", "here/picture", "here/./My Pic/../picture"}) {
    const pc::testing::ProcessResult result = korvan({"0", "PICTURE.PIC", dest});
    EXPECT_EQ(result.exit_code, 1) << dest;
    EXPECT_TRUE(result.out.ends_with(" is the source file\r\n")) << result.out;
  }
  EXPECT_EQ(testing::read_host_file(dir.path() / "picture.pic"), source);
}

// What KORVAN makes of the corpus picture under a plain name: the bytes a
// conversion under any other name must give.
Bytes plain_conversion(const std::string& scale) {
  const pc::testing::TempDir work;
  fs::copy_file(fs::path(KORVAN_CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac", work.path() / "p.mac");
  pc::testing::ProcessOptions options;
  options.directory = work.path();
  EXPECT_EQ(pc::testing::run_process({KORVAN_PATH, scale, "p.mac", "p"}, options).exit_code, 0);
  return testing::read_host_file(work.path() / "p.pic");
}

// The names in a folder and below it, from it, sorted.
std::vector<std::string> names_below(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder));
  }
  std::ranges::sort(names);
  return names;
}

// The names a Macintosh picture comes with, as source and destination: each
// is what KORVAN would have made had the word reached it whole (cut at the
// first dot of its last part, ".pic" added): the word in the case typed, or
// lower-cased where it was cut.
struct BlankNameCase {
  const char* name;
  std::string dest;
  std::string file;  // the PIC file made, from the test's folder
};

void PrintTo(const BlankNameCase& c, std::ostream* out) { *out << c.name; }

class KorvanBlankNames : public KorvanProcess, public ::testing::WithParamInterface<BlankNameCase> {};

TEST_P(KorvanBlankNames, ConvertIntoTheFileTheNameStandsFor) {
  const fs::path source = dir.path() / "IBOL Ref Card A";
  fs::copy_file(fs::path(KORVAN_CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac", source);
  fs::create_directory(dir.path() / "Out Dir");
  const pc::testing::ProcessResult result = korvan({"0", "IBOL Ref Card A", GetParam().dest});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(testing::read_host_file(dir.path() / GetParam().file), plain_conversion("0"));
  std::vector<std::string> expected{"IBOL Ref Card A", "Out Dir", GetParam().file};
  std::ranges::sort(expected);
  EXPECT_EQ(names_below(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KorvanBlankNames,
    ::testing::Values(BlankNameCase{"NameWithABlank", "My Card", "My Card.pic"},
                      BlankNameCase{"NameWithABlankAndAnExtension", "my card.old", "my card.pic"},
                      BlankNameCase{"NameWithADotBeforeItsBlank", "my.card v2", "my.pic"},
                      BlankNameCase{"TheSourcesOwnName", "IBOL Ref Card A", "IBOL Ref Card A.pic"},
                      BlankNameCase{"InAFolderWithABlank", "Out Dir/My Card", "Out Dir/My Card.pic"},
                      BlankNameCase{"InAFolderWithADot", "./Out Dir/../Out Dir/p1", "Out Dir/p1.pic"}),
    [](const auto& test) { return std::string(test.param.name); });

// Paths of 300 characters and more: their folders reach the program as
// drive letters.
TEST_F(KorvanProcess, ConvertsBetweenPathsOfMoreThan300Characters) {
  fs::path deep = dir.path();
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(deep / "Out Dir");
  fs::copy_file(fs::path(KORVAN_CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac", deep / "picture.mac");
  const std::string source = (deep / "picture.mac").string();
  const std::string dest = (deep / "Out Dir" / "converted v1").string();
  ASSERT_GE(source.size(), 300u);
  for (const std::string scale : {"0", "1"}) {
    const pc::testing::ProcessResult result = korvan({scale, source, dest});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(testing::read_host_file(deep / "Out Dir" / "converted v1.pic"), plain_conversion(scale));
  }
}

// The extension is cut in the last part of the name only.
TEST_F(KorvanProcess, CutsTheExtensionInTheLastPartOfTheNameOnly) {
  fs::copy_file(fs::path(KORVAN_CORPUS_DIR) / "gomac-plain.mac", dir.path() / "p.mac");
  fs::create_directory(dir.path() / "out");
  fs::create_directory(dir.path() / "dir.v2");
  const std::vector<std::string> dests{"./out/p1", "dir.v2/out", "..\\" + dir.path().filename().string() + "\\up.x"};
  for (const std::string& dest : dests) EXPECT_EQ(korvan({"0", "p.mac", dest}).exit_code, 0) << dest;
  EXPECT_EQ(names_below(dir.path()),
            (std::vector<std::string>{"dir.v2", "dir.v2/out.pic", "out", "out/p1.pic", "p.mac", "up.pic"}));
}

// A hard link is the source file under another name: DOS gives both names
// one full name, and the conversion is refused.
TEST_F(KorvanProcess, RefusesAHardLinkToTheSource) {
  const Bytes source = testing::read_host_file(fs::path(KORVAN_CORPUS_DIR) / "gomac-plain.mac");
  write_whole(dir.path() / "picture.pic", source);
  fs::create_hard_link(dir.path() / "picture.pic", dir.path() / "out.pic");
  const pc::testing::ProcessResult result = korvan({"0", "picture.pic", "out"});
  EXPECT_EQ(result.exit_code, 1) << result.out;
  EXPECT_TRUE(result.out.ends_with("\r\nDestination file out.pic is the source file\r\n")) << result.out;
  EXPECT_EQ(testing::read_host_file(dir.path() / "picture.pic"), source);
  EXPECT_EQ(fs::hard_link_count(dir.path() / "picture.pic"), 2u);
}

// A source that cannot seek (bash's <(...), a pipe on standard input) is
// read whole when it is opened; one larger than that memory takes is
// refused with DOS error 8 and one line naming the limit.
TEST_F(KorvanProcess, ConvertsASourceFromAPipeAndRefusesOneTooLargeToHold) {
  const fs::path corpus_picture = fs::path(KORVAN_CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac";
  pc::testing::ProcessOptions options;
  options.directory = dir.path();
  const auto substituted = pc::testing::run_process(
      {"bash", "-c", "exec \"$0\" 0 <(cat \"$1\") substituted", KORVAN_PATH, corpus_picture.string()}, options);
  EXPECT_EQ(substituted.exit_code, 0) << substituted.out;
  EXPECT_EQ(testing::read_host_file(dir.path() / "substituted.pic"), plain_conversion("0"));

  const Bytes picture = testing::read_host_file(corpus_picture);
  options.input.assign(picture.begin(), picture.end());
  EXPECT_EQ(pc::testing::run_process({KORVAN_PATH, "1", "/dev/stdin", "piped"}, options).exit_code, 0);
  EXPECT_EQ(testing::read_host_file(dir.path() / "piped.pic"), plain_conversion("1"));

  options.input.assign(5'000'000, '\0');
  const auto refused = pc::testing::run_process({KORVAN_PATH, "0", "/dev/stdin", "huge"}, options);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.out.ends_with("\r\nCannot open source file /dev/stdin: DOS error 8\r\n")) << refused.out;
  EXPECT_EQ(refused.err,
            "korvan: /dev/stdin: more than 4 MiB, the most that is read into memory from a file that cannot seek\n");
  EXPECT_FALSE(fs::exists(dir.path() / "huge.pic"));
}

TEST_F(KorvanProcess, MissingSourceIsReportedAndNothingIsCreated) {
  const pc::testing::ProcessResult result = korvan({"0", "missing.mac", "out"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("\r\nCannot open source file missing.mac: file not found\r\n")) << result.out;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace korvan
