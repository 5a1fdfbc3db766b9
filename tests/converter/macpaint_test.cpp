/*
 * Checks the unpacking of packed picture data and the recognition of a MacBinary header. Packed
 * bytes are decoded into memory filled beforehand with 0x5A, so a byte that was left alone can be
 * told from one that was written. The results are held against values worked out by hand or
 * against a plain decoder in the tests, and both expect each source byte to come out inverted.
 * Parameterised tables cover item lengths at many picture sizes, failing input and header
 * variants.
 */
#include "converter/macpaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

struct Unpacked {
  int16_t result;
  Bytes picture;
};

// Returns the whole buffer even on failure, so that a test can see which bytes still hold the 0x5A
// fill.
Unpacked unpack(const Bytes& packed, std::size_t picture_bytes) {
  Bytes picture(picture_bytes, 0x5A);
  const int16_t result = unpack_picture(packed, picture);
  return {result, picture};
}

// A run's length is 257 minus its control byte, so 128 gives 129, the longest run. The value 0x0F
// comes out inverted as 0xF0.
TEST(UnpackPicture, ControlByte128RepeatsTheNextByte129Times) {
  const Unpacked out = unpack({0x80, 0x0F}, 129);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.picture, Bytes(129, 0xF0));
}

// Control 255 gives 257 - 255 = 2 copies of inverted 0x00, and control 127 takes 127 + 1 = 128
// literal bytes. Together they fill the 130 bytes exactly.
TEST(UnpackPicture, ControlByte255GivesTwoCopiesAnd127CopiesLiterally128Bytes) {
  Bytes packed{0xFF, 0x00, 0x7F};
  Bytes literal(128);
  for (std::size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<uint8_t>(i);
  packed.insert(packed.end(), literal.begin(), literal.end());
  const Unpacked out = unpack(packed, 130);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.picture[0], 0xFF);
  EXPECT_EQ(out.picture[1], 0xFF);
  for (std::size_t i = 0; i < literal.size(); ++i) EXPECT_EQ(out.picture[2 + i], static_cast<uint8_t>(~i));
}

TEST(UnpackPicture, ExactlyFullPictureSucceedsAndIgnoresWhatFollows) {
  Bytes packed;
  // 0xB9 is 185, and 257 - 185 = 72, so 720 such runs make up the 51840 bytes.
  for (int row = 0; row < 720; ++row) packed.insert(packed.end(), {0xB9, 0x00});  // 72 bytes 00 a row
  // Control 5 asks for six bytes and only one follows. The result must still be 0, because
  // decoding ends once the picture is full.
  packed.insert(packed.end(), {0x05, 0x01});                                      // leftover, cut short
  const Unpacked out = unpack(packed, 51840);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.picture, Bytes(51840, 0xFF));
}

TEST(UnpackPicture, RunCrossingARowBoundaryIsAccepted) {
  // 70 bytes, then a run of 4 across the boundary of the first 72-byte row.
  Bytes packed{0xBB, 0x00, 0xFD, 0xFF, 0xBB, 0x00};
  // The runs are 70, 4 and 70 bytes long, so the middle one fills offsets 70 to 73, and offset 72
  // already belongs to the second row.
  const Unpacked out = unpack(packed, 144);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.picture[69], 0xFF);
  EXPECT_EQ(out.picture[70], 0x00);
  EXPECT_EQ(out.picture[73], 0x00);
  EXPECT_EQ(out.picture[74], 0xFF);
}

// The tests' own decoding, a byte at a time, into a picture of picture_bytes.
Bytes reference_unpack(const Bytes& packed, std::size_t picture_bytes) {
  // Items are not cut to the picture's size, so callers must pass data whose last item ends
  // exactly there. Packed data that runs out makes at() throw, which fails the test instead of
  // comparing a short picture.
  Bytes picture;
  for (std::size_t at = 0; picture.size() < picture_bytes;) {
    const uint8_t control = packed.at(at++);
    if (control >= 128) {
      picture.insert(picture.end(), 257u - control, static_cast<uint8_t>(~packed.at(at++)));
    } else {
      for (std::size_t i = 0; i <= control; ++i) picture.push_back(static_cast<uint8_t>(~packed.at(at++)));
    }
  }
  return picture;
}

// Items of one kind and length over the whole picture, the last one cut to
// end exactly at the picture's last byte, each with its own values.
Bytes items_filling(std::size_t picture_bytes, bool runs, std::size_t length) {
  Bytes packed;
  uint8_t value = 0x11;
  for (std::size_t produced = 0; produced < picture_bytes;) {
    const std::size_t count = std::min(length, picture_bytes - produced);
    // A run needs two bytes or more, since 257 - 1 = 256 does not fit a control byte. When one
    // byte is left over, as with 15 bytes in runs of 7, it goes out as a literal.
    if (runs && count >= 2) {
      packed.insert(packed.end(), {static_cast<uint8_t>(257 - count), value});
      // The step is odd, so values repeat only after 256 steps and neighbouring items always
      // differ. A misplaced or repeated item therefore shows up in the comparison.
      value = static_cast<uint8_t>(value + 0x25);
    } else {
      packed.push_back(static_cast<uint8_t>(count - 1));
      for (std::size_t i = 0; i < count; ++i, value = static_cast<uint8_t>(value + 0x25)) packed.push_back(value);
    }
    produced += count;
  }
  return packed;
}

