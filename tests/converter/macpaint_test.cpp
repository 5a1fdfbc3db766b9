#include "converter/macpaint.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

struct Unpacked {
  int16_t result;
  Bytes picture;
};

Unpacked unpack(const Bytes& packed, std::size_t picture_bytes) {
  Bytes picture(picture_bytes, 0x5A);
  const int16_t result = unpack_picture(packed, picture);
  return {result, picture};
}

TEST(UnpackPicture, ControlByte128RepeatsTheNextByte129Times) {
  const Unpacked out = unpack({0x80, 0x0F}, 129);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.picture, Bytes(129, 0xF0));
}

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
  for (int row = 0; row < 720; ++row) packed.insert(packed.end(), {0xB9, 0x00});  // 72 bytes 00 a row
  packed.insert(packed.end(), {0x05, 0x01});                                      // leftover, cut short
  const Unpacked out = unpack(packed, 51840);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.picture, Bytes(51840, 0xFF));
}

TEST(UnpackPicture, RunCrossingARowBoundaryIsAccepted) {
  // 70 bytes, then a run of 4 across the boundary of the first 72-byte row.
  Bytes packed{0xBB, 0x00, 0xFD, 0xFF, 0xBB, 0x00};
  const Unpacked out = unpack(packed, 144);
  ASSERT_EQ(out.result, 0);
  EXPECT_EQ(out.picture[69], 0xFF);
  EXPECT_EQ(out.picture[70], 0x00);
  EXPECT_EQ(out.picture[73], 0x00);
  EXPECT_EQ(out.picture[74], 0xFF);
}

struct FailCase {
  const char* name;
  Bytes packed;
  std::size_t picture_bytes;
  std::size_t untouched_from;  // first byte the failed item must not have written
};

class UnpackPictureFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(UnpackPictureFails, ReturnsMinusOneWritingNothingOfTheFailedItem) {
  const FailCase& c = GetParam();
  const Unpacked out = unpack(c.packed, c.picture_bytes);
  EXPECT_EQ(out.result, -1);
  for (std::size_t i = c.untouched_from; i < c.picture_bytes; ++i) ASSERT_EQ(out.picture[i], 0x5A) << i;
}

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
  Bytes head{0x00, static_cast<uint8_t>(name.size())};
  head.insert(head.end(), name.begin(), name.end());
  head.push_back(0x00);
  return head;
}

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

Bytes with(Bytes bytes, std::size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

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
