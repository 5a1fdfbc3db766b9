/*
 * Checks that files held in memory act like POSIX files: writes inside and past the contents,
 * growth over many writes, handles that outlive a name, and the error numbers of refused calls.
 * The parameterised suites write one file through its handle and compare the whole contents with
 * an expected value. The file system tests go through paths and keep several handles to one file,
 * which shows that the contents belong to the file and each handle has a position of its own.
 */
#include "pc/memory_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "tests/pc/dos_calls.h"

namespace pc {
namespace {

std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A failed assertion leaves this helper only, so the calling test still goes on to its own
// comparison. A short write counts as a failure.
void write(HostFile& file, const std::string& text) {
  const auto data = bytes(text);
  const auto written = file.write(data);
  ASSERT_TRUE(written.ok());
  ASSERT_EQ(written.value, data.size());
}

struct WriteCase {
  const char* name;
  int64_t seek_to;  // from the start, before the second write
  std::string second;
  std::string contents;
};

class MemoryFileWrites : public ::testing::TestWithParam<WriteCase> {};

// "abcdef" written, then a seek and a second write.
TEST_P(MemoryFileWrites, OverwriteWhatIsThereAndAppendTheRest) {
  MemoryFile file;
  write(file, "abcdef");
  ASSERT_TRUE(file.seek(GetParam().seek_to, SeekOrigin::start).ok());
  write(file, GetParam().second);
  EXPECT_EQ(file.text(), GetParam().contents);
}

// "over_the_end" seeks to 4 in 6 bytes: X and Y replace e and f, and Z makes the length 7. The
// last case gives its length, 10, because a string built from the literal alone would stop at the
// first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryFileWrites,
    ::testing::Values(WriteCase{"inside", 1, "XY", "aXYdef"}, WriteCase{"over_the_end", 4, "XYZ", "abcdXYZ"},
                      WriteCase{"at_the_end", 6, "XY", "abcdefXY"},
                      WriteCase{"past_the_end_leaves_zeros", 8, "XY", std::string("abcdef\0\0XY", 10)}),
    testing::CaseName{});

// A file written a block at a time (a PIC's way), with a hole left past the
// end first when hole is set: around the sizes where its room grows (128 KiB
// and the doublings after), it holds exactly what was written.
struct GrowthCase {
  const char* name;
  std::size_t block;
  std::size_t total;
  std::size_t hole;  // zeros before the blocks, by a seek past the end
};

class MemoryFileGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(MemoryFileGrowth, HoldsExactlyWhatWasWritten) {
  const GrowthCase& c = GetParam();
  MemoryFile file;
  std::vector<uint8_t> expected(c.hole, 0);
  ASSERT_TRUE(file.seek(static_cast<int64_t>(c.hole), SeekOrigin::start).ok());
  for (std::size_t done = 0; done < c.total;) {
    // The last block may be shorter: 128 KiB - 1 in blocks of 59 ends with a write of 32. The size
    // is fixed before the loop below moves done.
    std::vector<uint8_t> block(std::min(c.block, c.total - done));
    // Advancing done here is what ends the outer loop. Neighbouring bytes differ by 7 (8, 15, 22,
    // ...), so a lost or shifted byte shows.
    for (auto& byte : block) byte = static_cast<uint8_t>(++done * 7 + 1);  // never a run of zeros
    const auto written = file.write(block);
    ASSERT_TRUE(written.ok());
    ASSERT_EQ(written.value, block.size());
    expected.insert(expected.end(), block.begin(), block.end());
  }
  EXPECT_EQ(file.contents(), expected);
}

constexpr std::size_t kib = 1024;
// In "a_hole_up_to_the_first_room" the first write itself crosses the boundary: 50 of its 59 bytes
// reach 128 KiB and 9 go beyond.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryFileGrowth,
                         ::testing::Values(GrowthCase{"one_short_of_the_first_room", 59, 128 * kib - 1, 0},
                                           GrowthCase{"the_first_room_exactly", 64, 128 * kib, 0},
                                           GrowthCase{"one_past_the_first_room", 59, 128 * kib + 1, 0},
                                           GrowthCase{"one_past_the_second_room", 4096, 256 * kib + 1, 0},
                                           GrowthCase{"one_write_bigger_than_two_rooms", 300 * kib, 300 * kib, 0},
                                           GrowthCase{"a_hole_up_to_the_first_room", 59, 100, 128 * kib - 50},
                                           GrowthCase{"a_hole_past_the_first_room", 59, 100, 128 * kib + 3}),
                         testing::CaseName{});

TEST(MemoryFileSystem, AFileOpenedIsTheFileItsNameIsCreatedAgainOrRemovedAsOnPosix) {
  MemoryFileSystem files;
  files.add_file("dir/a.mac", bytes("old"));
  auto reader = files.open("/dir/a.mac", Access::read);
  ASSERT_TRUE(reader.ok());
  auto writer = files.create("dir/a.mac");
  ASSERT_TRUE(writer.ok());
  write(*writer.value, "new!");
  std::vector<uint8_t> read(8);
  EXPECT_EQ(reader.value->read(read).value, 4u);  // created again: the same file, cut and written
  EXPECT_EQ(files.contents("dir/a.mac"), bytes("new!"));
  EXPECT_TRUE(files.remove("dir/a.mac").ok());
  EXPECT_EQ(files.file_paths(), std::vector<std::string>{});
  // The name is gone but the handle still reaches the file. It stands at 4 after the write, so
  // without this seek the read would start at the end.
  EXPECT_EQ(writer.value->seek(0, SeekOrigin::start).value, 0u);
  EXPECT_EQ(writer.value->read(read).value, 4u);
}

TEST(MemoryFileSystem, RefusesWhatAHostRefuses) {
  MemoryFileSystem files;
  files.add_file("dir/a.mac", bytes("x"));
  EXPECT_EQ(files.open("b.mac", Access::read).error, ENOENT);
  EXPECT_EQ(files.open("dir", Access::read).error, EISDIR);
  // Creating a file does not make its missing parent directory, whereas add_file above made "dir"
  // on its own.
  EXPECT_EQ(files.create("nowhere/b.pic").error, ENOENT);
  EXPECT_EQ(files.list_directory("dir/a.mac").error, ENOTDIR);
  std::vector<uint8_t> buffer(1);
  EXPECT_EQ(files.open("dir/a.mac", Access::write).value->read(buffer).error, EBADF);
  EXPECT_EQ(files.kind("dir"), EntryKind::directory);
  EXPECT_EQ(files.real_path("dir/a.mac").value, "/dir/a.mac");
  EXPECT_EQ(files.real_path("nowhere/a.mac").error, ENOENT);
}

}  // namespace
}  // namespace pc
