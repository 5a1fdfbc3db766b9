// Where pic2png's PNG and the frames display's frames go: a link stands for
// its file and stays, a device or FIFO of the test's own takes the PNG as
// it is and stays, "-" is standard output; and a run ended by TERM, INT or
// HUP at any moment of writing leaves the old file or the whole new one,
// and no temporary name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using pc::testing::call_number;
using pc::testing::file_text;
using pc::testing::names_in;
using pc::testing::ProcessOptions;
using pc::testing::ProcessResult;
using pc::testing::run_process;

const std::string bin = PROGRAMS_DIR;

ProcessResult run_in(const fs::path& folder, const std::vector<std::string>& argv, const std::string& input = "") {
  ProcessOptions options;
  options.directory = folder;
  options.input = input;
  return run_process(argv, options);
}

// A folder with the test card's PIC file, and the PNG pic2png makes of it
// under a plain name.
class PngPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(bin + "/pic2png") || !fs::exists(bin + "/korvan")) GTEST_SKIP() << "pic2png or korvan not built";
    fs::copy_file(SAMPLE_PICTURE, dir_.path() / "card.mac");
    ASSERT_EQ(run_in(dir_.path(), {bin + "/korvan", "0", "card.mac", "card"}).exit_code, 0);
    fs::remove(dir_.path() / "card.mac");
    const pc::testing::TempDir plain;
    fs::copy_file(dir_.path() / "card.pic", plain.path() / "card.pic");
    ASSERT_EQ(run_in(plain.path(), {bin + "/pic2png", "card.pic", "card.png"}).exit_code, 0);
    png_ = file_text(plain.path() / "card.png");
  }

  pc::testing::TempDir dir_;
  std::string png_;
};

TEST_F(PngPlaces, DashIsStandardOutput) {
  const ProcessResult result = run_in(dir_.path(), {bin + "/pic2png", "card.pic", "-"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, png_);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"card.pic"});
}

// As /dev/stdout is: a link to /proc's link to the descriptor, here one of
// the test's own, so that no system name is at stake.
TEST_F(PngPlaces, ALinkToStandardOutputThroughProcWritesThere) {
  fs::create_symlink("/proc/self/fd/1", dir_.path() / "stdout.png");
  const ProcessResult result = run_in(dir_.path(), {bin + "/pic2png", "card.pic", "stdout.png"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, png_);
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "stdout.png"));
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"card.pic", "stdout.png"}));
}

