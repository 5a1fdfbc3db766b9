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
    short_name(pictures, "My Card.mac");
    short_name(pictures, "My Notes");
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
    const ResolvedName resolved = resolve_dos_name(files, fresh, drives, {}, c.dos_name);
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
  const ResolvedName resolved =
      resolve_dos_name(files, listings, Drives{}, {}, "PICTURES/a picture with a long name.MAC");
  EXPECT_TRUE(resolved.exists);
  EXPECT_EQ(resolved.host_path, "Pictures/A Picture With A Long Name.mac");
  EXPECT_EQ(files.listing_count(), 1);
}

// An alias is the run's own: making one lists no folder, and a host file
// that happens to carry the same short name is not reached through it.
TEST(Aliases, AreTheRunsOwnAndListNoFolder) {
  FakeFileSystem files;
  files.add_file("Pictures/MYCARD~1.PIC", {});
  files.add_file("Pictures/My Card.PIC", {});
  Drives drives;
  Drive& pictures = *drives.drive_for("Pictures");
  EXPECT_EQ(short_name(pictures, "My Card"), "MYCARD~1");
  EXPECT_EQ(files.listing_count(), 0);
  FolderListings listings;
  EXPECT_EQ(resolve_dos_name(files, listings, drives, {}, "D:MYCARD~1.PIC").host_path, "Pictures/My Card.PIC");
}

// A copy of the drives (a trial of the command tail's numbering) starts
// with the original's drives and their aliases; what it gives or makes
// after that is its own, and the original's stay as they were.
TEST(Drives, ACopyStartsAsTheOriginalAndGoesOnAlone) {
  Drives drives;
  Drive& pictures = *drives.drive_for("Pictures");
  EXPECT_EQ(short_name(pictures, "My Card"), "MYCARD~1");
  Drives copy = drives;
  ASSERT_NE(copy.find('C'), nullptr);
  EXPECT_EQ(copy.find('C')->folder, "/");
  ASSERT_NE(copy.find('D'), nullptr);
  EXPECT_EQ(copy.find('D')->folder, "Pictures");
  Drive& copied_pictures = *copy.drive_for("Pictures");
  EXPECT_EQ(short_name(copied_pictures, "My Card"), "MYCARD~1");
  EXPECT_EQ(short_name(copied_pictures, "My Cat"), "MYCAT~1");
  EXPECT_EQ(copy.drive_for("Notes")->letter, 'E');
  EXPECT_EQ(drives.find('E'), nullptr);
  EXPECT_EQ(pictures.aliases.size(), 1u);
}

// A name the drive gave as itself keeps its stem from later aliases, and an
// alias keeps its stem from a later short name, so that distinct host names
// have distinct short names.
TEST(Aliases, DifferFromTheNamesTheDriveGaveAsThemselves) {
  Drives drives;
  Drive& pictures = *drives.drive_for("Pictures");
  EXPECT_EQ(short_name(pictures, "MYCARD~1.PIC"), "MYCARD~1.PIC");
  EXPECT_EQ(short_name(pictures, "My Card.pic"), "MYCARD~2.PIC");
  EXPECT_EQ(short_name(pictures, "MYCARD~2.TXT"), "MYCARD~3.TXT");
}

// Names from the words of the command line: the word as typed, in its own
// case; a word followed by what the program added exactly as written.
struct TypedCase {
  const char* name;
  std::vector<TypedWord> words;
  std::string dos_name;
  std::string host_path;
  bool exists;
  DosError error = DosError::none;
};

