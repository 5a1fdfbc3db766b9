// The built korvan's destination appears whole: killed at any moment, run
// forty times at once, on a disk that fills at any point, through a link,
// in folders and files the user may or may not write, with its output gone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"
#include "tests/support/host_files.h"
#include "tests/support/process.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using pc::testing::call_number;
using pc::testing::names_in;
using pc::testing::ProcessOptions;
using pc::testing::ProcessResult;
using pc::testing::run_process;
using pc::testing::TempDir;

const fs::path picture = fs::path(KORVAN_CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac";
const Bytes old_contents{'O', 'L', 'D'};

void write_whole(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether the tool runs here. In CI (CI=true) a missing tool fails the test
// that needs it; elsewhere the test is skipped.
bool have_tool(const std::vector<std::string>& trial) {
  std::vector<std::string> argv{"sh", "-c", "exec \"$@\" >/dev/null 2>&1", "sh"};
  argv.insert(argv.end(), trial.begin(), trial.end());
  if (run_process(argv).exit_code == 0) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") ADD_FAILURE() << trial[0] << " is needed and does not run";
  return false;
}

// What korvan makes of the picture at a scale, as it makes it in a folder
// of its own.
Bytes conversion(const std::string& scale) {
  const TempDir work;
  fs::copy_file(picture, work.path() / "p.mac");
  ProcessOptions options;
  options.directory = work.path();
  EXPECT_EQ(run_process({KORVAN_PATH, scale, "p.mac", "p"}, options).exit_code, 0);
  return testing::read_host_file(work.path() / "p.pic");
}

// A folder with the picture as p.mac and an old out.pic.
struct Workspace {
  Workspace() {
    fs::copy_file(picture, dir.path() / "p.mac");
    write_whole(dir.path() / "out.pic", old_contents);
  }
  TempDir dir;
};

// ----- Killed while it writes ------------------------------------------------

// Where the file takes its name: unnamed until then (O_TMPFILE), or under a
// temporary name, as on a file system without unnamed files (its unnamed
// open made to fail with EOPNOTSUPP).
enum class NewFile { unnamed, named };
// The moment of the kill: when the kept-back bytes reach the host (the
// header and the first rows when the buffer fills, the other rows at the
// seek back to the count, outside what is kept, the patched count at the
// close), or between the two calls that put the file in place.
enum class Moment { first_flush, rows_flush, count_flush, link_under_temporary_name, rename };

struct KillCase {
  NewFile file;
  Moment moment;
  int signal;
};

std::string case_name(const KillCase& c);
void PrintTo(const KillCase& c, std::ostream* out) { *out << case_name(c); }

// The calls the killing tests watch.
constexpr const char* writing_calls = "openat,pwrite64,close,linkat,rename,renameat2";

// The calls of a run of korvan in a workspace under strace.
std::vector<std::string> traced_run(const std::vector<std::string>& injections, int expected_exit_code) {
  const Workspace work;
  ProcessOptions options;
  options.directory = work.dir.path();
  const pc::testing::TracedRun run =
      pc::testing::run_traced({KORVAN_PATH, "0", "p.mac", "out"}, writing_calls, injections, options);
  EXPECT_EQ(run.result.exit_code, expected_exit_code);
  return run.calls;
}

class KorvanKilled : public ::testing::TestWithParam<KillCase> {};

TEST_P(KorvanKilled, KeepsTheOldFileOrPutsTheWholeNewOne) {
  if (!have_tool({"strace", "-V"})) GTEST_SKIP() << "strace does not run";
  const KillCase& c = GetParam();
  std::vector<std::string> injections;
  if (c.file == NewFile::named) {
    const int unnamed_open = call_number(traced_run({}, 0), "openat", "O_TMPFILE");
    ASSERT_GT(unnamed_open, 0);
    injections.push_back("inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed_open));
  }
  const std::vector<std::string> calls = traced_run(injections, 0);
  const std::vector<int> writes = pc::testing::writes_to_new_file(calls, "out.pic", "pwrite64");
  ASSERT_EQ(writes.size(), 3u) << "the first rows, the others and the count, each reaching the host once";
  const std::string at = "signal=" + std::to_string(c.signal) + ":when=";
  switch (c.moment) {
    case Moment::first_flush:
      injections.push_back("inject=pwrite64:" + at + std::to_string(writes[0]));
      break;
    case Moment::rows_flush:
      injections.push_back("inject=pwrite64:" + at + std::to_string(writes[1]));
      break;
    case Moment::count_flush:
      injections.push_back("inject=pwrite64:" + at + std::to_string(writes[2]));
      break;
    case Moment::link_under_temporary_name:
      ASSERT_GT(call_number(calls, "linkat", ".out.pic."), 0);
      injections.push_back("inject=linkat:" + at + "1");
      break;
    case Moment::rename:
      injections.push_back("inject=renameat2:" + at + "1");  // the old file is there: names exchanged
      break;
  }

  const Workspace work;
  ProcessOptions options;
  options.directory = work.dir.path();
  EXPECT_EQ(
      pc::testing::run_traced({KORVAN_PATH, "0", "p.mac", "out"}, writing_calls, injections, options).result.exit_code,
      128 + c.signal);

  // From the link under a temporary name to the rename the other signals
  // are held, and a signal at the rename of a file named from the start
  // comes when the call is made; only SIGKILL stops them.
  const bool new_file =
      c.signal != SIGKILL && (c.moment == Moment::rename || c.moment == Moment::link_under_temporary_name);
  EXPECT_EQ(testing::read_host_file(work.dir.path() / "out.pic"), new_file ? conversion("0") : old_contents);
  std::vector<std::string> names = names_in(work.dir.path());
  const bool temporary_left = c.signal == SIGKILL && (c.file == NewFile::named || c.moment == Moment::rename);
  if (temporary_left) {
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].starts_with(".out.pic.") && names[0].size() == 15) << names[0];
    names.erase(names.begin());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"out.pic", "p.mac"}));
}

