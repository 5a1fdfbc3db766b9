/*
 * Checks a layer that remembers what the file system below it answered about paths, so that
 * repeated questions do not reach the host. Most tests stack it on a counting layer over a fake
 * file system and compare the count before and after a lookup. One test puts it over real files
 * instead and compares its real paths with those the host gives directly. The rest is about when a
 * kept answer must go: after a file is created or removed, and when many paths have been asked.
 */
#include "host/files/kept_lookups.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "host/files/posix_files.h"
#include "tests/support/host_files.h"
#include "tests/support/test_pc.h"

namespace {

using pc::EntryKind;

// Counts what reaches the host.
class CountingFileSystem final : public pc::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Counts the question and passes it on unchanged. Only this and real_path are counted; other
  // calls go through without a trace in asked.
  pc::PathStatus status(const std::string& path) override {
    ++asked;
    return ForwardingFileSystem::status(path);
  }
  pc::HostResult<std::string> real_path(const std::string& path) override {
    ++asked;
    return ForwardingFileSystem::real_path(path);
  }
  int asked = 0;
};

class KeptLookupsTest : public ::testing::Test {
 protected:
  // The order matters: members are constructed as declared, and each of these is built from the
  // one before it.
  pc::testing::FakeFileSystem fake;
  CountingFileSystem host{fake};
  host::KeptLookups files{host};
};

TEST_F(KeptLookupsTest, AsksTheHostOnceForEachPath) {
  fake.add_file("a.mac", {1});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files.kind("a.mac"), EntryKind::file);
    EXPECT_EQ(files.kind("b.pic"), EntryKind::missing);
    // The expected value is asked of the fake itself, beneath the counter, so it does not add to
    // asked.
    EXPECT_EQ(files.real_path("a.mac").value, fake.real_path("a.mac").value);
    EXPECT_EQ(files.identity("a.mac").value, fake.identity("a.mac").value);
    EXPECT_EQ(files.identity("b.pic").error, ENOENT);
  }
  // What a.mac and b.pic are, once each; a.mac's real path is its folder's
  // (asked once) and its name.
  EXPECT_EQ(host.asked, 3);
}

TEST_F(KeptLookupsTest, AsksTheRealPathOfAFolderOnceForTheNamesInIt) {
  fake.add_file("d/a.mac", {1});
  fake.add_file("d/b.pic", {2});
  EXPECT_EQ(files.real_path("d/a.mac").value, "/d/a.mac");
  // Taken after the first lookup, so that the cost of finding the folder's real path is left out
  // of the comparison below.
  const int asked = host.asked;
  EXPECT_EQ(files.real_path("d/b.pic").value, "/d/b.pic");
  EXPECT_EQ(host.asked, asked + 1) << "only what b.pic is";
}

// Over the host's files: the real path kept is the one the host gives, for
// names that are links or in folders that are, names missing, and names of
// folders.
TEST(KeptLookupsOverTheHost, GiveEveryRealPathAsTheHostDoes) {
  const pc::testing::TempDir dir;
  const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
  std::filesystem::create_directories(at("real/sub"));
  std::ofstream(at("real/file.mac")) << "x";
  std::ofstream(at("real/sub/other.mac")) << "y";
  std::filesystem::create_symlink("real", at("folder_link"));
  // A link's relative target starts from the folder the link is in, so this one leads to
  // real/sub/other.mac.
  std::filesystem::create_symlink("sub/other.mac", at("real/file_link"));
  std::filesystem::create_symlink("missing.mac", at("real/dangling"));
  // The same paths from the current folder: up to the root, then down.
  std::string up;
  // One step up for each part of the current folder: from /work/build this gives "../../". Joined
  // below to the absolute path without its leading slash, it names the same file by a relative
  // path.
  for (const auto& part : std::filesystem::current_path().relative_path()) {
    if (!part.empty()) up += "../";
  }
  host::PosixFileSystem host_files;
  host::KeptLookups kept{host_files};
  for (const std::string name :
       {"real/file.mac", "real/file_link", "folder_link/file.mac", "folder_link/file_link", "folder_link/sub/..",
        "real/sub/.", "real/dangling", "real/new.pic", "folder_link/new.pic", "real/sub", "folder_link",
        "real//file.mac", "no_folder/x.pic"}) {
    for (const std::string& path : {at(name), up + at(name).substr(1)}) {
      SCOPED_TRACE(path);
      const auto expected = host_files.real_path(path);
      // Asked twice, because the second answer can come from what was kept and must be the same,
      // errors included.
      for (int i = 0; i < 2; ++i) {
        const auto got = kept.real_path(path);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.value, expected.value);
      }
    }
  }
}

TEST_F(KeptLookupsTest, AFileCreatedIsSeenOnceClosedAndAFileRemovedIsGone) {
  fake.add_file("a.mac", {1});
  // Asked before the file exists, so that "missing" is already kept. The checks after the close
  // fail if that old answer survives.
  EXPECT_EQ(files.kind("b.pic"), EntryKind::missing);
  EXPECT_FALSE(files.identity("b.pic").ok());
  auto made = files.create("b.pic");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value->write(std::vector<uint8_t>{7}).value, 1u);
  EXPECT_EQ(made.value->close(), 0);
  EXPECT_EQ(files.kind("b.pic"), EntryKind::file);
  EXPECT_TRUE(files.identity("b.pic").ok());
  EXPECT_EQ(files.kind("a.mac"), EntryKind::file);
  ASSERT_TRUE(files.remove("a.mac").ok());
  EXPECT_EQ(files.kind("a.mac"), EntryKind::missing);
}

// Twenty paths are more than are kept: the last is still known and costs nothing, while the first
// has been pushed out and is asked again.
TEST_F(KeptLookupsTest, KeepsTheLatestOfManyPaths) {
  for (int i = 0; i < 20; ++i) files.kind("f" + std::to_string(i));
  const int asked = host.asked;
  files.kind("f19");
  EXPECT_EQ(host.asked, asked);
  files.kind("f0");
  EXPECT_EQ(host.asked, asked + 1);
}

}  // namespace