class TypedName : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedName, IsTheWordAsTheUserTypedIt) {
  const TypedCase& c = GetParam();
  FakeFileSystem files;
  for (const char* path : {"CARD.mac", "card.mac", "dog.mac", "mycard.pic", "same.pic", "OUT.PIC", "Sub/x", "sub/.x/x",
                           "My Pics/Ref Card A", "Q:A"}) {
    files.add_file(path, {});
  }
  Drives drives;
  drives.drive_for("My Pics");
  FolderListings listings;
  const ResolvedName resolved = resolve_dos_name(files, listings, drives, c.words, c.dos_name);
  EXPECT_EQ(resolved.error, c.error);
  if (c.error != DosError::none) return;
  EXPECT_EQ(resolved.host_path, c.host_path);
  EXPECT_EQ(resolved.exists, c.exists);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypedName,
    ::testing::Values(
        TypedCase{"AWholeWordIsAsTypedWhenThatExists", {{"CARD.mac", "CARD.mac"}}, "card.mac", "CARD.mac", true},
        TypedCase{"AWholeWordInAnotherCaseFindsItsFileAsDosDoes", {{"DOG.MAC", "DOG.MAC"}}, "dog.mac", "dog.mac", true},
        TypedCase{"ANewWholeWordTakesTheTypedSpelling", {{"New.Mac", "New.Mac"}}, "new.mac", "New.Mac", false},
        TypedCase{"AWordAndTheAdditionAreExactlyAsWritten", {{"MyCard", "MyCard"}}, "mycard.pic", "MyCard.pic", false},
        TypedCase{"TheWholeWordWinsOverAWordAndAnAddition",
                  {{"0", "0"}, {"SAME.PIC", "SAME.PIC"}, {"same", "same"}},
                  "same.pic",
                  "same.pic",
                  true},
        TypedCase{"TheLongestWordFollowedWins", {{"A", "A"}, {"A.b", "A.b"}}, "a.b.pic", "A.b.pic", false},
        TypedCase{"AnAdditionIsAnExtension", {{"A", "A"}, {"Ab", "Ab"}}, "abc.pic", "abc.pic", false},
        TypedCase{"AnAdditionWithASeparatorIsNone", {{"Sub", "Sub"}}, "sub\\.x\\x", "sub/.x/x", true},
        TypedCase{"SeparatorsAreAlike", {{"Sub/x", "Sub/x"}}, "SUB\\X", "Sub/x", true},
        TypedCase{"AnAliasStandsForTheWordAsTyped",
                  {{"D:REFCAR~1", "My Pics/Ref Card A"}},
                  "d:refcar~1",
                  "My Pics/Ref Card A",
                  true},
        TypedCase{"AnAliasAndAnAdditionAreTheWordAndTheAddition",
                  {{"D:REFCAR~1", "My Pics/Ref Card A"}},
                  "d:refcar~1.pic",
                  "My Pics/Ref Card A.pic",
                  false},
        TypedCase{"AColonNameIsItsWord", {{"D:QA~1", "Q:A"}}, "d:qa~1", "Q:A", true},
        TypedCase{"ANameFromNoWordFollowsTheDosRule", {{"Out.Old", "Out.Old"}}, "out.pic", "OUT.PIC", true},
        TypedCase{"AWordAndAnAdditionNeedTheirFolder",
                  {{"NoDir/X", "NoDir/X"}},
                  "nodir/x.pic",
                  "",
                  false,
                  DosError::path_not_found}),
    CaseName{});

// KORVAN's destination, and a source typed in its own case, need neither a
// listing nor a question, however large the folder.
TEST(TypedName, NeedsNoListing) {
  FakeFileSystem files;
  files.add_file("CARD.mac", {});
  files.add_file("mycard.pic", {});
  files.reported_directory_bytes = uint64_t{1} << 30;
  const std::vector<TypedWord> words{{"CARD.mac", "CARD.mac"}, {"MyCard", "MyCard"}};
  FolderListings listings;
  for (const char* name : {"card.mac", "mycard.pic"}) {
    EXPECT_EQ(resolve_dos_name(files, listings, Drives{}, words, name).error, DosError::none);
  }
  EXPECT_EQ(files.listing_count(), 0);
  EXPECT_EQ(files.question_count(), 0);
}

}  // namespace
}  // namespace pc::testing