struct FillCase {
  std::size_t picture_bytes;
  bool runs;
  std::size_t length;
  bool trailing;  // the packed data goes on past the picture's last item
};

class UnpackPictureFills : public ::testing::TestWithParam<FillCase> {};

// Bytes after the picture are never written, whether the packed data ends
// with the last item (a read past it is caught by the sanitizer build) or
// goes on.
TEST_P(UnpackPictureFills, DecodesEveryItemUpToThePicturesLastByteAndNoFurther) {
  const FillCase& c = GetParam();
  Bytes packed = items_filling(c.picture_bytes, c.runs, c.length);
  // Decoded by mistake, these bytes would be runs of 129 bytes of 0x7F, which differ from the
  // guard's 0x5A.
  if (c.trailing) packed.insert(packed.end(), 200, 0x80);
  // Longer than the longest item of 129 bytes, so one whole item written past the picture still
  // lands in memory the test owns and checks.
  constexpr std::size_t guard = 160;
  Bytes memory(c.picture_bytes + guard, 0x5A);
  ASSERT_EQ(unpack_picture(packed, std::span(memory).first(c.picture_bytes)), 0);
  const Bytes expected = reference_unpack(packed, c.picture_bytes);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin()));
  EXPECT_EQ(Bytes(memory.begin() + static_cast<std::ptrdiff_t>(c.picture_bytes), memory.end()), Bytes(guard, 0x5A));
}

// The sizes and lengths sit on and next to multiples of 8 and 16 as well as the format's limits.
// Runs of length 1 come out as literals, because items_filling cannot encode them otherwise.
std::vector<FillCase> fill_cases() {
  std::vector<FillCase> cases;
  for (const std::size_t picture_bytes : {1u, 15u, 16u, 17u, 143u, 144u, 145u, 160u, 289u, 1000u, 51840u}) {
    for (const bool runs : {false, true}) {
      for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 129u}) {
        if (!runs && length == 129) continue;  // a literal holds at most 128 bytes
        for (const bool trailing : {false, true}) cases.push_back({picture_bytes, runs, length, trailing});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnpackPictureFills, ::testing::ValuesIn(fill_cases()), [](const auto& test_case) {
  // Test names must be unique within the suite and hold only letters, digits and underscores, so
  // all four fields go into the name.
  const FillCase& c = test_case.param;
  return std::to_string(c.picture_bytes) + (c.runs ? "_bytes_runs_of_" : "_bytes_literals_of_") +
         std::to_string(c.length) + (c.trailing ? "_then_more_data" : "");
});

// Random items of every length, both kinds mixed, into pictures of many sizes.
TEST(UnpackPicture, RandomItemsDecodeAsTheFormatSays) {
  // The fixed seed repeats the same items on each run, so a failure can be reproduced with the
  // same standard library.
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t picture_bytes = 1; picture_bytes <= 600; picture_bytes += 7) {
    Bytes packed;
    for (std::size_t produced = 0; produced < picture_bytes;) {
      const auto control = static_cast<uint8_t>(byte(random));
      // The drawn length is cut to what is left, and the control byte is then worked out again
      // from the cut length. Control 200 means 57 bytes, but with 10 left it is written as 247,
      // and with one left as a literal with control 0.
      const std::size_t count =
          std::min<std::size_t>(control >= 128 ? 257u - control : control + 1u, picture_bytes - produced);
      const bool run = control >= 128 && count >= 2;
      packed.push_back(static_cast<uint8_t>(run ? 257 - count : count - 1));
      for (std::size_t i = 0; i < (run ? 1 : count); ++i) packed.push_back(static_cast<uint8_t>(byte(random)));
      produced += count;
    }
    Bytes memory(picture_bytes + 160, 0x5A);
    ASSERT_EQ(unpack_picture(packed, std::span(memory).first(picture_bytes)), 0) << picture_bytes;
    const Bytes expected = reference_unpack(packed, picture_bytes);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin())) << picture_bytes;
    ASSERT_TRUE(std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(picture_bytes), memory.end(), [](uint8_t b) {
      return b == 0x5A;
    })) << picture_bytes;
  }
}

struct FailCase {
  const char* name;
  Bytes packed;
  std::size_t picture_bytes;
  std::size_t untouched_from;  // first byte the failed item must not have written
};

class UnpackPictureFails : public ::testing::TestWithParam<FailCase> {};

