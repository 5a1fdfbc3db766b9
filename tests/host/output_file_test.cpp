// What is not a regular file at a destination (a device, a FIFO, a socket,
// directly or through links) is written in place and never replaced or
// removed; a source that cannot seek is read whole; and a new file takes
// its name even where no link step works (no AT_EMPTY_PATH, no /proc).
// Every node is made in a temporary folder of the test's.
#include "host/files/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/files/posix_files.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using pc::testing::bytes_of;
using pc::testing::file_text;
using pc::testing::names_in;
using pc::testing::TestNode;

enum class Node : uint8_t { character_device, fifo, socket };
enum class Reached : uint8_t { directly, through_a_link, through_two_links };

struct SpecialCase {
  Node node;
  Reached reached;
};

std::string case_name(const SpecialCase& c) {
  const char* nodes[] = {"ACharacterDevice", "AFifo", "ASocket"};
  const char* ways[] = {"Directly", "ThroughALink", "ThroughTwoLinks"};
  return std::string(nodes[static_cast<int>(c.node)]) + ways[static_cast<int>(c.reached)];
}
void PrintTo(const SpecialCase& c, std::ostream* out) { *out << case_name(c); }

// A node of the test's own in a temporary folder, reached directly or
// through links.
class SpecialDestination : public ::testing::TestWithParam<SpecialCase> {
 protected:
  void SetUp() override {
    const TestNode::Kind kinds[] = {TestNode::Kind::null_device, TestNode::Kind::fifo, TestNode::Kind::socket};
    node_.emplace(kinds[static_cast<int>(GetParam().node)], dir_.path() / "node");
    pc::testing::require(node_->made(), "node of our own");
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(::lstat((dir_.path() / "node").c_str(), &node_before_), 0);
    name_ = dir_.path() / "node";
    if (GetParam().reached != Reached::directly) {
      fs::create_symlink("node", dir_.path() / "link");
      name_ = dir_.path() / "link";
    }
    if (GetParam().reached == Reached::through_two_links) {
      fs::create_symlink("link", dir_.path() / "link2");
      name_ = dir_.path() / "link2";
    }
  }

  // What the node's reader got: empty for the null device.
  std::string received() { return node_->received(); }

  // The node is the one made, of its kind, and every link still there.
  void expect_all_still_there() const {
    struct stat now {};
    ASSERT_EQ(::lstat((dir_.path() / "node").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, node_before_.st_ino);
    EXPECT_EQ(now.st_mode & S_IFMT, node_before_.st_mode & S_IFMT);
    const std::vector<std::string> names[] = {{"node"}, {"link", "node"}, {"link", "link2", "node"}};
    EXPECT_EQ(names_in(dir_.path()), names[static_cast<int>(GetParam().reached)]);
  }

  pc::testing::TempDir dir_;
  std::optional<TestNode> node_;
  fs::path name_;
  struct stat node_before_ {};
  host::PosixFileSystem files_;
};

// As KORVAN writes: the header, the rows, a seek back to patch the header,
// the close. What cannot seek holds the bytes until the close and answers
// the seeks inside them; its reader then gets the whole, patched.
TEST_P(SpecialDestination, IsWrittenInPlaceWithItsSeeksAnsweredAndNeverRemoved) {
  auto created = files_.create(name_);
  ASSERT_TRUE(created.ok()) << created.error;
  auto& file = *created.value;
  EXPECT_EQ(file.write(bytes_of("header body")).value, 11u);
  EXPECT_EQ(file.seek(0, pc::SeekOrigin::current).value, 11u);
  EXPECT_EQ(file.seek(0, pc::SeekOrigin::start).value, 0u);
  EXPECT_EQ(file.write(bytes_of("HEAD")).value, 4u);
  EXPECT_EQ(file.seek(0, pc::SeekOrigin::end).value, 11u);
  EXPECT_EQ(file.close(), 0);
  if (GetParam().node != Node::character_device) {
    EXPECT_EQ(received(), "HEADer body");
  }
  expect_all_still_there();

  EXPECT_EQ(files_.remove(name_).error, EACCES);
  expect_all_still_there();
}

// pic2png's and the frames' way: one whole write, then finish.
TEST_P(SpecialDestination, TakesAWholeFileAsItIs) {
  EXPECT_EQ(host::write_whole_file(name_, bytes_of("a PNG"), host::OutputFile::Existing::replace), std::nullopt);
  if (GetParam().node != Node::character_device) {
    EXPECT_EQ(received(), "a PNG");
  }
  expect_all_still_there();
}

std::vector<SpecialCase> special_cases() {
  std::vector<SpecialCase> cases;
  for (const Node node : {Node::character_device, Node::fifo, Node::socket}) {
    for (const Reached reached : {Reached::directly, Reached::through_a_link, Reached::through_two_links}) {
      cases.push_back({node, reached});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Nodes, SpecialDestination, ::testing::ValuesIn(special_cases()),
                         [](const auto& test) { return case_name(test.param); });

TEST(HeldDestination, TakesAsMuchAsItMayHoldAndRefusesMore) {
  const pc::testing::TempDir dir;
  const fs::path node = dir.path() / "null";
  pc::testing::require(TestNode(TestNode::Kind::null_device, node).made(), "device node of our own");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  host::PosixFileSystem files;
  auto created = files.create(node);
  ASSERT_TRUE(created.ok()) << created.error;
  const std::vector<uint8_t> most(host::FdFile::most_held_bytes, 0x55);
  EXPECT_EQ(created.value->write(most).value, most.size());
  const auto one_more = created.value->write(bytes_of("x"));
  EXPECT_EQ(one_more.value, 0u);
  EXPECT_EQ(one_more.error, EFBIG);
  EXPECT_EQ(created.value->close(), 0);
}

// A FIFO of the test's, fed these bytes by a writer of its own.
class UnseekableSource : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::signal(SIGPIPE, SIG_IGN);  // the writer of a source refused midway
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0666), 0);
  }
  void TearDown() override { std::signal(SIGPIPE, previous_); }
  void feed(std::vector<uint8_t> bytes) {
    writer_ = std::async(std::launch::async, [this, bytes = std::move(bytes)] {
      const int fd = ::open(fifo_.c_str(), O_WRONLY);
      host::write_all(fd, bytes);
      ::close(fd);
    });
  }

  pc::testing::TempDir dir_;
  const fs::path fifo_ = dir_.path() / "fifo";
  std::future<void> writer_;
  std::vector<std::string> reported_;
  host::PosixFileSystem files_{[this](std::string_view line) { reported_.emplace_back(line); }};
  void (*previous_)(int) = nullptr;
};

