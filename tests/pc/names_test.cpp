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

// D: is the folder Pictures, where "My Card.mac" has the alias MYCARD~1.MAC
// and the folder "My Notes" MYNOTE~1.
class NameLookup : public ::testing::TestWithParam<NameCase> {
 protected:
  NameLookup() {
    for (const char* path :
         {"Pictures/Cat.MAC", "Pictures/cat.mac", "Pictures/CAT.mac", "Pictures/dog.MAC", "Pictures/My Card.mac",
          "Pictures/My Notes/a.txt", "pictures/other.mac", "README", "/abs/Root.TXT"}) {
      files.add_file(path, {});
    }
    Drive& pictures = *drives.drive_for("Pictures");
    short_name(files, listings, pictures, "My Card.mac");
    short_name(files, listings, pictures, "My Notes");
  }
  FakeFileSystem files;
  FolderListings listings;
  Drives drives;
};

// Each case twice: with the folders small, so that DOS lists them, and with
// them large, so that it asks for each case variant of a name instead and
// lists nothing. Both ways give the same answer.
TEST_P(NameLookup, FindsTheHostPath) {
  const NameCase& c = GetParam();
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large folders" : "small folders");
    files.reported_directory_bytes = large ? uint64_t{1} << 30 : 0;
    FolderListings fresh;
    const int listings_before = files.listing_count();
    const ResolvedName resolved = resolve_dos_name(files, fresh, drives, c.dos_name);
    EXPECT_EQ(resolved.error, c.error);
    if (large) {
      EXPECT_EQ(files.listing_count(), listings_before);
    }
    if (c.error != DosError::none) continue;
    EXPECT_EQ(resolved.host_path, c.host_path);
    EXPECT_EQ(resolved.exists, c.exists);
  }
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
        NameCase{"CIsTheCurrentDirectoryWithoutASeparator", "c:readme", "README", DosError::none, true},
        NameCase{"CIsTheRootWithOne", "C:\\abs\\root.txt", "/abs/Root.TXT", DosError::none, true},
        NameCase{"AGivenDriveIsItsFolder", "D:cat.mac", "Pictures/cat.mac", DosError::none, true},
        NameCase{"AGivenDrivesFolderIsItsRoot", "d:\\Dog.mac", "Pictures/dog.MAC", DosError::none, true},
        NameCase{"DotDotStaysAtAGivenDrivesRoot", "D:..\\cat.mac", "Pictures/cat.mac", DosError::none, true},
        NameCase{"ADriveNotGivenIsPathNotFound", "E:cat.mac", "", DosError::path_not_found, false},
        NameCase{"AnAliasAsGivenIsItsHostName", "D:MYCARD~1.MAC", "Pictures/My Card.mac", DosError::none, true},
        NameCase{"AnAliasInSmallLettersIsItsHostNameInSmallLetters", "d:mycard~1.mac", "Pictures/My Card.mac",
                 DosError::none, true},
        NameCase{"AnotherExtensionFollowsTheHostNameUpToItsFirstDot", "d:mycard~1.pic", "Pictures/my card.pic",
                 DosError::none, false},
        NameCase{"AnAliasWithoutItsExtensionIsTheHostNameUpToItsFirstDot", "D:MYCARD~1", "Pictures/My Card",
                 DosError::none, false},
        NameCase{"AnAliasOfAFolderLeadsIntoIt", "D:\\MYNOTE~1\\A.TXT", "Pictures/My Notes/a.txt", DosError::none, true},
        NameCase{"AnAliasIsOnlyInItsDrivesRoot", "D:MYNOTE~1\\MYCARD~1.MAC", "Pictures/My Notes/MYCARD~1.MAC",
                 DosError::none, false},
        NameCase{"AnAliasIsNoneOnAnotherDrive", "C:MYCARD~1.MAC", "MYCARD~1.MAC", DosError::none, false},
        NameCase{"DotAndDotDotAreFollowed", "Pictures\\.\\..\\README", "README", DosError::none, true},
        NameCase{"ALeadingSeparatorStartsAtTheRoot", "\\ABS\\root.txt", "/abs/Root.TXT", DosError::none, true},
        NameCase{"AMissingFileKeepsTheNameAsGiven", "PICTURES\\New.Pic", "Pictures/New.Pic", DosError::none, false},
        NameCase{"AMissingDirectoryIsPathNotFound", "NOWHERE\\CAT.MAC", "", DosError::path_not_found, false},
        NameCase{"AFileUsedAsADirectoryIsPathNotFound", "README\\X", "", DosError::path_not_found, false},
        NameCase{"AnEmptyNameIsPathNotFound", "", "", DosError::path_not_found, false}),
    CaseName{});

// Asking for every case variant of a name with many letters would take
// millions of questions: such a name is looked up in a listing however large
// the folder.
TEST(LargeFolder, ANameWithManyLettersIsFoundInItsListing) {
  FakeFileSystem files;
  files.add_file("Pictures/A Picture With A Long Name.mac", {});
  files.reported_directory_bytes = uint64_t{1} << 40;
  FolderListings listings;
  const ResolvedName resolved = resolve_dos_name(files, listings, Drives{}, "PICTURES/a picture with a long name.MAC");
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.host_path, "Pictures/A Picture With A Long Name.mac");
  EXPECT_EQ(files.listing_count(), 1);
}

}  // namespace
}  // namespace pc::testing
