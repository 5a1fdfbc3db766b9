// The whole converter on the emulated PC: arguments, messages, exit codes and
// the files it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "converter/runtime/runtime.h"
#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"
#include "tests/support/test_pc.h"

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::mac_height;
using testing::mac_picture_bytes;
using testing::mac_row_bytes;

// The part of the banner that is compared word for word. text_after_banner checks the two credit
// lines after it just for their indent.
const std::string banner_start =
    "\r\nKORVAN - Apple MacIntosh MACPAINT to DRAWVEL PLUS picture converter\r\n"
    "         Version 2.1 - May 9, 1986\r\n";

const std::string usage_text =
    "To use this utility, execute the following command:\r\n"
    "\r\n"
    "KORVAN scale, source, dest\r\n"
    "\r\n"
    "To use this utility, you must first send a MAC picture from an Apple\r\n"
    "MacIntosh to your IBM PC through either a modem or direct serial\r\n"
    "connection using a binary protocol such as XMODEM. Then run this program\r\n"
    "as indicated above, where the parameters are as follows:\r\n"
    "\r\n"
    "scale  - the scale must be set to either 0 or 1\r\n"
    "         scale=0 indicates single size image - (576x720)\r\n"
    "         scale=1 indicates double size image - (1152x1440)\r\n"
    "source - the name of the MAC picture you sent. Be sure\r\n"
    "         include the filename extension if there is one.\r\n"
    "dest   - the name of the DRAWVEL picture you want created.\r\n"
    "         You must NOT include the filename extension! This\r\n"
    "         utility will add .PIC to dest so that the resulting\r\n"
    "         picture will be ready to load into DRAWVEL PLUS.\r\n";

// A MacPaint bitmap (set bit black) whose rows all differ: row r holds r's
// low and high byte, then a pattern.
Bytes varied_bitmap() {
  Bytes bitmap(mac_picture_bytes);
  for (std::size_t row = 0; row < mac_height; ++row) {
    for (std::size_t i = 0; i < mac_row_bytes; ++i) {
      // Row 719 = 02CFh starts with CF 02. From byte 8 on, eight bytes of F0 and eight of 00 take
      // turns, so a row has both plain bytes and runs to pack.
      bitmap[row * mac_row_bytes + i] = static_cast<uint8_t>(i < 2 ? row >> (8 * i) : (i / 8 % 2 ? 0xF0 : 0x00));
    }
  }
  return bitmap;
}

// What the program printed after its banner, which every run starts with.
std::string text_after_banner(const std::string& out) {
  // These checks do not stop the test, so a wrong banner is reported here and the caller still
  // compares the text that follows.
  EXPECT_EQ(out.substr(0, banner_start.size()), banner_start);
  // Two credit lines indented like the version line, then an empty line.
  std::size_t at = banner_start.size();
  for (int line = 0; line < 2; ++line) {
    EXPECT_EQ(out.substr(at, 9), std::string(9, ' '));
    // Moves past the line's CR LF, so the next round, or the check for the empty line, starts at
    // the beginning of a line.
    at = out.find("\r\n", at) + 2;
  }
  EXPECT_EQ(out.substr(at, 2), "\r\n");
  return out.substr(at + 2);
}

// Holds one PC whose files outlast a run. A test that runs the program twice calls
// pc.new_machine() in between and can then read what both runs left in pc.files.
class Korvan : public ::testing::Test {
 protected:
  pc::RunResult run(const std::vector<std::string>& words) { return pc.run(korvan_program(), words); }

  std::string after_banner() { return text_after_banner(pc.output_text()); }

  // The PIC file the run left, read by the tests' own reader.
  PicFile pic(const std::string& path) {
    const Bytes file = pc.files.contents(path);
    PicResult result = read_pic(file);
    // A refused file fails the test without ending it, and path in the message tells which of
    // several outputs was bad.
    EXPECT_EQ(result.error, "") << path;
    return result.pic;
  }

  // Has the same name as the namespace. Before :: the language looks for namespaces and types
  // alone, so pc::testing still works inside the tests.
  pc::testing::TestPc pc;
};

TEST_F(Korvan, WithoutThreeArgumentsPrintsBannerAndUsageAndExitsWithOne) {
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{}, {"0"}, {"0", "pic.mac"}, {"0", "pic.mac", "out", "more"}}) {
    // Each argument list gets a PC of its own, so the text compared comes from that one run.
    pc::testing::TestPc fresh;
    EXPECT_EQ(fresh.run(korvan_program(), words).exit_code, 1) << words.size();
    EXPECT_EQ(text_after_banner(fresh.output_text()), usage_text) << words.size();
  }
}