TEST_F(PngPlaces, ThroughALinkTheFileIsReplacedWithItsModeAndTheLinkStays) {
  fs::create_directory(dir_.path() / "real");
  std::ofstream(dir_.path() / "real" / "card.png") << "OLD";
  ASSERT_EQ(::chmod((dir_.path() / "real" / "card.png").c_str(), 0640), 0);
  fs::create_symlink("real/card.png", dir_.path() / "card.png");
  const ProcessResult result = run_in(dir_.path(), {bin + "/pic2png", "card.pic", "card.png"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "card.png"));
  EXPECT_EQ(file_text(dir_.path() / "real" / "card.png"), png_);
  struct stat status {};
  ASSERT_EQ(::stat((dir_.path() / "real" / "card.png").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(dir_.path() / "real"), std::vector<std::string>{"card.png"});
}

struct NodeCase {
  const char* name;
  bool fifo;
  bool through_link;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class PngIntoANode : public PngPlaces, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(PngIntoANode, TakesThePngAsItIsAndStays) {
  if (IsSkipped()) return;
  const NodeCase& c = GetParam();
  pc::testing::TestNode node(c.fifo ? pc::testing::TestNode::Kind::fifo : pc::testing::TestNode::Kind::null_device,
                             dir_.path() / (c.through_link ? "node" : "out.png"));
  pc::testing::require(node.made(), "device node of our own");
  if (IsSkipped() || HasFatalFailure()) return;
  if (c.through_link) fs::create_symlink("node", dir_.path() / "out.png");
  const ProcessResult result = run_in(dir_.path(), {bin + "/pic2png", "card.pic", "out.png"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  if (c.fifo) {
    EXPECT_EQ(node.received(), png_);
  }
  EXPECT_EQ(fs::status(dir_.path() / "out.png").type(), c.fifo ? fs::file_type::fifo : fs::file_type::character);
  EXPECT_EQ(fs::is_symlink(dir_.path() / "out.png"), c.through_link);
  EXPECT_EQ(names_in(dir_.path()), c.through_link ? (std::vector<std::string>{"card.pic", "node", "out.png"})
                                                  : (std::vector<std::string>{"card.pic", "out.png"}));
}

INSTANTIATE_TEST_SUITE_P(Nodes, PngIntoANode,
                         ::testing::Values(NodeCase{"ADevice", false, false}, NodeCase{"AFifo", true, false},
                                           NodeCase{"ALinkToADevice", false, true},
                                           NodeCase{"ALinkToAFifo", true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// ----- Ended by a signal while it writes ------------------------------------

// pic2png replacing card.png, or vistel's frames display replacing
// frames/0000.png; the new file unnamed (O_TMPFILE), or named from the
// start as where the file system has no unnamed files (the unnamed open made
// to fail with EOPNOTSUPP); the signal at the write of the PNG, at its link
// under a temporary name, or at the rename that gives it its name.
enum class Writer : uint8_t { pic2png, frames };
enum class NewFile : uint8_t { unnamed, named };
enum class Moment : uint8_t { write, link, rename };

struct KillCase {
  Writer writer;
  NewFile file;
  Moment moment;
  int signal;
};

std::string case_name(const KillCase& c) {
  const char* moments[] = {"Write", "Link", "Rename"};
  const char* signal = c.signal == SIGTERM ? "Term" : c.signal == SIGINT ? "Int" : "Hup";
  return std::string(c.writer == Writer::pic2png ? "Pic2png" : "Frames") +
         (c.file == NewFile::unnamed ? "Unnamed" : "Named") + moments[static_cast<int>(c.moment)] + signal;
}
void PrintTo(const KillCase& c, std::ostream* out) { *out << case_name(c); }

class KilledWriter : public PngPlaces, public ::testing::WithParamInterface<KillCase> {
 protected:
  // The folder the PNG is written in and its name there.
  fs::path folder() const { return GetParam().writer == Writer::pic2png ? dir_.path() : dir_.path() / "frames"; }
  std::string png_name() const { return GetParam().writer == Writer::pic2png ? "card.png" : "0000.png"; }

  // A run under strace with these injections.
  pc::testing::TracedRun traced(const std::vector<std::string>& injections) {
    ProcessOptions options;
    options.directory = dir_.path();
    std::vector<std::string> argv{bin + "/pic2png", "card.pic", "card.png"};
    if (GetParam().writer == Writer::frames) {
      fs::copy_file(SAMPLE_PICTURE, dir_.path() / "card.mac", fs::copy_options::overwrite_existing);
      argv = {bin + "/vistel", "card.mac"};
      options.environment.push_back("PC_DISPLAY=frames:frames");
      options.input = "q";
    }
    return pc::testing::run_traced(argv, "openat,write,close,linkat,renameat2", injections, options);
  }
};

TEST_P(KilledWriter, LeavesTheOldFileOrTheWholeNewOneAndNoTemporaryName) {
  if (IsSkipped()) return;
  pc::testing::require_tool("strace");
  if (IsSkipped() || HasFatalFailure()) return;
  const KillCase& c = GetParam();
  fs::create_directories(folder());
  std::ofstream(folder() / png_name()) << "OLD";

  // A first run, to count the calls: it writes the new file.
  std::vector<std::string> injections;
  if (c.file == NewFile::named) {
    const int unnamed_open = call_number(traced({}).calls, "openat", "O_TMPFILE");
    ASSERT_GT(unnamed_open, 0);
    injections.push_back("inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed_open));
  }
  const pc::testing::TracedRun counted = traced(injections);
  ASSERT_EQ(counted.result.exit_code, 0) << counted.result.err;
  const std::vector<std::string>& calls = counted.calls;
  const std::string new_png = file_text(folder() / png_name());
  ASSERT_NE(new_png, "OLD");
  std::ofstream(folder() / png_name()) << "OLD";

  const std::string at = "signal=" + std::to_string(c.signal) + ":when=";
  switch (c.moment) {
    case Moment::write: {
      const std::vector<int> writes = pc::testing::writes_to_new_file(calls, png_name(), "write");
      ASSERT_EQ(writes.size(), 1u) << "the PNG reaching the host in one write";
      injections.push_back("inject=write:" + at + std::to_string(writes[0]));
      break;
    }
    case Moment::link:
      ASSERT_GT(call_number(calls, "linkat", "." + png_name() + "."), 0);
      injections.push_back("inject=linkat:" + at + "1");
      break;
    case Moment::rename:
      injections.push_back("inject=renameat2:" + at + "1");
      break;
  }
  const std::vector<std::string> before = names_in(dir_.path());
  const ProcessResult result = traced(injections).result;
  EXPECT_EQ(result.exit_code, 128 + c.signal) << result.err;
  // From the link under a temporary name to the rename the signals are held;
  // a signal at the rename of a file named from the start comes as the call
  // is made.
  EXPECT_EQ(file_text(folder() / png_name()), c.moment == Moment::write ? "OLD" : new_png);
  EXPECT_EQ(names_in(dir_.path()), before);
  if (c.writer == Writer::frames) {
    EXPECT_EQ(names_in(folder()), std::vector<std::string>{png_name()});
  }
}

std::vector<KillCase> kill_cases() {
  std::vector<KillCase> cases;
  for (const Writer writer : {Writer::pic2png, Writer::frames}) {
    for (const NewFile file : {NewFile::unnamed, NewFile::named}) {
      for (const Moment moment : {Moment::write, Moment::link, Moment::rename}) {
        if (file == NewFile::named && moment == Moment::link) continue;  // never linked
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) cases.push_back({writer, file, moment, signal});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledWriter, ::testing::ValuesIn(kill_cases()),
                         [](const auto& test) { return case_name(test.param); });

}  // namespace