std::vector<KillCase> kill_cases() {
  std::vector<KillCase> cases;
  for (const NewFile file : {NewFile::unnamed, NewFile::named}) {
    for (const Moment moment : {Moment::first_flush, Moment::rows_flush, Moment::count_flush,
                                Moment::link_under_temporary_name, Moment::rename}) {
      // A file with a temporary name from the start is not linked.
      if (file == NewFile::named && moment == Moment::link_under_temporary_name) continue;
      for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) cases.push_back({file, moment, signal});
    }
  }
  return cases;
}

std::string case_name(const KillCase& c) {
  const char* moments[] = {"FirstFlush", "RowsFlush", "CountFlush", "LinkUnderATemporaryName", "Rename"};
  std::string name =
      std::string(c.file == NewFile::unnamed ? "Unnamed" : "Named") + moments[static_cast<int>(c.moment)];
  switch (c.signal) {
    case SIGKILL:
      return name + "Kill";
    case SIGTERM:
      return name + "Term";
    case SIGINT:
      return name + "Int";
    default:
      return name + "Hup";
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, KorvanKilled, ::testing::ValuesIn(kill_cases()),
                         [](const auto& test) { return case_name(test.param); });

// A temporary name that another process holds already (the first link under
// one fails with EEXIST) is retried with another name, and the whole file
// still takes its name.
TEST(KorvanTemporaryName, TakenIsRetriedWithAnother) {
  if (!have_tool({"strace", "-V"})) GTEST_SKIP() << "strace does not run";
  const Workspace work;
  ProcessOptions options;
  options.directory = work.dir.path();
  const pc::testing::TracedRun run = pc::testing::run_traced({KORVAN_PATH, "0", "p.mac", "out"}, writing_calls,
                                                             {"inject=linkat:error=EEXIST:when=1"}, options);
  EXPECT_EQ(run.result.exit_code, 0);
  std::vector<std::string> names_tried;
  for (const std::string& line : run.calls) {
    const auto start = line.find("\".out.pic.");
    if (line.starts_with("linkat(") && start != std::string::npos) {
      names_tried.push_back(line.substr(start + 1, line.find('"', start + 1) - start - 1));
    }
  }
  ASSERT_EQ(names_tried.size(), 2u);
  EXPECT_NE(names_tried[0], names_tried[1]);
  EXPECT_EQ(testing::read_host_file(work.dir.path() / "out.pic"), conversion("0"));
  EXPECT_EQ(names_in(work.dir.path()), (std::vector<std::string>{"out.pic", "p.mac"}));
}

// ----- Forty at once ---------------------------------------------------------

TEST(KorvanConcurrently, FortyRunsIntoOneDestinationAtBothScalesLeaveOneWholeResult) {
  const Bytes single = conversion("0");
  const Bytes doubled = conversion("1");
  for (int round = 0; round < 4; ++round) {
    const Workspace work;
    ProcessOptions options;
    options.directory = work.dir.path();
    std::vector<std::future<ProcessResult>> runs;
    for (int i = 0; i < 40; ++i) {
      runs.push_back(std::async(std::launch::async, [&, i] {
        return run_process({KORVAN_PATH, i % 2 == 0 ? "0" : "1", "p.mac", "out"}, options);
      }));
    }
    for (auto& run : runs) EXPECT_EQ(run.get().exit_code, 0) << "round " << round;
    const Bytes result = testing::read_host_file(work.dir.path() / "out.pic");
    EXPECT_TRUE(result == single || result == doubled) << "round " << round << ": " << result.size() << " bytes";
    EXPECT_EQ(names_in(work.dir.path()), (std::vector<std::string>{"out.pic", "p.mac"})) << "round " << round;
  }
}

// ----- A disk that fills -----------------------------------------------------

// korvan in a mount namespace of its own, writing onto a tmpfs of 1 MiB that
// a filler leaves free_pages pages of, with an old out.pic there (or an old
// real/out.pic and out.pic a symbolic link to it).
struct FullDiskRun {
  ProcessResult result;
  std::vector<std::string> names;  // on the tmpfs, below its root; "LINK" when out.pic is still a link
  Bytes out;                       // out.pic's bytes, through the link
};

FullDiskRun run_on_full_disk(int free_pages, const std::string& scale, bool through_link) {
  constexpr int tmpfs_pages = 256;
  const TempDir work;
  fs::copy_file(picture, work.path() / "p.mac");
  fs::create_directory(work.path() / "disk");
  fs::create_directory(work.path() / "seen");
  // $1 the mount point, $2 korvan, $3 the scale, $4 the source, $5 the
  // filler's bytes, $6 where to leave what was seen, $7 "link" or not.
  const std::string script = R"(
    mount -t tmpfs -o size=1m tmpfs "$1" || exit 90
    cd "$1" || exit 91
    if [ "$7" = link ]; then mkdir real; printf OLD > real/out.pic; ln -s real/out.pic out.pic
    else printf OLD > out.pic; fi
    head -c "$5" /dev/zero > filler || exit 92
    "$2" "$3" "$4" out
    code=$?
    find . -mindepth 1 ! -name filler | sort > "$6/names"
    [ -L out.pic ] && echo LINK >> "$6/names"
    [ -e out.pic ] && cat out.pic > "$6/out"
    exit $code)";
  // The old file takes a page, and a folder none.
  const int filler_pages = tmpfs_pages - 1 - free_pages;
  FullDiskRun run;
  run.result = run_process({"unshare", "-rm", "sh", "-c", script, "sh", (work.path() / "disk").string(), KORVAN_PATH,
                            scale, (work.path() / "p.mac").string(), std::to_string(filler_pages * 4096),
                            (work.path() / "seen").string(), through_link ? "link" : "plain"});
  std::ifstream names(work.path() / "seen" / "names");
  for (std::string line; std::getline(names, line);) run.names.push_back(line);
  if (fs::exists(work.path() / "seen" / "out")) run.out = testing::read_host_file(work.path() / "seen" / "out");
  return run;
}