TEST_F(Korvan, PrintsTheUsageTextByteForByte) {
  EXPECT_EQ(run({}).exit_code, 1);
  EXPECT_EQ(after_banner(), usage_text);
}

TEST_F(Korvan, ThirtyOneArgumentsAreTooMany) {
  // This is refused ahead of the banner, with exit code 2 and a message that starts with a bare
  // line feed. That is why the output is compared whole and not through text_after_banner.
  const std::vector<std::string> words(31, "x");
  EXPECT_EQ(run(words).exit_code, 2);
  EXPECT_EQ(pc.output_text(), "\nTOO MANY ARGS");
}

TEST_F(Korvan, ScaleWhoseFirstCharacterIsNotZeroOrOneIsRefusedBeforeAnyFileIsOpened) {
  // The letter o looks like a zero, and -1 starts with its sign, so both fail on their first
  // character. The picture itself is good, which leaves the scale as the one reason to refuse.
  for (const std::string scale : {"2", "one", "-1", "o"}) {
    pc::testing::TestPc fresh;
    fresh.files.add_file("pic.mac", testing::make_macpaint(Bytes(mac_picture_bytes, 0)));
    EXPECT_EQ(fresh.run(korvan_program(), {scale, "pic.mac", "out"}).exit_code, 1) << scale;
    EXPECT_EQ(text_after_banner(fresh.output_text()), "Invalid scale must be 0 or 1\r\n") << scale;
    EXPECT_FALSE(fresh.files.has_file("out.pic")) << scale;
  }
}

TEST_F(Korvan, ScaleIsTakenByItsFirstCharacterAndDestinationNamesFollowTheRules) {
  // The scale counts by its first character, so 10 means 1 and "0," means 0. The destination is
  // cut at the first dot of its last part: a.b.c gives a.pic, while the dot in dir.v2 stays. The
  // names of 60 letters pass here because run hands over separate words; KorvanOnDos shows the
  // same names refused on a typed command line.
  const struct {
    std::string scale;
    std::string dest;
    uint16_t width;
    std::string file;
  } cases[] = {
      {"0", "out", 576, "out.pic"},
      {"10", "out", 1152, "out.pic"},
      {"0x", "out.old", 576, "out.pic"},
      {"1.5", "a.b.c", 1152, "a.pic"},
      {"0,", "OUT.PIC", 576, "OUT.PIC"},
      {"1", "sub\\Name", 1152, "sub/Name.pic"},
      {"0", std::string(60, 'o'), 576, std::string(60, 'o') + ".pic"},
      {"0", std::string(60, 'o') + ".x", 576, std::string(60, 'o') + ".pic"},
      {"0", "dir.v2\\out", 576, "dir.v2/out.pic"},
      {"0", "./sub/p1.x", 576, "sub/p1.pic"},
  };
  for (const auto& c : cases) {
    pc::testing::TestPc fresh;
    fresh.files.add_file("pic.mac", testing::make_macpaint(Bytes(mac_picture_bytes, 0)));
    fresh.files.add_directory("sub");
    fresh.files.add_directory("dir.v2");
    EXPECT_EQ(fresh.run(korvan_program(), {c.scale, "pic.mac", c.dest}).exit_code, 0) << c.dest;
    std::vector<std::string> expected_files{"pic.mac", c.file};
    // file_paths gives its names in byte order, where OUT.PIC comes before pic.mac but out.pic
    // does too and sub/Name.pic does not, so the expected list is sorted instead of written in
    // order. Comparing the whole list also catches a stray file.
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(fresh.files.file_paths(), expected_files) << c.dest;
    const PicResult result = read_pic(fresh.files.contents(c.file));
    EXPECT_EQ(result.error, "") << c.dest;
    EXPECT_EQ(result.pic.width, c.width) << c.dest;
  }
}

TEST_F(Korvan, SuccessfulConversionPrintsNothingAfterTheBannerAndLeavesNothingOpen) {
  pc.files.add_file("pic.mac", testing::make_macpaint(varied_bitmap()));
  EXPECT_EQ(run({"1", "pic.mac", "out"}).exit_code, 0);
  EXPECT_EQ(after_banner(), "");
  // Counts source and destination alike: a handle left open by the program would show here even
  // though the PIC file is good.
  EXPECT_EQ(pc.files.open_count(), 0);
}

