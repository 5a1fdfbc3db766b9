/*
 * Starts real sh and true children through run_process and compares what comes back: both output
 * streams, the exit code and the effect of the options. with_input builds options that carry
 * nothing but input. The last test checks that a TempDir deletes its folder when its scope ends.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pc::testing {
namespace {

ProcessOptions with_input(std::string input) {
  ProcessOptions options;
  options.input = std::move(input);
  return options;
}

TEST(RunProcess, FeedsInputAndCollectsOutputErrorAndExitCode) {
  const ProcessResult result = run_process({"sh", "-c", "cat; echo oops >&2; exit 3"}, with_input("hello"));
  EXPECT_EQ(result.out, "hello");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.exit_code, 3);
}

// 1 MiB is more than a pipe holds by default, so cat's output has to be read while its input is
// still being written, or both sides would wait for each other.
TEST(RunProcess, LargeStreamsBothWaysDoNotDeadlock) {
  const std::string input(1 << 20, 'x');
  const ProcessResult result = run_process({"sh", "-c", "cat; head -c 300000 /dev/zero >&2"}, with_input(input));
  EXPECT_EQ(result.out.size(), input.size());
  EXPECT_EQ(result.err.size(), 300000u);
}

// The child exits without reading, so the write meets a closed pipe; that must not end the run.
TEST(RunProcess, AChildThatIgnoresItsInputStillFinishes) {
  const ProcessResult result = run_process({"true"}, with_input(std::string(1 << 20, 'x')));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(RunProcess, EnvironmentOverridesAndWorkingDirectoryApply) {
  TempDir dir;
  ProcessOptions options;
  options.environment = {"PC_DISPLAY=none"};
  options.directory = dir.path();
  const ProcessResult result = run_process({"sh", "-c", "echo \"$PC_DISPLAY\"; pwd"}, options);
  EXPECT_EQ(result.out, "none\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(RunProcess, ASignalGives128PlusItsNumber) {
  EXPECT_EQ(run_process({"sh", "-c", "kill -9 $$"}).exit_code, 128 + 9);
}

TEST(TempDir, IsRemovedWithWhatItHolds) {
  std::filesystem::path kept;
  {
    TempDir dir;
    kept = dir.path();
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_TRUE(std::filesystem::is_directory(kept));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace pc::testing
