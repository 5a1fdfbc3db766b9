// The PIC reader: whole files read back, and every way a file can be out of
// place refused with a sentence that says where.
#include "host/pic/pic_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

// Length 8, unpacked length 48h = 72, escape 00, then one run: the escape, the count 48h and the
// value FF.
const Bytes white_row_block{0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0xFF};   // 72 bytes FF
// The escape is 01 here, so both the fifth byte of the header and the first byte of the run are
// 01.
const Bytes black_row_block{0x08, 0x00, 0x48, 0x00, 0x01, 0x01, 0x48, 0x00};   // 72 bytes 00
const Bytes wide_white_block{0x08, 0x00, 0x90, 0x00, 0x00, 0x00, 0x90, 0xFF};  // 144 bytes FF

// Builds the 19 header bytes, words low byte first: a width of 576 = 0240h goes in as 40 02. The
// block count is the last word, at 17, so the first block starts at 19.
Bytes header(uint16_t width, uint16_t height, uint16_t block_count) {
  return {0x34,
          0x12,
          uint8_t(width),
          uint8_t(width >> 8),
          uint8_t(height),
          uint8_t(height >> 8),
          0,
          0,
          0,
          0,
          1,
          0xFF,
          0x45,
          0,
          0,
          0,
          0,
          uint8_t(block_count),
          uint8_t(block_count >> 8)};
}

// A 576x720 file: the bottom row black, every other row white.
Bytes scale0_file() {
  // The bottom row is the first block in the file, so the black block goes in before the 719 white
  // ones. The whole file is 19 + 720 * 8 = 5,779 bytes.
  Bytes file = header(576, 720, 720);
  file.insert(file.end(), black_row_block.begin(), black_row_block.end());
  for (int row = 1; row < 720; ++row) file.insert(file.end(), white_row_block.begin(), white_row_block.end());
  return file;
}

// The bitmap comes back top row first, so the black row fills its last 72 bytes, while blocks
// keeps the order of the file and has the black block in front. Mixing up the two orders would
// fail one half of the test.
TEST(ReadPic, ReadsTheRowsBottomBlockFirst) {
  const PicResult result = read_pic(scale0_file());
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.pic.width, 576);
  EXPECT_EQ(result.pic.height, 720);
  ASSERT_EQ(result.pic.bitmap.size(), 72u * 720);
  EXPECT_EQ(Bytes(result.pic.bitmap.begin(), result.pic.bitmap.end() - 72), Bytes(72 * 719, 0xFF));
  EXPECT_EQ(Bytes(result.pic.bitmap.end() - 72, result.pic.bitmap.end()), Bytes(72, 0x00));
  ASSERT_EQ(result.pic.blocks.size(), 720u);
  EXPECT_EQ(result.pic.blocks.front(), black_row_block);
  EXPECT_EQ(result.pic.blocks.back(), white_row_block);
}

TEST(ReadPic, ReadsTheDoubledSize) {
  Bytes file = header(1152, 1440, 1440);
  for (int row = 0; row < 1440; ++row) file.insert(file.end(), wide_white_block.begin(), wide_white_block.end());
  const PicResult result = read_pic(file);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.pic.width, 1152);
  EXPECT_EQ(result.pic.bitmap, Bytes(144u * 1440, 0xFF));
}

TEST(ReadPic, TheCostliestFileIsTheLongestThereIs) {
  // Every row byte the escape value, each one written as a run of one.
  Bytes block{0xB5, 0x01, 0x90, 0x00, 0x00};
  // 144 runs of three bytes and the header of five make 437 = 01B5h, the length word above. No row
  // byte can cost more than three bytes, so 19 + 1440 * 437 = 629,299 is the limit that
  // max_pic_file_bytes has to equal.
  for (int i = 0; i < 144; ++i) block.insert(block.end(), {0x00, 0x01, 0x00});
  Bytes file = header(1152, 1440, 1440);
  for (int row = 0; row < 1440; ++row) file.insert(file.end(), block.begin(), block.end());
  EXPECT_EQ(file.size(), max_pic_file_bytes);
  const PicResult result = read_pic(file);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.pic.bitmap, Bytes(144u * 1440, 0x00));
}

// A whole file changed in one way, and the sentence that refuses it.
struct BrokenCase {
  const char* name;
  // Edits a good file in place, so that the one change is all that can cause the refusal.
  std::function<void(Bytes&)> change;
  std::string error;
};

// GoogleTest finds this by the type's namespace and prints the case's name in place of its raw
// bytes, so it has to stay in the same namespace as BrokenCase.
void PrintTo(const BrokenCase& broken, std::ostream* out) { *out << broken.name; }

// Takes out bytes 19 to 26, the eight of the first block. The new block may have another length,
// since the blocks after it move along.
void replace_first_block(Bytes& file, const Bytes& block) {
  file.erase(file.begin() + 19, file.begin() + 27);
  file.insert(file.begin() + 19, block.begin(), block.end());
}

class BrokenPic : public ::testing::TestWithParam<BrokenCase> {};

// The bitmap must be empty as well, so a caller that ignores the error gets no half-read picture.
TEST_P(BrokenPic, IsRefusedSayingWhatIsWrong) {
  Bytes file = scale0_file();
  GetParam().change(file);
  const PicResult result = read_pic(file);
  EXPECT_EQ(result.error, GetParam().error);
  EXPECT_TRUE(result.pic.bitmap.empty());
}