TEST_F(Korvan, AllWhitePictureGivesEightByteBlocksAtBothScales) {
  pc.files.add_file("white.mac", testing::make_macpaint(Bytes(mac_picture_bytes, 0x00)));
  ASSERT_EQ(run({"0", "white.mac", "single"}).exit_code, 0);
  // The second run needs a new machine, but white.mac and single.pic stay in pc.files.
  pc.new_machine();
  ASSERT_EQ(run({"1", "white.mac", "double"}).exit_code, 0);

  const Bytes single = pc.files.contents("single.pic");
  // The words are 0240h = 576 for the width and 02D0h = 720 for both the height and the block
  // count.
  const Bytes header0{0x34, 0x12, 0x40, 0x02, 0xD0, 0x02, 0x00, 0x00, 0x00, 0x00,
                      0x01, 0xFF, 0x45, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x02};
  // White is 00 in MacPaint and FF in a PIC file. A row of 72 such bytes packs into one run of
  // three bytes after the header of five.
  const Bytes block0{0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0xFF};
  ASSERT_EQ(single.size(), 19u + 720 * 8);
  EXPECT_EQ(Bytes(single.begin(), single.begin() + 19), header0);
  for (std::size_t b = 0; b < 720; ++b)
    ASSERT_EQ(Bytes(single.begin() + 19 + 8 * b, single.begin() + 27 + 8 * b), block0);

  const Bytes twice = pc.files.contents("double.pic");
  Bytes header1 = header0;
  // Width 0480h = 1152, height 05A0h = 1440 and the same number as block count; the other header
  // bytes do not depend on the scale.
  header1[2] = 0x80, header1[3] = 0x04, header1[4] = 0xA0, header1[5] = 0x05, header1[17] = 0xA0, header1[18] = 0x05;
  const Bytes block1{0x08, 0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0xFF};
  ASSERT_EQ(twice.size(), 19u + 1440 * 8);
  EXPECT_EQ(Bytes(twice.begin(), twice.begin() + 19), header1);
  for (std::size_t b = 0; b < 1440; ++b)
    ASSERT_EQ(Bytes(twice.begin() + 19 + 8 * b, twice.begin() + 27 + 8 * b), block1);
}

// Black rows hold 00 once they are inverted, and their blocks escape with 01, where the white rows
// of FF escape with 00. The test compares whole blocks because unpacking alone would accept either
// escape.
TEST_F(Korvan, AllBlackPictureEscapesWithOne) {
  pc.files.add_file("black.mac", testing::make_macpaint(Bytes(mac_picture_bytes, 0xFF)));
  ASSERT_EQ(run({"0", "black.mac", "out"}).exit_code, 0);
  const PicFile out = pic("out.pic");
  ASSERT_EQ(out.blocks.size(), 720u);
  for (const Bytes& block : out.blocks) ASSERT_EQ(block, (Bytes{0x08, 0x00, 0x48, 0x00, 0x01, 0x01, 0x48, 0x00}));
}

// Compares the pictures with the source bitmap, inverted and, at scale 1, doubled. The rows of
// varied_bitmap all differ, so a swapped or repeated row would show.
TEST_F(Korvan, WritesRowsBottomFirstInvertedAndDoubledAtScaleOne) {
  const Bytes bitmap = varied_bitmap();
  pc.files.add_file("pic.mac", testing::make_macpaint(bitmap));
  ASSERT_EQ(run({"0", "pic.mac", "single"}).exit_code, 0);
  pc.new_machine();
  ASSERT_EQ(run({"1", "pic.mac", "double"}).exit_code, 0);

  const PicFile single = pic("single.pic");
  EXPECT_EQ(single.bitmap, testing::inverted(bitmap));
  // The first block is row 719 (first byte CF), the last row 0.
  EXPECT_EQ(unpack_block(single.blocks.front()).row[0], static_cast<uint8_t>(~(719 & 0xFF)));
  // Row 0 starts with 00 in the source, which inverts to FF.
  EXPECT_EQ(unpack_block(single.blocks.back()).row[0], 0xFF);

  const PicFile twice = pic("double.pic");
  EXPECT_EQ(twice.width, 1152);
  EXPECT_EQ(twice.height, 1440);
  // The row length passed is that of the source, 72 bytes; doubled makes rows of 144 from it and
  // gives each of them twice.
  EXPECT_EQ(twice.bitmap, testing::doubled(testing::inverted(bitmap), mac_row_bytes));
  // A source row gives two equal blocks side by side. The step of two keeps b on the first of a
  // pair, and with 1440 blocks b + 1 stays in range.
  for (std::size_t b = 0; b < twice.blocks.size(); b += 2) ASSERT_EQ(twice.blocks[b], twice.blocks[b + 1]) << b;
}

