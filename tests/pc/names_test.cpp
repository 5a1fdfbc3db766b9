#include "pc/dos/names.h"

#include <gtest/gtest.h>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

struct NameCase {
  const char* name;
  std::string dos_name;
  std::string host_path;
  DosError error;
  bool exists;
};

class NameLookup : public ::testing::TestWithParam<NameCase> {
 protected:
  NameLookup() {
    for (const char* path : {"Pictures/Cat.MAC", "Pictures/cat.mac", "Pictures/CAT.mac", "Pictures/dog.MAC",
                             "pictures/other.mac", "README", "/abs/Root.TXT"}) {
      files.add_file(path, {});
    }
  }
  FakeFileSystem files;
};

TEST_P(NameLookup, FindsTheHostPath) {
  const NameCase& c = GetParam();
  const ResolvedName resolved = resolve_dos_name(files, c.dos_name);
  EXPECT_EQ(resolved.error, c.error);
  if (c.error != DosError::none) return;
  EXPECT_EQ(resolved.host_path, c.host_path);
  EXPECT_EQ(resolved.exists, c.exists);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameLookup,
    ::testing::Values(
        NameCase{"AnExactMatchWins", "Pictures/cat.mac", "Pictures/cat.mac", DosError::none, true},
        NameCase{"OtherwiseTheFirstInByteOrderOfTheCaseOnlyMatches", "PICTURES\\CAT.MAC", "Pictures/CAT.mac",
                 DosError::none, true},
        NameCase{"DirectoriesMatchingOnlyInCaseTakeTheFirstInByteOrder", "PICTURES\\DOG.mac", "Pictures/dog.MAC",
                 DosError::none, true},
        NameCase{"ExactDirectoryWinsOverOneInAnotherCase", "pictures\\OTHER.MAC", "pictures/other.mac", DosError::none,
                 true},
        NameCase{"BackslashAndSlashBothSeparate", "Pictures\\dog.mac", "Pictures/dog.MAC", DosError::none, true},
        NameCase{"TheDriveIsDropped", "C:readme", "README", DosError::none, true},
        NameCase{"DotAndDotDotAreFollowed", "Pictures\\.\\..\\README", "README", DosError::none, true},
        NameCase{"ALeadingSeparatorStartsAtTheRoot", "\\ABS\\root.txt", "/abs/Root.TXT", DosError::none, true},
        NameCase{"AMissingFileKeepsTheNameAsGiven", "PICTURES\\New.Pic", "Pictures/New.Pic", DosError::none, false},
        NameCase{"AMissingDirectoryIsPathNotFound", "NOWHERE\\CAT.MAC", "", DosError::path_not_found, false},
        NameCase{"AFileUsedAsADirectoryIsPathNotFound", "README\\X", "", DosError::path_not_found, false},
        NameCase{"AnEmptyNameIsPathNotFound", "", "", DosError::path_not_found, false}),
    CaseName{});

}  // namespace
}  // namespace pc::testing