// Items before the failing one may already be in the picture, so the check starts at
// untouched_from and not at 0.
TEST_P(UnpackPictureFails, ReturnsMinusOneWritingNothingOfTheFailedItem) {
  const FailCase& c = GetParam();
  const Unpacked out = unpack(c.packed, c.picture_bytes);
  EXPECT_EQ(out.result, -1);
  for (std::size_t i = c.untouched_from; i < c.picture_bytes; ++i) ASSERT_EQ(out.picture[i], 0x5A) << i;
}

// In the first case 0xFE gives three bytes, and the second run would reach offset 6 of a picture
// of 5, so bytes 3 and 4 must keep their fill. In the last, control 3 wants four bytes but two are
// there, and not even those may be written.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackPictureFails,
    ::testing::Values(FailCase{"run_one_byte_past_the_end", {0xFE, 0x00, 0xFE, 0x00}, 5, 3},
                      FailCase{"literal_one_byte_past_the_end", {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, 4, 2},
                      FailCase{"data_ends_before_the_picture", {0xFE, 0x00}, 4, 3},
                      FailCase{"no_data_at_all", {}, 4, 0}, FailCase{"run_without_its_value", {0xFE, 0x00, 0xFE}, 6, 3},
                      FailCase{"literal_cut_short", {0x03, 0x11, 0x22}, 4, 0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The first bytes of a file that carries a MacBinary header around a name.
Bytes simple_header(const Bytes& name) {
  // Holds no file type and ends right after the zero that follows the name; for a name of two
  // bytes that zero is at offset 4.
  Bytes head{0x00, static_cast<uint8_t>(name.size())};
  head.insert(head.end(), name.begin(), name.end());
  head.push_back(0x00);
  return head;
}

// The type is copied after the name, so with a length of 64 it overwrites the name's last byte at
// offset 65.
Bytes standard_header(std::size_t name_length, uint8_t name_byte) {
  Bytes head(128, 0);
  head[1] = static_cast<uint8_t>(name_length);
  for (std::size_t i = 0; i < name_length; ++i) head[2 + i] = name_byte;
  const Bytes type{'P', 'N', 'T', 'G', 'M', 'P', 'N', 'T'};
  std::copy(type.begin(), type.end(), head.begin() + 65);
  return head;
}

struct HeaderCase {
  const char* name;
  Bytes head;
  bool found;
};

class MacBinaryTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MacBinaryTest, JudgesTheHead) { EXPECT_EQ(has_macbinary_header(GetParam().head), GetParam().found); }

// Works on its own copy; at must lie inside the bytes.
Bytes with(Bytes bytes, std::size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The expected results show two ways to pass: a printable name followed by a zero, or a PNTG file
// type with the bytes at 74 and 82 zero. A 63-byte name ends at offset 65, where the type starts,
// so the cases that change that byte lose the type and depend on the zero alone. First word 261 is
// 0x0105: a length of 5 after a first byte that is not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacBinaryTest,
    ::testing::Values(
        HeaderCase{"printable_name_of_five", simple_header({'a', 'b', ' ', 'd', '~'}), true},
        HeaderCase{"name_byte_127_passes", simple_header({'a', 127}), true},
        HeaderCase{"name_byte_128_fails", simple_header({'a', 128}), false},
        HeaderCase{"name_byte_below_32_fails", simple_header({'a', 31}), false},
        HeaderCase{"byte_after_name_not_zero_fails", with(simple_header({'a', 'b'}), 4, 1), false},
        HeaderCase{"length_zero_is_no_header", {0x00, 0x00, 0x00}, false},
        HeaderCase{"first_word_261_is_no_header", with(simple_header({'a', 'b', 'c', 'd', 'e'}), 0, 1), false},
        HeaderCase{"length_64_is_no_header", standard_header(64, 'a'), false},
        HeaderCase{"length_63_needs_zero_at_offset_65_without_a_file_type", with(standard_header(63, 'a'), 65, 0),
                   true},
        HeaderCase{"length_63_with_byte_65_set_and_no_file_type", with(standard_header(63, 'a'), 65, 1), false},
        HeaderCase{"head_shorter_than_the_name_fails", Bytes{0x00, 0x05, 'a', 'b'}, false},
        HeaderCase{"one_byte_file_is_no_header", Bytes{0x00}, false},
        HeaderCase{"standard_header_with_63_character_name", standard_header(63, 'a'), true},
        HeaderCase{"standard_header_with_accented_name", standard_header(10, 0x8E), true},
        HeaderCase{"standard_header_with_zeros_in_its_name", standard_header(40, 0x00), true},
        HeaderCase{"standard_header_of_another_file_type", with(standard_header(10, 0x8E), 65, 'T'), false},
        HeaderCase{"standard_header_with_byte_74_set", with(standard_header(10, 0x8E), 74, 1), false},
        HeaderCase{"standard_header_with_byte_82_set", with(standard_header(10, 0x8E), 82, 1), false},
        HeaderCase{"standard_header_cut_before_byte_82", cut(standard_header(10, 0x8E), 82), false},
        HeaderCase{"macpaint_file_without_header", Bytes(128, 0), false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace korvan
