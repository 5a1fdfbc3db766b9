/*
 * Runs steps_taken over a table of paths and compares the absolute path that remains.
 */
#include "pc/path_steps.h"

#include <gtest/gtest.h>

#include <string>

namespace pc {
namespace {

struct StepsCase {
  const char* path;
  const char* taken;
};

class StepsTaken : public testing::TestWithParam<StepsCase> {};

TEST_P(StepsTaken, LeavesOnlyTheStepsThatRemain) { EXPECT_EQ(steps_taken(GetParam().path), GetParam().taken); }

// A ".." at the root stays there, so "/a/../../.." ends at "/"; "..b" and ".c" are ordinary names
// and are kept.
INSTANTIATE_TEST_SUITE_P(Paths, StepsTaken,
                         testing::Values(StepsCase{"", "/"}, StepsCase{"/", "/"}, StepsCase{"a", "/a"},
                                         StepsCase{"/a/b", "/a/b"}, StepsCase{"//a///b/", "/a/b"},
                                         StepsCase{"/a/./b/.", "/a/b"}, StepsCase{"/a/b/..", "/a"},
                                         StepsCase{"/a/../../..", "/"}, StepsCase{"/../a", "/a"},
                                         StepsCase{"/a/..b/.c", "/a/..b/.c"}, StepsCase{"a/b/../../c/", "/c"}));

}  // namespace
}  // namespace pc