// Rows in stretches of equal rows, a stretch's rows differing from the next
// stretch's in one byte only: every block packs its own row, not the one
// before it.
TEST_F(Korvan, RowsEqualToTheRowBeforeAndRowsThatDifferEachGetTheirOwnBlock) {
  Bytes bitmap = varied_bitmap();
  for (std::size_t row = 0; row < mac_height; ++row) {
    // Row 2 is the pattern for the whole picture. Its byte 40 may change on the way, because the
    // next line sets that byte anew in the row just copied.
    std::copy_n(bitmap.begin() + 2 * mac_row_bytes, mac_row_bytes, bitmap.begin() + row * mac_row_bytes);
    // Rows 0 to 2 get 55, rows 3 to 5 get AA, and so on. The change sits in the middle of the row,
    // where comparing just the first bytes of two rows would miss it.
    bitmap[row * mac_row_bytes + 40] = static_cast<uint8_t>(row / 3 % 2 ? 0xAA : 0x55);
  }
  pc.files.add_file("pic.mac", testing::make_macpaint(bitmap));
  for (const std::string scale : {"0", "1"}) {
    pc.new_machine();
    ASSERT_EQ(run({scale, "pic.mac", "out"}).exit_code, 0) << scale;
    const PicFile out = pic("out.pic");
    // Set bits are white in a PIC file, so the source is inverted before it is compared, and
    // doubled as well at scale 1.
    const Bytes lit = testing::inverted(bitmap);
    EXPECT_EQ(out.bitmap, scale == "0" ? lit : testing::doubled(lit, mac_row_bytes)) << scale;
  }
}

TEST_F(Korvan, PackedDataOfSeventyThreeBytesARowConverts) {
  const Bytes bitmap = varied_bitmap();
  const Bytes source = testing::make_macpaint_literal(bitmap);
  // Each row is a count byte and 72 plain bytes, so the packed data takes 52,560 bytes, more than
  // the 51,840 of the bitmap it stands for. A buffer sized for the bitmap could not hold it.
  ASSERT_EQ(source.size(), 512u + 720 * 73);
  pc.files.add_file("pic.mac", source);
  ASSERT_EQ(run({"0", "pic.mac", "out"}).exit_code, 0);
  EXPECT_EQ(pic("out.pic").bitmap, testing::inverted(bitmap));
}

TEST_F(Korvan, MacBinaryWrappedSourceGivesTheSamePicAsTheBareFile) {
  const Bytes bare = testing::make_macpaint(varied_bitmap());
  // A header with nothing but the length of the name and the name abcde. It has no type, creator
  // or data length, so the program has to recognise it without them.
  Bytes simple(128, 0);
  simple[1] = 5;
  for (int i = 0; i < 5; ++i) simple[2 + i] = static_cast<uint8_t>('a' + i);
  simple.insert(simple.end(), bare.begin(), bare.end());
  pc.files.add_file("bare.mac", bare);
  pc.files.add_file("simple.mac", simple);
  pc.files.add_file("accented.mac", testing::wrap_macbinary("Caf\x8E picture", bare));
  // A name of 63 bytes fills the header from 2 to 64, right up to the type at 65.
  pc.files.add_file("long.mac", testing::wrap_macbinary(std::string(63, 'n'), bare));
  for (const std::string scale : {"0", "1"}) {
    pc.new_machine();
    // Writes bare.pic anew at this scale, which makes it the right file to compare the wrapped
    // sources with below.
    ASSERT_EQ(run({scale, "bare.mac", "bare"}).exit_code, 0);
    for (const std::string name : {"simple", "accented", "long"}) {
      pc.new_machine();
      ASSERT_EQ(run({scale, name + ".mac", name}).exit_code, 0) << name;
      EXPECT_EQ(pc.files.contents(name + ".pic"), pc.files.contents("bare.pic")) << name << " at scale " << scale;
    }
  }
}

TEST_F(Korvan, ShortHostReadsGiveTheSamePic) {
  pc.files.add_file("pic.mac", testing::wrap_macbinary("pic", testing::make_macpaint(varied_bitmap())));
  ASSERT_EQ(run({"1", "pic.mac", "whole"}).exit_code, 0);
  pc.new_machine();
  // Set after the first run, so whole.pic comes from reads without this limit. The program must
  // put the picture together from small pieces and still write the same bytes.
  pc.files.faults.read_bytes_at_most = 100;
  ASSERT_EQ(run({"1", "pic.mac", "short"}).exit_code, 0);
  EXPECT_EQ(pc.files.contents("short.pic"), pc.files.contents("whole.pic"));
}

