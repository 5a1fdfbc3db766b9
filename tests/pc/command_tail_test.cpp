// The command tail made from host words: words that DOS carries pass as
// they are; host paths it cannot carry get drives and aliases.
#include "pc/dos/command_tail.h"

#include <gtest/gtest.h>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

struct TailCase {
  const char* name;
  std::vector<std::string> words;
  std::string tail;
  std::vector<std::string> host_files = {};  // already in the current directory
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, IsMadeAsLaterDosSystemsMadeIt) {
  FakeFileSystem files;
  for (const auto& file : GetParam().host_files) files.add_file(file, {});
  FolderListings listings;
  Drives drives;
  std::string tail = "unchanged";
  std::string message;
  ASSERT_TRUE(build_command_tail(GetParam().words, files, listings, drives, tail, message)) << message;
  EXPECT_EQ(tail, GetParam().tail);
}

const std::string folder_of_40 = std::string(40, 'd') + "/";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    ::testing::Values(
        TailCase{"NoWordsGiveAnEmptyTail", {}, ""},
        TailCase{"WordsAreSeparatedByOneBlank", {"0", "pic.mac", "out"}, " 0 pic.mac out"},
        TailCase{"CapitalsHighBytesAndPathsPassUnchanged",
                 {"PIC.MAC", "\x80\xFF", "../a/b.c"},
                 " PIC.MAC \x80\xFF ../a/b.c"},
        TailCase{"WordsOf63CharactersMakingATailOf126PassUnchanged",
                 {std::string(63, 'w'), std::string(61, 'v')},
                 " " + std::string(63, 'w') + " " + std::string(61, 'v')},
        TailCase{"AWordWithBlanksGetsADriveAndAnAlias", {"0", "IBOL Ref Card A"}, " 0 D:IBOLRE~1"},
        TailCase{"TheAliasKeepsThreeCharactersOfWhatFollowsTheFirstDot",
                 {"my card.old", "my.card v2"},
                 " D:MYCARD~1.OLD D:MY~1.CAR"},
        TailCase{"ATabAQuoteAndAControlByteAreMappedAndDropped",
                 {"a\tb", "say\"hi\"", "line\rend"},
                 " D:AB~1 D:SAYHI~1 D:LINEEN~1"},
        TailCase{"TheNextNumberWhenTheFolderHoldsTheStemInAnyCase", {"My Card"}, " D:MYCARD~2", {"mycard~1.pic"}},
        TailCase{"TheNextNumberWhenTheTailGaveTheStem", {"My Card", "My Card.mac"}, " D:MYCARD~1 D:MYCARD~2.MAC"},
        TailCase{"TheTenthNumberShortensTheStem",
                 {"My Card"},
                 " D:MYCAR~10",
                 {"MYCARD~1", "MYCARD~2", "MYCARD~3", "MYCARD~4", "MYCARD~5", "MYCARD~6", "MYCARD~7", "MYCARD~8",
                  "MYCARD~9"}},
        TailCase{"OneHostNameKeepsOneAlias", {"x y", "x y"}, " D:XY~1 D:XY~1"},
        TailCase{"EachFolderHasOneDriveInTheOrderTheWordsNameThem",
                 {"a b/one", "./c d/two", "a b/./three", "c d/x y"},
                 " D:one E:two D:three E:XY~1"},
        TailCase{"TheHostsRootIsC", {"/x y.mac", "/"}, " C:\\XY~1.MAC /"},
        TailCase{"AWordNamingAFolderIsItsDrivesRoot", {"my pics/", "my pics/.."}, " D:\\ E:\\"},
        TailCase{"AWordLongerThan63CharactersIsMapped", {folder_of_40 + std::string(30, 'f')}, " D:FFFFFF~1"},
        TailCase{"ATailTooLongMapsTheLongestWordsFirstUntilItFits",
                 {folder_of_40 + std::string(18, 'p') + ".mac", folder_of_40 + "q.mac", std::string(20, 'r')},
                 " D:PPPPPP~1.MAC " + folder_of_40 + "q.mac " + std::string(20, 'r')}),
    CaseName{});

struct RefusalCase {
  const char* name;
  std::vector<std::string> words;
  std::string message;
};

class CommandTailRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CommandTailRefused, WithAMessageAndNoTail) {
  FakeFileSystem files;
  FolderListings listings;
  Drives drives;
  std::string tail = "unchanged";
  std::string message;
  EXPECT_FALSE(build_command_tail(GetParam().words, files, listings, drives, tail, message));
  EXPECT_EQ(tail, "unchanged");
  EXPECT_EQ(message, GetParam().message);
}

std::vector<std::string> words_in_folders(int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back("folder " + std::to_string(i) + "/x");
  return words;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTailRefused,
    ::testing::Values(
        RefusalCase{"AnEmptyWord", {"0", "", "out"}, "Argument 2 is empty, which a DOS command line cannot carry"},
        RefusalCase{"MoreFoldersThanDrivesDToZ", words_in_folders(24),
                    "The arguments name more host folders than DOS has drive letters for (D: to Z:)"},
        RefusalCase{"WordsThatMappingMakesNoShorter", std::vector<std::string>(64, "ab"),
                    "The arguments make a command line of 192 characters; DOS allows at most 126"}),
    CaseName{});

TEST(CommandTailRefused, TwentyThreeFoldersStillFit) {
  FakeFileSystem files;
  FolderListings listings;
  Drives drives;
  std::string tail;
  std::string message;
  ASSERT_TRUE(build_command_tail(words_in_folders(23), files, listings, drives, tail, message)) << message;
  EXPECT_TRUE(tail.starts_with(" D:x E:x ")) << tail;
  EXPECT_TRUE(tail.ends_with(" Z:x")) << tail;
}

}  // namespace
}  // namespace pc::testing
