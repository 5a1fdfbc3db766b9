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
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

// Drives starts empty for each case, so the first host folder that needs mapping is D: and aliases
// count from ~1.
TEST_P(CommandTail, IsMadeAsLaterDosSystemsMadeIt) {
  Drives drives;
  CommandLine line;
  std::string message;
  ASSERT_TRUE(build_command_tail(GetParam().words, drives, line, message)) << message;
  EXPECT_EQ(line.tail, GetParam().tail);
}

// With its slash this is 41 characters, so 19 more make a word of 60, one too long to pass, while
// 14 and ".mac" make 59, which still passes.
const std::string folder_of_40 = std::string(40, 'd') + "/";

// The names differ only after the sixth letter that an alias keeps, so all compete for MYCARD.
// Numbers 1 to 9 fit behind six letters; ~10 needs a third character, so the stem drops to MYCAR
// to stay within eight.
std::vector<std::string> my_cards(int count) {
  std::vector<std::string> words;
  for (int i = 1; i <= count; ++i) words.push_back("My Card " + std::to_string(i));
  return words;
}

// Two limits decide what is mapped: 59 characters for a word and 126 for the tail, counting the
// blank before each word. Words of 59, 59 and 5 with three blanks make exactly 126 and pass. In
// the last case 59 + 46 + 30 + 3 is 138, so the longest word goes first; its 14-character alias
// brings the tail to 93 and the others stay as typed. Only the part that needs it gets an alias:
// in "a:b/c" the folder becomes E: and c is kept. Words without a folder share one drive, as Q:A
// and notes:x do.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    ::testing::Values(
        TailCase{"NoWordsGiveAnEmptyTail", {}, ""},
        TailCase{"WordsAreSeparatedByOneBlank", {"0", "pic.mac", "out"}, " 0 pic.mac out"},
        TailCase{"CapitalsHighBytesAndPathsPassUnchanged",
                 {"PIC.MAC", "\x80\xFF", "../a/b.c"},
                 " PIC.MAC \x80\xFF ../a/b.c"},
        TailCase{"WordsOf59CharactersMakingATailOf126PassUnchanged",
                 {std::string(59, 'w'), std::string(59, 'v'), "uuuuu"},
                 " " + std::string(59, 'w') + " " + std::string(59, 'v') + " uuuuu"},
        TailCase{"AWordOf60CharactersIsMapped", {std::string(60, 'w')}, " D:WWWWWW~1"},
        TailCase{"AWordOf63CharactersIsMapped", {std::string(63, 'w')}, " D:WWWWWW~1"},
        TailCase{"AWordOf64CharactersIsMapped", {std::string(64, 'w')}, " D:WWWWWW~1"},
        TailCase{"AWordWithBlanksGetsADriveAndAnAlias", {"0", "IBOL Ref Card A"}, " 0 D:IBOLRE~1"},
        TailCase{"TheAliasKeepsThreeCharactersOfWhatFollowsTheFirstDot",
                 {"my card.old", "my.card v2"},
                 " D:MYCARD~1.OLD D:MY~1.CAR"},
        TailCase{"ATabAQuoteAndAControlByteAreMappedAndDropped",
                 {"a\tb", "say\"hi\"", "line\rend"},
                 " D:AB~1 D:SAYHI~1 D:LINEEN~1"},
        TailCase{"AColonIsAHostNameButAfterADriveCInFront",
                 {"Q:A", "notes:x", "a:b/c", "C:\\x", "c:y"},
                 " D:QA~1 D:NOTESX~1 E:c C:\\x c:y"},
        TailCase{"AColonAfterADriveCIsAHostName", {"C:a:b"}, " D:CAB~1"},
        TailCase{"TheNextNumberWhenTheTailGaveTheStem", {"My Card", "My Card.mac"}, " D:MYCARD~1 D:MYCARD~2.MAC"},
        TailCase{"TheTenthNumberShortensTheStem", my_cards(10),
                 " D:MYCARD~1 D:MYCARD~2 D:MYCARD~3 D:MYCARD~4 D:MYCARD~5 D:MYCARD~6 D:MYCARD~7 D:MYCARD~8 "
                 "D:MYCARD~9 D:MYCAR~10"},
        TailCase{"OneHostNameKeepsOneAlias", {"x y", "x y"}, " D:XY~1 D:XY~1"},
        TailCase{"EachFolderHasOneDriveInTheOrderTheWordsNameThem",
                 {"a b/one", "./c d/two", "a b/./three", "c d/x y"},
                 " D:one E:two D:three E:XY~1"},
        TailCase{"TheHostsRootIsC", {"/x y.mac", "/"}, " C:\\XY~1.MAC /"},
        TailCase{"AWordNamingAFolderIsItsDrivesRoot", {"my pics/", "my pics/.."}, " D:\\ E:\\"},
        TailCase{"AWordLongerThan59CharactersIsMapped", {folder_of_40 + std::string(19, 'f')}, " D:FFFFFF~1"},
        TailCase{"ATailTooLongMapsTheLongestWordsFirstUntilItFits",
                 {folder_of_40 + std::string(14, 'p') + ".mac", folder_of_40 + "q.mac", std::string(30, 'r')},
                 " D:PPPPPP~1.MAC " + folder_of_40 + "q.mac " + std::string(30, 'r')}),
    CaseName{});