// The DOS functions (AH) and BIOS calls of a run, consecutive repeats
// counted: "3F" once, "40x10" ten times in a row. Port accesses are left out.
std::vector<std::string> dos_calls(const std::vector<pc::BusEvent>& trace) {
  std::vector<std::string> calls;
  int repeats = 0;
  // Adds the count to the last entry once its group is over. It has to run before a new entry is
  // pushed and once more after the loop, or the last group would lose its count.
  const auto close_run = [&] {
    if (repeats > 1) calls.back() += "x" + std::to_string(repeats);
  };
  for (const pc::BusEvent& event : trace) {
    // Other events are passed over without closing the group, so two equal calls with a port
    // access between them still count as consecutive.
    if (event.kind != pc::BusEvent::Kind::interrupt) continue;
    char call[16];
    // The high byte of value is the function number. Interrupt 21h gives just that, such as 3F;
    // other interrupts put int in front, such as int10.
    std::snprintf(call, sizeof call, event.number == 0x21 ? "%02X" : "int%02X", event.value >> 8);
    // The last entry has no count on it while its group is open, so it can be compared with the
    // new call as it stands.
    if (!calls.empty() && repeats > 0 && calls.back() == call) {
      ++repeats;
      continue;
    }
    close_run();
    calls.push_back(call);
    repeats = 1;
  }
  close_run();
  return calls;
}

// Every buffer is taken before the destination is created; the source is
// closed before decoding; the block count is patched by one seek at the end.
TEST_F(Korvan, CallsDosInTheConversionsOrder) {
  pc.files.add_file("pic.mac", testing::make_macpaint(varied_bitmap()));
  pc.files.add_file("wrapped.mac", testing::wrap_macbinary("pic", testing::make_macpaint(varied_bitmap())));
  std::vector<pc::BusEvent> trace;
  // The version, the shrink, the banner (two writes a line, one for an empty one).
  const std::vector<std::string> start_and_banner{"30", "4A", "40x10"};
  // Checks the start that all runs share and returns the calls after it. Equal calls in a row are
  // merged, so 40x1441 in the first list below is the provisional count together with 1,440
  // blocks, and 40x721 in the second is the same count with 720.
  const auto run_traced = [&](const std::vector<std::string>& words) {
    trace.clear();
    pc.new_machine();
    pc.machine.trace = &trace;
    EXPECT_EQ(run(words).exit_code, 0);
    std::vector<std::string> calls = dos_calls(trace);
    EXPECT_TRUE(std::equal(start_and_banner.begin(), start_and_banner.end(), calls.begin()))
        << ::testing::PrintToString(calls);
    return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(start_and_banner.size()), calls.end());
  };

  // The full names of source and destination (60h, to compare them); open; the arena's one probe (48h, 49h); the
  // MacBinary test (a word, then a seek back to 0, as the bare file's first word is 0); the skip of the MacPaint
  // header; one read; close. Then create, five words, the byte 1, the six fixed bytes, the position, the provisional
  // count, 1,440 blocks, the seek back, the count, close, exit.
  EXPECT_EQ(run_traced({"1", "pic.mac", "out"}),
            (std::vector<std::string>{"60x2", "3D", "48", "49", "3F", "42x2", "3F", "3E", "3C", "40x7", "42", "40x1441",
                                      "42", "40", "3E", "4C"}));
  // A MacBinary header: the rest of it is read before the seek to 128.
  EXPECT_EQ(run_traced({"0", "wrapped.mac", "out"}),
            (std::vector<std::string>{"60x2", "3D", "48", "49", "3Fx2", "42x2", "3F", "3E", "3C", "40x7", "42",
                                      "40x721", "42", "40", "3E", "4C"}));
}

