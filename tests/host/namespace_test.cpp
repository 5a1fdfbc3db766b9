// korvan and pic2png in a mount namespace of their own (unshare): with an
// empty tmpfs over /proc, as in a chroot or a minimal container, they still
// put their files in place; on a read-only disk they say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/host_files.h"
#include "tests/support/process.h"

// The programs are built as this test is: with AddressSanitizer, whose
// run-time reads its options (no leak check) from /proc/self/environ.
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifndef SANITIZED_BUILD
#define SANITIZED_BUILD 0
#endif

namespace {

namespace fs = std::filesystem;
using pc::testing::run_process;

const std::string bin = PROGRAMS_DIR;

class InANamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(bin + "/pic2png") || !fs::exists(bin + "/korvan")) GTEST_SKIP() << "pic2png or korvan not built";
    pc::testing::require(run_process({"unshare", "-rm", "true"}).exit_code == 0, "mount namespace (unshare -rm)");
    if (IsSkipped() || HasFatalFailure()) return;
    fs::copy_file(SAMPLE_PICTURE, dir_.path() / "card.mac");
  }

  // Runs the script in a mount namespace of its own, in the test's folder,
  // with $1 korvan and $2 pic2png.
  pc::testing::ProcessResult run_script(const std::string& script) {
    pc::testing::ProcessOptions options;
    options.directory = dir_.path();
    options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer needs /proc
    return run_process({"unshare", "-rm", "sh", "-c", script, "sh", bin + "/korvan", bin + "/pic2png"}, options);
  }

  pc::testing::TempDir dir_;
};

TEST_F(InANamespace, WithoutProcTheNewFilesTakeTheirNamesOverTheOldOnes) {
#if SANITIZED_BUILD
  GTEST_SKIP() << "a sanitizer build's programs read their options from /proc";
#endif
  const std::string script = R"(
    mount -t tmpfs none /proc || exit 90
    [ -e /proc/self ] && exit 91
    printf OLD > card.pic
    printf OLD > card.png
    "$1" 0 card.mac card > korvan.out || exit 92
    "$2" card.pic card.png || exit 93
    "$2" card.pic new.png || exit 94
    exit 0)";
  const auto result = run_script(script);
  ASSERT_NE(result.exit_code, 90) << "tmpfs not mounted over /proc: " << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string pic = pc::testing::file_text(dir_.path() / "card.pic");
  EXPECT_TRUE(pic.starts_with("\x34\x12")) << pic.size() << " bytes";
  EXPECT_TRUE(pc::testing::file_text(dir_.path() / "card.png").starts_with("\x89PNG"));
  EXPECT_EQ(pc::testing::file_text(dir_.path() / "new.png"), pc::testing::file_text(dir_.path() / "card.png"));
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " left behind";
  }
}

TEST_F(InANamespace, OnAReadOnlyDiskKorvanSaysTheDiskIsWriteProtected) {
  const std::string script = R"(
    mkdir disk && mount -t tmpfs -o ro none disk || exit 90
    "$1" 0 card.mac disk/out
    echo "korvan $?"
    "$1" 0 card.mac card > korvan.out && "$2" card.pic disk/out.png
    echo "pic2png $?")";
  const auto result = run_script(script);
  ASSERT_NE(result.exit_code, 90) << "read-only tmpfs not mounted: " << result.err;
  EXPECT_TRUE(result.out.find("\r\nCannot create destination file disk/out.pic: disk write-protected\r\nkorvan 1\n") !=
              std::string::npos)
      << result.out;
  EXPECT_TRUE(result.out.ends_with("pic2png 1\n")) << result.out;
  EXPECT_TRUE(result.err.ends_with("pic2png: cannot create disk/out.png: Read-only file system\n")) << result.err;
}

}  // namespace
