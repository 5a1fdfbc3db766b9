#include "host/files/kept_lookups.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/test_pc.h"

namespace {

using pc::EntryKind;

// Counts what reaches the host.
class CountingFileSystem final : public pc::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  pc::EntryKind kind(const std::string& path) override {
    ++asked;
    return ForwardingFileSystem::kind(path);
  }
  pc::HostResult<std::string> real_path(const std::string& path) override {
    ++asked;
    return ForwardingFileSystem::real_path(path);
  }
  pc::HostResult<pc::FileIdentity> identity(const std::string& path) override {
    ++asked;
    return ForwardingFileSystem::identity(path);
  }
  int asked = 0;
};

class KeptLookupsTest : public ::testing::Test {
 protected:
  pc::testing::FakeFileSystem fake;
  CountingFileSystem host{fake};
  host::KeptLookups files{host};
};

TEST_F(KeptLookupsTest, AsksTheHostOnceForEachPath) {
  fake.add_file("a.mac", {1});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files.kind("a.mac"), EntryKind::file);
    EXPECT_EQ(files.kind("b.pic"), EntryKind::missing);
    EXPECT_EQ(files.real_path("a.mac").value, fake.real_path("a.mac").value);
    EXPECT_EQ(files.identity("a.mac").value, fake.identity("a.mac").value);
    EXPECT_EQ(files.identity("b.pic").error, ENOENT);
  }
  EXPECT_EQ(host.asked, 5);
}

TEST_F(KeptLookupsTest, AFileCreatedIsSeenOnceClosedAndAFileRemovedIsGone) {
  fake.add_file("a.mac", {1});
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

TEST_F(KeptLookupsTest, KeepsTheLatestOfManyPaths) {
  for (int i = 0; i < 20; ++i) files.kind("f" + std::to_string(i));
  const int asked = host.asked;
  files.kind("f19");
  EXPECT_EQ(host.asked, asked);
  files.kind("f0");
  EXPECT_EQ(host.asked, asked + 1);
}

}  // namespace