// A picture whose data is not sound: exit code 1 after the message, and an
// existing destination is left as it was.
TEST_F(Korvan, InvalidPictureIsReportedWithExitCodeOneAndLeavesTheDestination) {
  Bytes overflowing(512, 0);
  // A count of 80h repeats its value 257 - 128 = 129 times. After 401 runs the data stands at
  // 51,729 of the bitmap's 51,840 bytes, so the last run begins inside the bitmap and ends 18
  // bytes past it.
  for (int i = 0; i < 402; ++i) overflowing.insert(overflowing.end(), {0x80, 0x00});  // 51,858 bytes
  Bytes truncated = testing::make_macpaint(varied_bitmap());
  // The last row ends in eight bytes of 00, packed as F9 00. Without the final byte the count F9
  // has no value to repeat.
  truncated.resize(truncated.size() - 1);
  const Bytes header_only(512, 0);
  // Along with the two damaged pictures come a file that ends after its MacPaint header and one
  // with no bytes at all. Their sizes differ, so the size printed with a failure tells which
  // source it was.
  for (const Bytes& source : {overflowing, truncated, header_only, Bytes{}}) {
    pc::testing::TestPc fresh;
    fresh.files.add_file("pic.mac", source);
    fresh.files.add_file("out.pic", pc::testing::bytes_of("OLD"));
    EXPECT_EQ(fresh.run(korvan_program(), {"0", "pic.mac", "out"}).exit_code, 1) << source.size();
    EXPECT_EQ(text_after_banner(fresh.output_text()), "Invalid MacPaint picture file\r\n") << source.size();
    EXPECT_EQ(fresh.files.contents("out.pic"), pc::testing::bytes_of("OLD")) << source.size();
    EXPECT_EQ(fresh.files.open_count(), 0);
  }
}

// Faults with one of them set to the host error.
pc::testing::FileFaults failing(int pc::testing::FileFaults::*fault, int host_error = EIO) {
  pc::testing::FileFaults faults;
  faults.*fault = host_error;
  return faults;
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> words;
  // Without the line end, which the test adds when it compares the whole report.
  std::string message;
  pc::testing::FileFaults faults = {};
  // The usual 640 KB; the case about the packed data goes down to 140 to make an allocation fail.
  uint16_t memory_kb = 640;
  bool report_begins_so = false;  // the message is the beginning of the report
};

class KorvanRefuses : public ::testing::TestWithParam<RefusalCase> {};

// Failures before the destination is created: one line, exit code 1, and
// the files are as they were.
TEST_P(KorvanRefuses, WithOneLineAndExitCodeOneLeavingTheFilesAlone) {
  const RefusalCase& c = GetParam();
  // The memory size belongs to the machine's configuration, so the PC is built from the case and
  // no fixture with a ready PC is used.
  pc::testing::TestPc pc(pc::MachineConfig{c.memory_kb});
  const Bytes source = testing::make_macpaint(varied_bitmap());
  // The name is in capitals while the commands say pic.mac, so these cases also rely on a source
  // being found in any case.
  pc.files.add_file("PIC.MAC", source);
  pc.files.add_file("out.pic", pc::testing::bytes_of("OLD"));
  // Serves as the source where the destination would be the same file: pic.pic and PIC.pic both
  // lead here.
  pc.files.add_file("PIC.PIC", pc::testing::bytes_of("SOURCE"));
  pc.files.add_directory("sub");
  pc.files.faults = c.faults;
  EXPECT_EQ(pc.run(korvan_program(), c.words).exit_code, 1);
  const std::string report = text_after_banner(pc.output_text());
  if (c.report_begins_so) {
    // The memory message goes on after the part given in the table, so just its beginning is
    // compared.
    EXPECT_TRUE(report.starts_with(c.message)) << report;
  } else {
    EXPECT_EQ(report, c.message + "\r\n");
  }
  // The listing has files but no folders, so sub is not in it. Capitals sort before small letters.
  EXPECT_EQ(pc.files.file_paths(), (std::vector<std::string>{"PIC.MAC", "PIC.PIC", "out.pic"}));
  EXPECT_EQ(pc.files.contents("PIC.MAC"), source);
  EXPECT_EQ(pc.files.contents("out.pic"), pc::testing::bytes_of("OLD"));
  EXPECT_EQ(pc.files.contents("PIC.PIC"), pc::testing::bytes_of("SOURCE"));
}