struct FullDiskCase {
  const char* name;
  std::string scale;
  bool through_link;
};

void PrintTo(const FullDiskCase& c, std::ostream* out) { *out << c.name; }

class KorvanOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Page by page, from no room to room for the whole file: the disk fills at
// every write in turn. Either the whole PIC file, or "disk full" and the old
// file as it was (through the link, the link and the file it points to),
// with nothing else left behind.
TEST_P(KorvanOnAFullDisk, SaysDiskFullWhereverItFillsAndKeepsTheOldFile) {
  if (!have_tool({"unshare", "-rm", "true"})) GTEST_SKIP() << "no mount namespace for a small tmpfs";
  const FullDiskCase& c = GetParam();
  const Bytes whole = conversion(c.scale);
  const int pages_needed = static_cast<int>((whole.size() + 4095) / 4096);
  const std::vector<std::string> converted =
      c.through_link ? std::vector<std::string>{"./out.pic", "./real", "./real/out.pic", "LINK"}
                     : std::vector<std::string>{"./out.pic"};
  int failures = 0;
  for (int free_pages = 0; free_pages <= pages_needed; ++free_pages) {
    const FullDiskRun run = run_on_full_disk(free_pages, c.scale, c.through_link);
    ASSERT_NE(run.result.exit_code, 90) << "tmpfs not mounted: " << run.result.err;
    if (run.result.exit_code == 0) {
      EXPECT_EQ(run.out, whole) << free_pages << " pages free";
      EXPECT_EQ(run.names, converted) << free_pages << " pages free";
      continue;
    }
    ++failures;
    EXPECT_EQ(run.result.exit_code, 1) << free_pages << " pages free";
    EXPECT_TRUE(run.result.out.ends_with("\r\nCannot write destination file out.pic: disk full\r\n"))
        << free_pages << " pages free: " << run.result.out;
    EXPECT_EQ(run.names, converted) << free_pages << " pages free";
    EXPECT_EQ(run.out, old_contents) << free_pages << " pages free";
  }
  EXPECT_EQ(failures, pages_needed) << "the file fits only when there is room for all of it";
}

