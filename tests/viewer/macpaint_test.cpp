// The MacBinary test and the PackBits decoder, as pure functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/viewer/pictures.h"
#include "viewer/vistel.h"

namespace vistel {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- MacBinary test ----

// A header passing the simple name test: 00, length, name, 00.
Bytes named_header(const Bytes& name) {
  // For a name of n bytes the closing zero falls at 2 + n: at 7 for five letters, at 65 for 63.
  // The padding after it is zero too, and max keeps the resize from cutting a name longer than the
  // header.
  Bytes header = {0, static_cast<uint8_t>(name.size())};
  header.insert(header.end(), name.begin(), name.end());
  header.push_back(0);
  header.resize(std::max<std::size_t>(header.size(), macbinary_header_bytes));
  return header;
}

// Works on its own copy, so a case can change one byte of a shared header; at must lie within the
// bytes, as it is not checked.
Bytes with_byte(Bytes bytes, std::size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// A standard header of a MacPaint document whose name field fails the name
// test: 63 characters of UTF-16, zero bytes in it.
Bytes document_header() {
  Bytes header(macbinary_header_bytes);
  header[1] = 63;
  // Letters go to the even offsets from 2 to 64, which leaves zeros between them, below the 32
  // that the name test asks of a name byte.
  for (std::size_t i = 2; i < 65; i += 2) header[i] = 'A';
  // The type and creator fill 65 to 72, so 'P' stands where a name of 63 bytes would need its
  // closing zero.
  std::ranges::copy(std::string("PNTGMPNT"), header.begin() + 65);
  return header;
}

struct HeaderCase {
  const char* name;
  Bytes bytes;
  bool has_header;
};

class MacBinaryTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MacBinaryTest, TellsAHeaderFromMacPaintData) {
  EXPECT_EQ(has_macbinary_header(GetParam().bytes), GetParam().has_header);
}

// Two kinds of header pass: a length of 1 to 63 with name bytes of 32 to 127 and a zero straight
// after them, or the document header with bytes 0, 74 and 82 zero. Most refusals change one byte
// of a header that passes, so a failing case points at one rule. In length_word_261 the first two
// bytes, 1 and 5, read as 256 + 5. In zero_after_name_not_read the zero would be at offset 7, but
// the data ends at 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacBinaryTest,
    ::testing::Values(HeaderCase{"five_letter_name_then_zero", named_header(Bytes(5, 'a')), true},
                      HeaderCase{"length_word_zero", Bytes(128, 0), false},
                      HeaderCase{"length_word_261", with_byte(named_header(Bytes(5, 'a')), 0, 1), false},
                      HeaderCase{"length_64", with_byte(named_header(Bytes(64, 'a')), 1, 64), false},
                      HeaderCase{"name_byte_127", named_header({'a', 127, 'b'}), true},
                      HeaderCase{"name_byte_32", named_header({' ', 'x'}), true},
                      HeaderCase{"name_byte_128", named_header({'a', 128, 'b'}), false},
                      HeaderCase{"name_byte_31", named_header({'a', 31, 'b'}), false},
                      HeaderCase{"no_zero_after_name", with_byte(named_header(Bytes(5, 'a')), 7, 'z'), false},
                      HeaderCase{"length_63_zero_at_65", named_header(Bytes(63, 'n')), true},
                      HeaderCase{"length_63_no_zero_at_65", with_byte(named_header(Bytes(63, 'n')), 65, 1), false},
                      HeaderCase{"macpaint_document_header", document_header(), true},
                      HeaderCase{"document_header_byte_0_set", with_byte(document_header(), 0, 1), false},
                      HeaderCase{"document_header_length_0", with_byte(document_header(), 1, 0), false},
                      HeaderCase{"document_header_length_64", with_byte(document_header(), 1, 64), false},
                      HeaderCase{"document_header_byte_74_set", with_byte(document_header(), 74, 1), false},
                      HeaderCase{"document_header_byte_82_set", with_byte(document_header(), 82, 1), false},
                      HeaderCase{"document_header_type_pict", with_byte(document_header(), 66, 'I'), false},
                      HeaderCase{"document_header_cut_short", cut(document_header(), 100), false},
                      HeaderCase{"zero_after_name_not_read", Bytes{0, 5, 'a', 'b', 'c', 'd', 'e'}, false},
                      HeaderCase{"one_byte", Bytes{0}, false}, HeaderCase{"nothing", Bytes{}, false}),
    testing::CaseName{});

// ---- PackBits decoding ----

