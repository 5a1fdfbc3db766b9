#include "host/posix_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/process.h"
#include "tests/support/test_pc.h"

namespace {

using pc::testing::bytes_of;

class PosixFileSystemIn : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
  pc::testing::TempDir dir_;
  host::PosixFileSystem files_;
};

TEST_F(PosixFileSystemIn, CreatesWritesSeeksAndReadsBack) {
  auto created = files_.create(at("PIC.MAC"));
  ASSERT_TRUE(created.ok()) << created.error;
  auto& file = *created.value;
  const auto data = bytes_of("hello, world");
  EXPECT_EQ(file.write(data).value, data.size());
  EXPECT_EQ(file.seek(-5, pc::SeekOrigin::end).value, 7u);
  std::vector<uint8_t> buffer(10);
  const auto read = file.read(buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.value)), "world");
  EXPECT_EQ(file.read(buffer).value, 0u);  // at the end
  EXPECT_EQ(file.close(), 0);
}

TEST_F(PosixFileSystemIn, KeepsSmallWritesBackUntilASeekOrClose) {
  auto created = files_.create(at("OUT.PIC"));
  ASSERT_TRUE(created.ok());
  auto& file = *created.value;
  ASSERT_EQ(file.write(bytes_of("header")).value, 6u);
  EXPECT_EQ(std::filesystem::file_size(at("OUT.PIC")), 0u);
  EXPECT_EQ(file.seek(0, pc::SeekOrigin::current).value, 6u);
  EXPECT_EQ(std::filesystem::file_size(at("OUT.PIC")), 6u);
  ASSERT_EQ(file.write(bytes_of("!")).value, 1u);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(std::filesystem::file_size(at("OUT.PIC")), 7u);
}

// /dev/full refuses every write with ENOSPC, as a full disk does.
struct FullDiskCase {
  const char* name;
  std::size_t first_write_bytes;
  std::size_t second_write_bytes;
  std::size_t second_write_reports;
  int second_write_error;
  int close_error;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, IsReportedByTheCallThatHandsTheBytesToTheHost) {
  host::PosixFileSystem files;
  auto opened = files.open("/dev/full", pc::Access::write);
  ASSERT_TRUE(opened.ok()) << opened.error;
  auto& file = *opened.value;
  const auto first = file.write(std::vector<uint8_t>(GetParam().first_write_bytes, 0x55));
  EXPECT_EQ(first.value, GetParam().first_write_bytes);
  EXPECT_EQ(first.error, 0);
  const auto second = file.write(std::vector<uint8_t>(GetParam().second_write_bytes, 0xAA));
  EXPECT_EQ(second.value, GetParam().second_write_reports);
  EXPECT_EQ(second.error, GetParam().second_write_error);
  EXPECT_EQ(file.close(), GetParam().close_error);
}

INSTANTIATE_TEST_SUITE_P(Writes, FullDisk,
                         ::testing::Values(FullDiskCase{"KeptBackUntilClose", 100, 100, 100, 0, ENOSPC},
                                           FullDiskCase{"FoundWhenTheBufferFills", 0xF000, 0x2000, 0, ENOSPC, 0},
                                           FullDiskCase{"OfALargeWriteAtOnce", 0, 0x10000, 0, ENOSPC, 0}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(PosixFileSystemIn, CreateCutsAnExistingFile) {
  std::ofstream(at("old")) << "long old contents";
  ASSERT_TRUE(files_.create(at("old")).ok());
  EXPECT_EQ(std::filesystem::file_size(at("old")), 0u);
}

TEST_F(PosixFileSystemIn, PassesTheHostErrnoThrough) {
  std::filesystem::create_directory(at("dir"));
  std::ofstream(at("plain")) << "x";
  EXPECT_EQ(files_.open(at("missing"), pc::Access::read).error, ENOENT);
  EXPECT_EQ(files_.open(at("plain/inside"), pc::Access::read).error, ENOTDIR);
  EXPECT_EQ(files_.open(at("dir"), pc::Access::read).error, EISDIR);
  EXPECT_EQ(files_.open(at("dir"), pc::Access::write).error, EISDIR);
  EXPECT_EQ(files_.create(at("nowhere/new")).error, ENOENT);
  EXPECT_EQ(files_.remove(at("missing")).error, ENOENT);
  auto opened = files_.open(at("plain"), pc::Access::read);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened.value->write(bytes_of("y")).error, EBADF);
  EXPECT_EQ(opened.value->seek(-1, pc::SeekOrigin::start).error, EINVAL);
}

TEST_F(PosixFileSystemIn, TellsKindsAndRemoves) {
  std::filesystem::create_directory(at("dir"));
  std::ofstream(at("plain")) << "x";
  EXPECT_EQ(files_.kind(at("dir")), pc::EntryKind::directory);
  EXPECT_EQ(files_.kind(at("plain")), pc::EntryKind::file);
  EXPECT_EQ(files_.kind(at("missing")), pc::EntryKind::missing);
  EXPECT_TRUE(files_.remove(at("plain")).ok());
  EXPECT_EQ(files_.kind(at("plain")), pc::EntryKind::missing);
}

TEST_F(PosixFileSystemIn, ListsNamesSortedWithoutDotEntries) {
  for (const char* name : {"b.mac", "B.MAC", "a"}) std::ofstream(at(name)) << name;
  std::filesystem::create_directory(at("sub"));
  const auto listed = files_.list_directory(dir_.path().string());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value, (std::vector<std::string>{"B.MAC", "a", "b.mac", "sub"}));
  EXPECT_EQ(files_.list_directory(at("missing")).error, ENOENT);
}

TEST_F(PosixFileSystemIn, EmptyPathListsTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::ofstream("here") << "x";
  const auto listed = files_.list_directory("");
  std::filesystem::current_path(previous);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value, std::vector<std::string>{"here"});
}

TEST_F(PosixFileSystemIn, RealPathFollowsLinksAndKeepsAMissingNameAsGiven) {
  std::ofstream(at("one")) << "x";
  std::filesystem::create_directory(at("sub"));
  std::filesystem::create_symlink(at("one"), at("link"));
  std::filesystem::create_directory_symlink(at("sub"), at("sublink"));
  const std::string real = std::filesystem::canonical(dir_.path()).string();
  const auto real_path = [&](const std::string& path) {
    const auto result = files_.real_path(path);
    return result.ok() ? result.value : "error " + std::to_string(result.error);
  };
  EXPECT_EQ(real_path(at("one")), real + "/one");
  EXPECT_EQ(real_path(at("link")), real + "/one");
  EXPECT_EQ(real_path(dir_.path().string() + "/./sub/../one"), real + "/one");
  EXPECT_EQ(real_path(at("sublink") + "/New"), real + "/sub/New");
  EXPECT_EQ(real_path(at("missing/New")), "error " + std::to_string(ENOENT));
}

TEST(FdFile, BorrowedDescriptorStaysOpenAfterClose) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    host::FdFile borrowed(ends[1], host::FdFile::Ownership::borrowed);
    EXPECT_EQ(borrowed.close(), 0);
    EXPECT_EQ(borrowed.write(bytes_of("ok")).value, 2u);
  }
  char got[2];
  EXPECT_EQ(::read(ends[0], got, 2), 2);
  host::FdFile owned(ends[1], host::FdFile::Ownership::owned);
  EXPECT_EQ(owned.close(), 0);
  EXPECT_EQ(::write(ends[1], "x", 1), -1);  // closed now
  ::close(ends[0]);
}

}  // namespace