INSTANTIATE_TEST_SUITE_P(Cases, KorvanOnAFullDisk,
                         ::testing::Values(FullDiskCase{"SingleSize", "0", false},
                                           FullDiskCase{"DoubleSize", "1", false},
                                           FullDiskCase{"ThroughASymbolicLink", "0", true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ----- A symbolic link as the destination ----------------------------------

TEST(KorvanThroughALink, ReplacesTheFileTheLinkPointsToAndKeepsTheLink) {
  const Workspace work;
  fs::create_directory(work.dir.path() / "real");
  fs::rename(work.dir.path() / "out.pic", work.dir.path() / "real" / "out.pic");
  fs::create_symlink("real/out.pic", work.dir.path() / "out.pic");
  ProcessOptions options;
  options.directory = work.dir.path();
  EXPECT_EQ(run_process({KORVAN_PATH, "0", "p.mac", "out"}, options).exit_code, 0);
  EXPECT_TRUE(fs::is_symlink(work.dir.path() / "out.pic"));
  EXPECT_EQ(testing::read_host_file(work.dir.path() / "real" / "out.pic"), conversion("0"));
  EXPECT_EQ(names_in(work.dir.path() / "real"), std::vector<std::string>{"out.pic"});
}

// ----- Folders and files the user may or may not write ------------------

// Runs korvan as an ordinary user: as nobody when the tests run as root.
ProcessResult korvan_as_user(const fs::path& folder, const std::vector<std::string>& words) {
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  argv.push_back(KORVAN_PATH);
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.directory = folder;
  return run_process(argv, options);
}

// A folder of the user's, or, with writable false, one the user may not
// write to; the picture and an old out.pic of the user's in it, with mode.
class UserFolder {
 public:
  UserFolder(bool writable, mode_t out_mode) {
    fs::permissions(dir_.path(), fs::perms(0755));
    folder_ = dir_.path() / "folder";
    fs::create_directory(folder_);
    fs::copy_file(picture, folder_ / "p.mac");
    write_whole(folder_ / "out.pic", old_contents);
    ::chmod((folder_ / "p.mac").c_str(), 0644);
    ::chmod((folder_ / "out.pic").c_str(), out_mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown((folder_ / "out.pic").c_str(), 65534, 65534), 0);
      if (writable) {
        EXPECT_EQ(::chown(folder_.c_str(), 65534, 65534), 0);
      }
    }
    ::chmod(folder_.c_str(), writable ? 0755 : 0555);
  }
  ~UserFolder() { ::chmod(folder_.c_str(), 0755); }  // so that it can be removed
  UserFolder(const UserFolder&) = delete;
  UserFolder& operator=(const UserFolder&) = delete;
  const fs::path& folder() const { return folder_; }
  struct stat out_status() const {
    struct stat status {};
    EXPECT_EQ(::stat((folder_ / "out.pic").c_str(), &status), 0);
    return status;
  }

 private:
  TempDir dir_;
  fs::path folder_;
};

bool setpriv_runs() { return ::geteuid() != 0 || have_tool({"setpriv", "--reuid=65534", "--", "true"}); }

TEST(KorvanAsAUser, KeepsTheOldFilesPermissionBits) {
  if (!setpriv_runs()) GTEST_SKIP() << "setpriv does not run";
  const UserFolder folder(true, 0640);
  const ino_t old_file = folder.out_status().st_ino;
  EXPECT_EQ(korvan_as_user(folder.folder(), {"0", "p.mac", "out"}).exit_code, 0);
  EXPECT_EQ(testing::read_host_file(folder.folder() / "out.pic"), conversion("0"));
  EXPECT_EQ(folder.out_status().st_mode & 07777, 0640u);
  EXPECT_NE(folder.out_status().st_ino, old_file);
}

TEST(KorvanAsAUser, WritesInPlaceInAFolderItMayNotWriteTo) {
  if (!setpriv_runs()) GTEST_SKIP() << "setpriv does not run";
  const UserFolder folder(false, 0644);
  const ino_t old_file = folder.out_status().st_ino;
  const ProcessResult result = korvan_as_user(folder.folder(), {"0", "p.mac", "out"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(testing::read_host_file(folder.folder() / "out.pic"), conversion("0"));
  EXPECT_EQ(folder.out_status().st_ino, old_file);
  EXPECT_EQ(names_in(folder.folder()), (std::vector<std::string>{"out.pic", "p.mac"}));
}

TEST(KorvanAsAUser, IsRefusedAFileItMayNotWrite) {
  if (!setpriv_runs()) GTEST_SKIP() << "setpriv does not run";
  const UserFolder folder(true, 0444);
  const ProcessResult result = korvan_as_user(folder.folder(), {"0", "p.mac", "out"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(result.out.ends_with("\r\nCannot create destination file out.pic: access denied\r\n")) << result.out;
  EXPECT_EQ(testing::read_host_file(folder.folder() / "out.pic"), old_contents);
  EXPECT_EQ(names_in(folder.folder()), (std::vector<std::string>{"out.pic", "p.mac"}));
}

// A sticky folder (as /tmp) keeps root's file from being renamed over by
// another user, who may still write it: it is written in place.
TEST(KorvanAsAUser, WritesAnothersFileInAStickyFolderInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  if (!setpriv_runs()) GTEST_SKIP() << "setpriv does not run";
  const TempDir dir;
  fs::permissions(dir.path(), fs::perms(01777));
  fs::copy_file(picture, dir.path() / "p.mac");
  write_whole(dir.path() / "out.pic", old_contents);
  ::chmod((dir.path() / "p.mac").c_str(), 0644);
  ::chmod((dir.path() / "out.pic").c_str(), 0666);
  const ProcessResult result = korvan_as_user(dir.path(), {"0", "p.mac", "out"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(testing::read_host_file(dir.path() / "out.pic"), conversion("0"));
  struct stat status {};
  ASSERT_EQ(::stat((dir.path() / "out.pic").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
}

// ----- What is not a regular file ------------------------------------------

// A null device (1,3) or a FIFO of the test's own as out.pic, or out.pic a
// link to one.
struct NodeCase {
  const char* name;
  bool fifo;
  bool through_link;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class KorvanIntoANode : public ::testing::TestWithParam<NodeCase> {};

// KORVAN seeks back to patch the block count: what cannot seek holds the
// PIC file until the close, so a FIFO's reader gets it whole, and the node
// and the link stay.
TEST_P(KorvanIntoANode, WritesTheWholePicFileIntoItAndLeavesIt) {
  const NodeCase& c = GetParam();
  const Workspace work;
  const fs::path folder = work.dir.path();
  fs::remove(folder / "out.pic");
  pc::testing::TestNode node(c.fifo ? pc::testing::TestNode::Kind::fifo : pc::testing::TestNode::Kind::null_device,
                             folder / (c.through_link ? "node" : "out.pic"));
  pc::testing::require(node.made(), "device node of our own");
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  if (c.through_link) fs::create_symlink("node", folder / "out.pic");
  ProcessOptions options;
  options.directory = folder;
  const ProcessResult result = run_process({KORVAN_PATH, "0", "p.mac", "out"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  if (c.fifo) {
    const std::string got = node.received();
    EXPECT_EQ(Bytes(got.begin(), got.end()), conversion("0"));
  }
  EXPECT_EQ(fs::status(folder / "out.pic").type(), c.fifo ? fs::file_type::fifo : fs::file_type::character);
  EXPECT_EQ(fs::is_symlink(folder / "out.pic"), c.through_link);
  EXPECT_EQ(names_in(folder), c.through_link ? (std::vector<std::string>{"node", "out.pic", "p.mac"})
                                             : (std::vector<std::string>{"out.pic", "p.mac"}));
}

INSTANTIATE_TEST_SUITE_P(Nodes, KorvanIntoANode,
                         ::testing::Values(NodeCase{"ADevice", false, false}, NodeCase{"AFifo", true, false},
                                           NodeCase{"ALinkToADevice", false, true},
                                           NodeCase{"ALinkToAFifo", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ----- Output that nobody reads -------------------------------------------

// korvan 0 p.mac out | true, made certain: perl (essential in Debian) makes
// standard output a pipe whose reader is gone before korvan starts; SIGPIPE
// has its default action there.
TEST(KorvanOutput, APipeWithoutAReaderDoesNotStopTheConversion) {
  const Workspace work;
  const std::string closed_output = "pipe(my $r, my $w) or die; close $r; open(STDOUT, '>&', $w) or die; exec @ARGV";
  ProcessOptions options;
  options.directory = work.dir.path();
  const ProcessResult result = run_process({"perl", "-e", closed_output, KORVAN_PATH, "0", "p.mac", "out"}, options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(testing::read_host_file(work.dir.path() / "out.pic"), conversion("0"));
}

// ----- Names as the user typed them ---------------------------------------

ProcessResult korvan_in(const fs::path& folder, const std::vector<std::string>& words) {
  std::vector<std::string> argv{KORVAN_PATH};
  argv.insert(argv.end(), words.begin(), words.end());
  ProcessOptions options;
  options.directory = folder;
  return run_process(argv, options);
}

const fs::path other_picture = fs::path(KORVAN_CORPUS_DIR) / "gomac-plain.mac";

// A source beside its twin in another case is the one typed, and so is one
// whose name holds a colon (a Mac name) or is 60 characters and more.
TEST(KorvanNames, ConvertsTheSourceTyped) {
  for (const std::string& source :
       std::vector<std::string>{"CARD.mac", "Q:A", std::string(60, 's'), std::string(240, 's') + ".mac"}) {
    SCOPED_TRACE(source);
    const TempDir work;
    fs::copy_file(picture, work.path() / source);
    fs::copy_file(other_picture, work.path() / "card.mac");
    const ProcessResult result = korvan_in(work.path(), {"0", source, "out"});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(testing::read_host_file(work.path() / "out.pic"), conversion("0"));
  }
}

// The destination is the word typed and ".pic", whatever its case, its
// colons and its length, up to the host's longest name; a file that differs
// from it only in case is another file, left as it was.
TEST(KorvanNames, WritesTheDestinationTyped) {
  std::vector<std::string> destinations{"x", "Ref Card B", "MyCard", "R:B", "C:new", std::string(251, 'd')};
  for (std::size_t length = 55; length <= 70; ++length) destinations.push_back(std::string(length, 'L'));
  for (const std::string& dest : destinations) {
    SCOPED_TRACE(dest);
    const Workspace work;
    write_whole(work.dir.path() / "mycard.pic", old_contents);
    const ProcessResult result = korvan_in(work.dir.path(), {"0", "p.mac", dest});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    const std::string made = (dest.starts_with("C:") ? dest.substr(2) : dest) + ".pic";
    EXPECT_EQ(testing::read_host_file(work.dir.path() / made), conversion("0"));
    EXPECT_EQ(testing::read_host_file(work.dir.path() / "mycard.pic"), old_contents);
    EXPECT_EQ(testing::read_host_file(work.dir.path() / "out.pic"), old_contents);
    EXPECT_EQ(names_in(work.dir.path()).size(), 4u);
  }
}

// What cannot be a destination: the source under the name of its word
// (the whole word wins over the word and ".pic"), and a folder, which leaves
// a name with no file part (nothing is written there).
TEST(KorvanNames, RefusesTheSourceAndFoldersAsDestinations) {
  const struct {
    std::string dest;
    std::string message;
  } cases[] = {
      {"same", "Destination file same.pic is the source file"},
      {"sub/", "Cannot create destination file sub/.pic: path not found"},
      {".", "Cannot create destination file .pic: path not found"},
      {"..", "Cannot create destination file .pic: path not found"},
      {"my sub/", "Cannot create destination file d:\\.pic: path not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    const TempDir work;
    fs::copy_file(picture, work.path() / "same.pic");
    fs::create_directory(work.path() / "sub");
    fs::create_directory(work.path() / "my sub");
    const ProcessResult result = korvan_in(work.path(), {"0", "SAME.PIC", c.dest});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.ends_with("\r\n" + c.message + "\r\n")) << result.out;
    EXPECT_EQ(testing::read_host_file(work.path() / "same.pic"), testing::read_host_file(picture));
    EXPECT_EQ(names_in(work.path()), (std::vector<std::string>{"my sub", "same.pic", "sub"}));
    EXPECT_TRUE(fs::is_empty(work.path() / "sub"));
    EXPECT_TRUE(fs::is_empty(work.path() / "my sub"));
  }
}

}  // namespace
}  // namespace korvan