TEST_F(UnseekableSource, IsReadWholeAtTheOpenSoSeeksWork) {
  std::vector<uint8_t> bytes(100'000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  feed(bytes);
  auto opened = files_.open(fifo_, pc::Access::read);
  ASSERT_TRUE(opened.ok()) << opened.error;
  auto& file = *opened.value;
  EXPECT_EQ(file.seek(-10, pc::SeekOrigin::end).value, 99'990u);
  std::vector<uint8_t> tail(20);
  ASSERT_EQ(file.read(tail).value, 10u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, bytes.end() - 10));
  EXPECT_EQ(file.seek(640, pc::SeekOrigin::start).value, 640u);
  std::vector<uint8_t> rest(bytes.size());
  ASSERT_EQ(file.read(rest).value, bytes.size() - 640);
  EXPECT_TRUE(std::equal(bytes.begin() + 640, bytes.end(), rest.begin()));
  EXPECT_EQ(file.write(bytes_of("x")).error, EBADF);
  EXPECT_EQ(file.close(), 0);
  EXPECT_TRUE(reported_.empty());
}

TEST_F(UnseekableSource, PastWhatMemoryHoldsFailsWithOneLineNamingTheLimit) {
  feed(std::vector<uint8_t>(host::FdFile::most_held_bytes + 1, 0x55));
  EXPECT_EQ(files_.open(fifo_, pc::Access::read).error, ENOMEM);
  writer_.get();
  EXPECT_EQ(reported_,
            std::vector<std::string>{fifo_.string() + ": more than 4 MiB, the most that is read into memory from a "
                                                      "file that cannot seek"});
}

TEST(OutputFile, KeepTakesOnlyANameNothingHolds) {
  const pc::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "old";
  fs::create_symlink("nowhere", dir.path() / "dangling");
  for (const char* name : {"file", "dangling"}) {
    EXPECT_EQ(host::OutputFile::open(dir.path() / name, host::OutputFile::Existing::keep).error, EEXIST) << name;
  }
  auto opened = host::OutputFile::open(dir.path() / "new", host::OutputFile::Existing::keep);
  ASSERT_TRUE(opened.ok()) << opened.error;
  std::ofstream(dir.path() / "new") << "another's";  // taken meanwhile
  EXPECT_EQ(opened.value->finish(), EEXIST);
  EXPECT_EQ(file_text(dir.path() / "new"), "another's");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "file", "new"}));
}

// ----- No link step works ------------------------------------------------

// Makes every linkat that names a file by its descriptor (AT_EMPTY_PATH) or
// through /proc (AT_SYMLINK_FOLLOW) fail with ENOENT in this process, as on
// a kernel that refuses the one and a system without the other. A plain
// link (flags 0) still works.
void make_the_link_steps_fail() {
  constexpr unsigned flags_argument = offsetof(seccomp_data, args) + 4 * sizeof(uint64_t);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_argument),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, AT_EMPTY_PATH | AT_SYMLINK_FOLLOW, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::perror("seccomp");
    std::_Exit(2);
  }
}

// In a child: each check that fails says so on standard error and the
// child exits with 1.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(1);
}

void write_new_files_without_link_steps(const fs::path& folder) {
  make_the_link_steps_fail();
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
  check(unnamed >= 0, "an unnamed file can be made");
  check(::linkat(unnamed, "", AT_FDCWD, (folder / "x").c_str(), AT_EMPTY_PATH) != 0 && errno == ENOENT,
        "linking by descriptor fails");
  ::close(unnamed);

  using Existing = host::OutputFile::Existing;
  check(host::write_whole_file(folder / "old", bytes_of("new"), Existing::replace) == std::nullopt, "replaces");
  check(file_text(folder / "old") == "new", "the old file has the new contents");
  struct stat status {};
  check(::stat((folder / "old").c_str(), &status) == 0 && (status.st_mode & 07777) == 0640, "with its mode");
  check(host::write_whole_file(folder / "fresh", bytes_of("fresh"), Existing::replace) == std::nullopt, "makes");
  check(file_text(folder / "fresh") == "fresh", "a new file");
  check(host::write_whole_file(folder / "shot", bytes_of("shot"), Existing::keep) == std::nullopt, "keeps");
  check(host::write_whole_file(folder / "shot", bytes_of("again"), Existing::keep)->error == EEXIST, "a taken name");
  check(file_text(folder / "shot") == "shot", "as it was");
  check(names_in(folder) == std::vector<std::string>{"fresh", "old", "shot"}, "and leaves nothing else");
  std::_Exit(0);
}

TEST(OutputFileWithoutLinkSteps, CopiesTheNewFileUnderATemporaryNameThatTakesTheName) {
  const pc::testing::TempDir dir;
  std::ofstream(dir.path() / "old") << "old contents";
  ASSERT_EQ(::chmod((dir.path() / "old").c_str(), 0640), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(write_new_files_without_link_steps(dir.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