// Decodes a file into a fresh picture area, with a read buffer as large as
// the program's.
Bytes decode(const Bytes& file) {
  // The buffer is zero after the file, so data taken from past file.size() inverts to FFh. The
  // file must not be longer than the buffer, since the copy checks no bound.
  Bytes buffer(read_buffer_bytes);
  std::ranges::copy(file, buffer.begin());
  Bytes picture(picture_area_bytes);
  decode_picture(buffer, file.size(), picture);
  return picture;
}

// The header is zeros, and a length of zero fails the MacBinary test, so decoding starts at 512,
// right at the packed bytes.
Bytes bare_file(const Bytes& packed) {
  Bytes file(macpaint_header_bytes);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

Bytes first_bytes(const Bytes& picture, std::size_t count) { return {picture.begin(), picture.begin() + count}; }

bool all_zero_from(const Bytes& picture, std::size_t from) {
  return std::all_of(picture.begin() + static_cast<std::ptrdiff_t>(from), picture.end(),
                     [](uint8_t b) { return b == 0; });
}

// packed is what follows the header, and decoded is how the picture must begin, with its bits
// already inverted.
struct PackBitsCase {
  const char* name;
  Bytes packed;
  Bytes decoded;
};

class PackBitsTest : public ::testing::TestWithParam<PackBitsCase> {};

TEST_P(PackBitsTest, DecodesAndInvertsThenLeavesTheRestUnlit) {
  const Bytes picture = decode(bare_file(GetParam().packed));
  EXPECT_EQ(first_bytes(picture, GetParam().decoded.size()), GetParam().decoded);
  // This pins the length of the output as well: a repeat that ran one byte too far would show
  // here, unless the byte inverts to 0.
  EXPECT_TRUE(all_zero_from(picture, GetParam().decoded.size()));
}

// A control byte c below 80h copies the next c + 1 bytes; from 80h up it repeats the next byte 257
// - c times. So FDh F0h gives 257 - 253 = 4 bytes of 0Fh, and 80h gives 129 bytes, where standard
// PackBits skips it. The last two cases have their control byte within the byte count and data
// beyond it, and still decode in full.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackBitsTest,
    ::testing::Values(PackBitsCase{"control_80_repeats_129_times", {0x80, 0x00}, Bytes(129, 0xFF)},
                      PackBitsCase{"control_FF_repeats_twice", {0xFF, 0xAA}, {0x55, 0x55}},
                      PackBitsCase{"control_02_copies_three", {0x02, 0x00, 0xFF, 0x0F}, {0xFF, 0x00, 0xF0}},
                      PackBitsCase{"copy_then_repeat", {0x00, 0x0F, 0xFD, 0xF0}, {0xF0, 0x0F, 0x0F, 0x0F, 0x0F}},
                      // The copy's two data bytes lie past the byte count, in the
                      // zeroed read buffer.
                      PackBitsCase{"copy_past_the_bytes_read", {0x02, 0x33}, {0xCC, 0xFF, 0xFF}},
                      PackBitsCase{"repeat_past_the_bytes_read", {0xFE}, {0xFF, 0xFF, 0xFF}}),
    testing::CaseName{});

TEST(Decoding, LeavesThePictureUnlitWhenNothingFollowsTheHeaders) {
  const Bytes macbinary = testing::macbinary_header();
  Bytes macbinary_file = macbinary;
  // The filler is not zero, so that starting at 512 instead of 640 would show: 11h taken as a
  // control byte copies 18 bytes, each inverted to EEh.
  macbinary_file.resize(macbinary_header_bytes + macpaint_header_bytes, 0x11);
  const Bytes cases[] = {Bytes(macpaint_header_bytes, 0), Bytes(100, 0), macbinary_file, Bytes{}};
  for (const Bytes& file : cases) EXPECT_TRUE(all_zero_from(decode(file), 0)) << file.size() << " bytes";
}

TEST(Decoding, StartsAt512WithoutAndAt640WithAMacBinaryHeader) {
  const testing::Bitmap lit = testing::numbered_rows();
  // The same picture goes in both ways, so a start that is 128 bytes off breaks one of the two
  // comparisons.
  for (const bool with_macbinary : {false, true}) {
    const Bytes picture = decode(testing::macpaint_file(lit, with_macbinary));
    EXPECT_EQ(first_bytes(picture, picture_bitmap_bytes), lit) << "MacBinary " << with_macbinary;
  }
}