INSTANTIATE_TEST_SUITE_P(Cases, KorvanRefuses,
                         ::testing::Values(RefusalCase{"missing_source",
                                                       {"0", "nothere.mac", "out"},
                                                       "Cannot open source file nothere.mac: file not found"},
                                           RefusalCase{"source_in_missing_directory",
                                                       {"0", "nodir\\pic.mac", "out"},
                                                       "Cannot open source file nodir\\pic.mac: path not found"},
                                           RefusalCase{"source_name_with_the_usage_lines_comma",
                                                       {"0,", "pic.mac,", "out"},
                                                       "Cannot open source file pic.mac,: file not found"},
                                           RefusalCase{"source_denied",
                                                       {"0", "pic.mac", "out"},
                                                       "Cannot open source file pic.mac: access denied",
                                                       failing(&pc::testing::FileFaults::open_error, EACCES)},
                                           RefusalCase{"source_read_fails",
                                                       {"0", "pic.mac", "out"},
                                                       "Cannot read source file pic.mac: general failure",
                                                       failing(&pc::testing::FileFaults::read_error)},
                                           RefusalCase{"source_seek_fails",
                                                       {"0", "pic.mac", "out"},
                                                       "Cannot read source file pic.mac: general failure",
                                                       failing(&pc::testing::FileFaults::seek_error)},
                                           RefusalCase{"destination_is_the_source",
                                                       {"0", "pic.pic", "PIC"},
                                                       "Destination file pic.pic is the source file"},
                                           RefusalCase{"destination_is_the_source_through_another_name",
                                                       {"1", "PIC.pic", "pic.x"},
                                                       "Destination file pic.pic is the source file"},
                                           RefusalCase{"destination_missing_directory",
                                                       {"0", "pic.mac", "nodir\\out"},
                                                       "Cannot create destination file nodir\\out.pic: path not found"},
                                           RefusalCase{"destination_folder_in_another_case",
                                                       {"0", "pic.mac", "SUB\\out"},
                                                       "Cannot create destination file sub\\out.pic: path not found"},
                                           RefusalCase{"destination_only_an_extension",
                                                       {"0", "pic.mac", ".hidden"},
                                                       "Cannot create destination file .pic: path not found"},
                                           RefusalCase{"destination_a_folder",
                                                       {"0", "pic.mac", "sub\\"},
                                                       "Cannot create destination file sub\\.pic: path not found"},
                                           RefusalCase{"destination_the_root",
                                                       {"0", "pic.mac", "C:\\"},
                                                       "Cannot create destination file c:\\.pic: path not found"},
                                           RefusalCase{"destination_the_current_folder_of_c",
                                                       {"0", "pic.mac", "C:"},
                                                       "Cannot create destination file c:.pic: path not found"},
                                           RefusalCase{"not_enough_memory_for_the_packed_data",
                                                       {"0", "pic.mac", "out"},
                                                       "External Memory allocation overflow, 51k requested,  ",
                                                       pc::testing::FileFaults(),
                                                       140,
                                                       true}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// A command line typed at a DOS prompt, where no host maps a long word:
// KORVAN's own limit on its destination's name.
TEST(KorvanOnDos, RefusesADestinationTooLongForItsBuffer) {
  // The second name is still 60 letters long once its extension is cut, so leaving off .x does not
  // bring it down to the 59 allowed.
  for (const std::string& dest : {std::string(60, 'o'), std::string(60, 'o') + ".x"}) {
    pc::testing::TestPc pc;
    pc.files.add_file("pic.mac", testing::make_macpaint(varied_bitmap()));
    pc::ProgramStart start;
    std::string message;
    // The words go in as one command tail, with the blank that DOS leaves in front of it, and not
    // as the separate words the other tests hand to run.
    ASSERT_TRUE(pc::load_program(pc.machine, korvan_program(), " 0 pic.mac " + dest, start, message)) << message;
    // load_program has filled start, so the program's entry is called directly; the value that
    // comes back is its exit code.
    EXPECT_EQ(pc::run_on_program_stack(pc.machine, [&] { korvan_program().entry(pc.machine, start); }), 1);
    EXPECT_EQ(text_after_banner(pc.output_text()), "Destination name too long, at most 59 characters\r\n");
    EXPECT_EQ(pc.files.file_paths(), std::vector<std::string>{"pic.mac"});
  }
}

// The fake file system, with seeks failing in files it creates from the
// given seek on (counted from 1 in each file).
class FailingSeekFileSystem final : public pc::ForwardingFileSystem {
 public:
  FailingSeekFileSystem(pc::HostFileSystem& files, int failing_seek)
      : ForwardingFileSystem(files), failing_seek_(failing_seek) {}

  // Wraps the files made through create and no others, so the seeks in the source go through
  // untouched and are not counted. A create that fails is passed on as it is.
  pc::HostResult<std::unique_ptr<pc::HostFile>> create(const std::string& path) override {
    auto created = ForwardingFileSystem::create(path);
    if (created.ok()) created.value = std::make_unique<File>(std::move(created.value), failing_seek_);
    return created;
  }

 private:
  class File final : public pc::HostFile {
   public:
    File(std::unique_ptr<pc::HostFile> file, int failing_seek) : file_(std::move(file)), failing_seek_(failing_seek) {}
    pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override { return file_->read(buffer); }
    pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override { return file_->write(data); }
    pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override {
      // Counts first and compares after. With failing_seek_ at 2, the first seek goes through and
      // the second fails, as does any seek after it, and the file underneath does not move.
      if (++seeks_ >= failing_seek_) return {0, EIO};
      return file_->seek(offset, origin);
    }
    int close() override { return file_->close(); }
    // Passed on like reading, writing and closing, so that wrapping a file changes nothing but its
    // seeks.
    bool takes_name_at_close() const override { return file_->takes_name_at_close(); }

   private:
    // The wrapper owns the file it covers, so that file lives exactly as long as the handle the
    // machine was given.
    std::unique_ptr<pc::HostFile> file_;
    int failing_seek_;
    int seeks_ = 0;
  };

  int failing_seek_;
};

struct WriteFaultCase {
  const char* name;
  pc::testing::FileFaults faults;
  int failing_seek = 0;  // 0: none
  // The part of the message after the file name; the test builds the rest of the line around it.
  std::string reason;
};

class KorvanWriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

// A destination that cannot be finished is reported, the program ends with
// exit code 1, and its new file is let go of: an old file of that name stays
// as it was, and where there was none, none is left.
TEST_P(KorvanWriteFault, ReportsTheFileAndKeepsTheOldOne) {
  const WriteFaultCase& c = GetParam();
  // Runs with and without an old out.pic, because letting go of the new file has to give two
  // different results: the old bytes kept, or no file at all.
  for (const bool old_file : {true, false}) {
    pc::testing::TestPc pc;
    pc.files.add_file("pic.mac", testing::make_macpaint(varied_bitmap()));
    if (old_file) pc.files.add_file("out.pic", pc::testing::bytes_of("OLD"));
    pc.files.faults = c.faults;
    // INT32_MAX stands for no fault, a count the few seeks of a conversion do not reach. The
    // object refers to pc.files and must outlive the machine below, which uses it as its file
    // system.
    FailingSeekFileSystem seek_faults(pc.files, c.failing_seek == 0 ? INT32_MAX : c.failing_seek);
    // A machine of its own is needed to put the wrapper in the place of the file system. The other
    // devices are those of pc, so pc.output_text() still sees what is printed.
    pc::Machine machine({}, pc::Devices{seek_faults, pc.input, pc.output, pc.error, pc.display, pc.keyboard});
    const std::vector<std::string> words{"1", "pic.mac", "out"};

    EXPECT_EQ(pc::run_program(machine, korvan_program(), words).exit_code, 1);
    EXPECT_EQ(text_after_banner(pc.output_text()), "Cannot write destination file out.pic: " + c.reason + "\r\n");
    if (old_file) {
      EXPECT_EQ(pc.files.file_paths(), (std::vector<std::string>{"out.pic", "pic.mac"}));
      EXPECT_EQ(pc.files.contents("out.pic"), pc::testing::bytes_of("OLD"));
    } else {
      // The source is the one file left: a partly written out.pic must not stay behind.
      EXPECT_EQ(pc.files.file_paths(), std::vector<std::string>{"pic.mac"});
    }
    EXPECT_EQ(pc.files.open_count(), 0);
  }
}

pc::testing::FileFaults disk_free(std::size_t bytes) {
  pc::testing::FileFaults faults;
  faults.disk_free_bytes = bytes;
  return faults;
}

// Five free bytes run out inside the 19-byte header. Nineteen hold the header exactly, so the
// first block is the first thing that does not fit. The two seek cases match the two seeks the
// program makes in the destination: the first asks for the position of the count, the second goes
// back there to write the final one.
INSTANTIATE_TEST_SUITE_P(
    Cases, KorvanWriteFault,
    ::testing::Values(
        WriteFaultCase{"write_error", failing(&pc::testing::FileFaults::write_error), 0, "general failure"},
        WriteFaultCase{"disk_full_in_the_header", disk_free(5), 0, "disk full"},
        WriteFaultCase{"disk_full_at_the_first_block", disk_free(19), 0, "disk full"},
        WriteFaultCase{"disk_full_at_the_last_block", disk_free(19 + 1439 * 8 + 80), 0, "disk full"},
        WriteFaultCase{"close_error", failing(&pc::testing::FileFaults::close_error), 0, "general failure"},
        WriteFaultCase{"seek_for_the_count_position_fails", {}, 1, "general failure"},
        WriteFaultCase{"seek_back_to_the_count_fails", {}, 2, "general failure"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace korvan