// Some cases break more than one rule and so fix the order of the checks. ScreenSize gives a
// height of 400 with a block count of 720 and must be refused for its size, so the size is checked
// before the count.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenPic,
    ::testing::Values(
        BrokenCase{"Empty", [](Bytes& f) { f.clear(); }, "not a PIC file (no signature 1234h)"},
        BrokenCase{"OneByte", [](Bytes& f) { f.resize(1); }, "not a PIC file (no signature 1234h)"},
        BrokenCase{"OtherSignature", [](Bytes& f) { f[1] = 0x00; }, "not a PIC file (no signature 1234h)"},
        BrokenCase{"HeaderCutShort", [](Bytes& f) { f.resize(18); }, "cut short in its header"},
        BrokenCase{"ScreenSize", [](Bytes& f) { f[2] = 0x80, f[4] = 0x90, f[5] = 0x01; },
                   "a picture of 640x400, not 576x720 or 1152x1440"},
        BrokenCase{"WidthOfOneScaleHeightOfTheOther", [](Bytes& f) { f[4] = 0xA0, f[5] = 0x05; },
                   "a picture of 576x1440, not 576x720 or 1152x1440"},
        BrokenCase{"FixedByteChanged", [](Bytes& f) { f[12] = 0x46; },
                   "header bytes 6 to 16 are not those of a PIC file"},
        BrokenCase{"FixedWordChanged", [](Bytes& f) { f[6] = 0x01; },
                   "header bytes 6 to 16 are not those of a PIC file"},
        BrokenCase{"BlockCountNotTheHeight", [](Bytes& f) { f[17] = 0xCF; }, "block count 719, not the height 720"},
        BrokenCase{"EndsBetweenBlocks", [](Bytes& f) { f.resize(f.size() - 8); }, "cut short before block 720 of 720"},
        BrokenCase{"EndsInsideABlock", [](Bytes& f) { f.resize(f.size() - 1); }, "block 720 of 720: cut short"},
        BrokenCase{"EndsInsideABlockHeader", [](Bytes& f) { f.resize(f.size() - 5); },
                   "block 720 of 720: cut short in its header"},
        BrokenCase{"ByteAfterTheLastBlock", [](Bytes& f) { f.push_back(0); }, "data after the last block"},
        BrokenCase{"BlockForAnotherRowLength",
                   [](Bytes& f) {
                     // The header and the run agree on 49h = 73 bytes, so the block is sound by
                     // itself and just does not fit a row of 72.
                     replace_first_block(f, {0x08, 0x00, 0x49, 0x00, 0x00, 0x00, 0x49, 0xFF});
                   },
                   "block 1 of 720 is for a row of 73 bytes, not 72"},
        BrokenCase{"RunOverflowsTheRow",
                   [](Bytes& f) {
                     // The header promises 72 bytes and the run gives 73.
                     replace_first_block(f, {0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x49, 0xFF});
                   },
                   "block 1 of 720: its runs overflow its row of 72 bytes"},
        BrokenCase{"PlainBytesOverflowTheRow",
                   [](Bytes& f) {
                     // The length 4Eh = 78 is the header of five and 73 plain bytes. None of them
                     // equals the escape 00, so the overflow comes from the plain path, not from a
                     // run.
                     Bytes block{0x4E, 0x00, 0x48, 0x00, 0x00};
                     block.insert(block.end(), 73, 0x11);
                     replace_first_block(f, block);
                   },
                   "block 1 of 720: its runs overflow its row of 72 bytes"},
        BrokenCase{"RowLeftShort",
                   [](Bytes& f) {
                     replace_first_block(f, {0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x47, 0xFF});
                   },
                   "block 1 of 720: it unpacks to 71 bytes, not its 72"},
        BrokenCase{"RunCutByTheBlocksEnd",
                   [](Bytes& f) {
                     // The block ends after the count of the run. The file goes on with the next
                     // block, so a check against the end of the file would take that block's first
                     // byte as the value.
                     replace_first_block(f, {0x07, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48});
                   },
                   "block 1 of 720: a run is cut short by the block's end"},
        BrokenCase{"LongRunCutByTheBlocksEnd",
                   [](Bytes& f) {
                     // The value is missing and the count of 72 is also too low for a long run.
                     // The cut has to be found first.
                     replace_first_block(f, {0x09, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00});
                   },
                   "block 1 of 720: a long run is cut short by the block's end"},
        BrokenCase{"LongRunBelow256",
                   [](Bytes& f) {
                     // This long run is complete and would fill the row exactly; it is refused for
                     // its form alone.
                     replace_first_block(f, {0x0A, 0x00, 0x48, 0x00, 0x00, 0x00, 0x00, 0x48, 0x00, 0xFF});
                   },
                   "block 1 of 720: a long run of 72, below 256"},
        BrokenCase{"BlockShorterThanItsHeader",
                   [](Bytes& f) {
                     // Apart from the length word, this is the good white block.
                     replace_first_block(f, {0x04, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0xFF});
                   },
                   "block 1 of 720: its length 4 is shorter than its header"}),
    [](const auto& test) { return std::string(test.param.name); });

// The length 0Dh = 13 is the header of five, a long run of five and a short run of three. The
// unpacked length 012Dh is 301, which is no picture's row length: unpack_block goes by the block's
// own header.
TEST(UnpackBlock, LongRunsAndEscapedSingleBytesMakeTheRow) {
  // 300 bytes 07, then the escape value 00 once, as a run of one.
  const Bytes block{0x0D, 0x00, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x07, 0x00, 0x01, 0x00};
  const UnpackedBlock unpacked = unpack_block(block);
  ASSERT_EQ(unpacked.error, "");
  Bytes row(300, 0x07);
  row.push_back(0x00);
  EXPECT_EQ(unpacked.row, row);
  EXPECT_EQ(unpacked.block_bytes, 13u);
}

}  // namespace
}  // namespace korvan