// A word passes as it is while a program can still add an extension to it
// within DOS's 63 characters; past that it is mapped, whatever its length,
// and stands for the word typed.
TEST(CommandTail, HasNoCliffInTheLengthOfAWord) {
  // Both words have the same length, one a bare name and one behind the folder, whose 41
  // characters leave at least 14 for the name. New Drives in each pass keep the expected alias at
  // D: and ~1.
  for (std::size_t length = 55; length <= 70; ++length) {
    for (const std::string& word : {std::string(length, 'n'), folder_of_40 + std::string(length - 41, 'n')}) {
      SCOPED_TRACE(word);
      Drives drives;
      CommandLine line;
      std::string message;
      ASSERT_TRUE(build_command_tail(std::vector<std::string>{word}, drives, line, message)) << message;
      ASSERT_EQ(line.words.size(), 1u);
      EXPECT_EQ(line.words[0].host_path, word);
      EXPECT_EQ(line.tail, length <= 59 ? " " + word : " D:NNNNNN~1");
    }
  }
}

// What the file services need to find the words again: each as the tail
// carries it and as the user typed it (for a word that passes as it is, as
// DOS reads it: C: the host's root, '\' a separator).
TEST(CommandTail, KeepsEachWordAsTyped) {
  Drives drives;
  CommandLine line;
  std::string message;
  ASSERT_TRUE(build_command_tail(std::vector<std::string>{"CARD.mac", "My Card", "C:\\Sub\\X", "c:y", "C:", "Q:A"},
                                 drives, line, message))
      << message;
  // Pairs of tail text and host path. "C:\Sub\X" starts at the root and so becomes /Sub/X, whereas
  // "c:y" has no backslash after the colon and stays relative, as y.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"CARD.mac", "CARD.mac"}, {"D:MYCARD~1", "My Card"}, {"C:\\Sub\\X", "/Sub/X"}, {"c:y", "y"}, {"C:", "./"},
      {"D:QA~1", "Q:A"}};
  ASSERT_EQ(line.words.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(line.words[i].dos_text, expected[i].first);
    EXPECT_EQ(line.words[i].host_path, expected[i].second);
  }
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> words;
  std::string message;
};

class CommandTailRefused : public ::testing::TestWithParam<RefusalCase> {};

// The line is filled beforehand to show that a refusal leaves the caller's tail as it was and
// reports only through the message.
TEST_P(CommandTailRefused, WithAMessageAndNoTail) {
  Drives drives;
  CommandLine line{"unchanged", {}};
  std::string message;
  EXPECT_FALSE(build_command_tail(GetParam().words, drives, line, message));
  EXPECT_EQ(line.tail, "unchanged");
  EXPECT_EQ(message, GetParam().message);
}

std::vector<std::string> words_in_folders(int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back("folder " + std::to_string(i) + "/x");
  return words;
}

// The message counts arguments from 1, so the empty second word is argument 2. D: to Z: are 23
// letters, which makes 24 folders one too many. Sixty-four words of two letters, each with its
// blank, take 64 * 3 = 192 characters, and an alias for "ab" would be no shorter.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTailRefused,
    ::testing::Values(
        RefusalCase{"AnEmptyWord", {"0", "", "out"}, "Argument 2 is empty, which a DOS command line cannot carry"},
        RefusalCase{"MoreFoldersThanDrivesDToZ", words_in_folders(24),
                    "The arguments name more host folders than DOS has drive letters for (D: to Z:)"},
        RefusalCase{"WordsThatMappingMakesNoShorter", std::vector<std::string>(64, "ab"),
                    "The arguments make a command line of 192 characters; DOS allows at most 126"}),
    CaseName{});

// The other side of the drive limit: the last folder takes Z:, and since x is a valid DOS name it
// needs no alias.
TEST(CommandTailRefused, TwentyThreeFoldersStillFit) {
  Drives drives;
  CommandLine line;
  std::string message;
  ASSERT_TRUE(build_command_tail(words_in_folders(23), drives, line, message)) << message;
  EXPECT_TRUE(line.tail.starts_with(" D:x E:x ")) << line.tail;
  EXPECT_TRUE(line.tail.ends_with(" Z:x")) << line.tail;
}

}  // namespace
}  // namespace pc::testing