TEST(Decoding, TurnsAnAllWhitePictureIntoAllLitBytes) {
  Bytes packed;
  // 81h repeats 257 - 129 = 128 times. With 720 rows of 72 bytes, 51840 / 128 = 405 runs fill the
  // bitmap exactly, so the check after it finds the rest unlit.
  for (int run = 0; run < picture_bitmap_bytes / 128; ++run) packed.insert(packed.end(), {0x81, 0x00});
  const Bytes picture = decode(bare_file(packed));
  EXPECT_EQ(first_bytes(picture, picture_bitmap_bytes), Bytes(picture_bitmap_bytes, 0xFF));
  EXPECT_TRUE(all_zero_from(picture, picture_bitmap_bytes));
}

// A row is 72 bytes. The copy ends two bytes short of that, so the repeat (257 - 252 = 5) fills 70
// and 71 and goes on to 72, 73 and 74.
TEST(Decoding, CarriesARunFromTheEndOfOneRowIntoTheNext) {
  Bytes packed = {69};  // copy 70 bytes
  packed.insert(packed.end(), 70, 0xFF);
  packed.insert(packed.end(), {0xFC, 0x0F});  // then 5 bytes of F0
  const Bytes picture = decode(bare_file(packed));
  // The window from 68 to 75 holds two bytes before the run, its five bytes and one after it, so a
  // run that is shifted, split or too long fails.
  EXPECT_EQ(Bytes(picture.begin() + 68, picture.begin() + 76), (Bytes{0, 0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0}));
}

TEST(Decoding, DecodesWhatRunsOnPastRow720IntoTheRestOfTheArea) {
  Bytes packed;
  // FFh inverts to 0, so the bitmap stays unlit and the first lit bytes are the two that follow
  // it.
  for (int run = 0; run < picture_bitmap_bytes / 128; ++run) packed.insert(packed.end(), {0x81, 0xFF});
  packed.insert(packed.end(), {0xFF, 0x0F});
  const Bytes picture = decode(bare_file(packed));
  // The third byte past the bitmap must still be 0, which shows that decoding ends with the data
  // and not merely beyond the bitmap.
  EXPECT_EQ(first_bytes(picture, picture_bitmap_bytes + 3), [] {
    Bytes expected(picture_bitmap_bytes, 0);
    expected.insert(expected.end(), {0xF0, 0xF0, 0});
    return expected;
  }());
}

// The area sits between guard bytes that decoding must not touch.
TEST(Decoding, NeverWritesPastThePictureArea) {
  constexpr std::size_t guard_bytes = 256;
  Bytes packed;
  while (packed.size() < read_buffer_bytes) packed.insert(packed.end(), {0x80, 0x00});  // 129 lit bytes each
  const Bytes file = bare_file(packed);
  Bytes area(guard_bytes + picture_area_bytes + guard_bytes, 0xA5);
  // The header makes the file longer than a read buffer, so it is cut back to that size here.
  decode_picture(std::span(file).first(read_buffer_bytes), read_buffer_bytes,
                 std::span(area).subspan(guard_bytes, picture_area_bytes));
  EXPECT_TRUE(std::all_of(area.begin(), area.begin() + guard_bytes, [](uint8_t b) { return b == 0xA5; }));
  // The area being lit to its last byte shows that decoding reached the end, without which the
  // untouched guards would prove little.
  EXPECT_TRUE(std::all_of(area.begin() + guard_bytes, area.end() - guard_bytes, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(area.end() - guard_bytes, area.end(), [](uint8_t b) { return b == 0xA5; }));
}

// A last control byte whose data would lie past the read buffer ends the
// decoding without producing anything.
TEST(Decoding, StopsAtAControlByteWhoseDataLiesPastTheReadBuffer) {
  // 05h would copy six bytes and has two; 81h would repeat a byte and has none.
  const Bytes endings[] = {{0x05, 0x00, 0x00}, {0x81}};
  for (const Bytes& ending : endings) {
    Bytes file = bare_file({0xFE, 0x00});  // three lit bytes first
    file.insert(file.end(), ending.begin(), ending.end());
    Bytes picture(picture_area_bytes);
    // The file itself is the read buffer here, so its data ends where the buffer does. Going
    // through decode would add zeros after it, and both endings would then produce lit bytes.
    decode_picture(file, file.size(), picture);
    EXPECT_EQ(first_bytes(picture, 3), Bytes(3, 0xFF));
    EXPECT_TRUE(all_zero_from(picture, 3)) << "ending with control byte " << int{ending[0]};
  }
}

}  // namespace
}  // namespace vistel
