/*
 * These tests pin down the packed form of a row of bytes, both by literal examples and by
 * comparison with a second packer written here in plain form. Rows go through one helper that
 * checks the stored length and trims the output, and the result is then matched against a literal
 * block, the reference packer or the row recovered by the tests' block reader. A block opens with
 * its own total length and the row length, both low byte first, then the escape value, and the
 * coded bytes follow.
 */
#include "converter/row_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"

namespace korvan {
namespace {

using Bytes = std::vector<uint8_t>;

// The 0xEE filler and 16 spare bytes leave room beyond the size bound, so a block that breaks the
// bound can still be compared. The length stored in the first two bytes must equal the returned
// one, which counts the header too.
Bytes pack(const Bytes& row) {
  Bytes block(max_block_bytes(row.size()) + 16, 0xEE);
  const uint16_t length = pack_row(row, block);
  EXPECT_EQ(block[0] | block[1] << 8, length);
  block.resize(length);
  return block;
}

Bytes repeated(std::size_t count, uint8_t value) { return Bytes(count, value); }

Bytes counting(std::size_t count) {
  Bytes row(count);
  for (std::size_t i = 0; i < count; ++i) row[i] = static_cast<uint8_t>(i);
  return row;
}

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct PackCase {
  const char* name;
  Bytes row;
  Bytes block;
};

class PackRowExamples : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackRowExamples, PacksIntoTheExpectedBlock) { EXPECT_EQ(pack(GetParam().row), GetParam().block); }

// Values 0 to 71 leave 72 (0x48) as the first unused one, so it is the escape. No run needs
// coding, and the total is 5 + 72 = 77, or 0x4D.
Bytes distinct_block() {
  Bytes block{0x4D, 0x00, 0x48, 0x00, 0x48};
  const Bytes row = counting(72);
  block.insert(block.end(), row.begin(), row.end());
  return block;
}

// A coded run is escape, count, value. A count byte of zero announces a two-byte count, low byte
// first, so 255 is written FF while 256 is written 00 00 01.
INSTANTIATE_TEST_SUITE_P(
    Examples, PackRowExamples,
    ::testing::Values(
        PackCase{"all_white_row", repeated(72, 0xFF), {0x08, 0x00, 0x48, 0x00, 0x00, 0x00, 0x48, 0xFF}},
        PackCase{"all_black_row_escapes_with_01", repeated(72, 0x00), {0x08, 0x00, 0x48, 0x00, 0x01, 0x01, 0x48, 0x00}},
        PackCase{"run_of_three_stays_plain_run_of_four_is_a_run",
                 {0x01, 0x01, 0x01, 0x05, 0x05, 0x05, 0x05, 0x09},
                 {0x0C, 0x00, 0x08, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x04, 0x05, 0x09}},
        PackCase{"distinct_values_are_copied_with_the_first_missing_value_as_escape", counting(72), distinct_block()},
        PackCase{"long_run_takes_a_word_count",
                 repeated(300, 0x07),
                 {0x0A, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x07}},
        PackCase{"run_of_255_is_still_short", repeated(255, 0x07), {0x08, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x07}},
        PackCase{
            "run_of_256_is_long", repeated(256, 0x07), {0x0A, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07}},
        PackCase{"single_byte_row", {0x00}, {0x06, 0x00, 0x01, 0x00, 0x01, 0x00}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The eight bytes after the row hold the same value as the row, so reading on would lengthen the
// run from 72 to 80 and show in bytes 2 and 6.
TEST(PackRow, ReadsNothingPastTheRowsLastByte) {
  Bytes memory = repeated(80, 0xAA);
  const std::span<const uint8_t> row(memory.data(), 72);
  Bytes block(max_block_bytes(72));
  EXPECT_EQ(pack_row(row, block), 8);
  EXPECT_EQ(block[2], 72);
  EXPECT_EQ(block[6], 72);
}

TEST(PackRow, RowHoldingAllValuesEscapesWithTheLowestLeastFrequentOne) {
  // Every value twice, except 0x30 and 0x90 once: the escape is 0x30, and its
  // lone occurrence becomes the run 30 01 30.
  Bytes row;
  for (int v = 0; v < 256; ++v) row.insert(row.end(), v == 0x30 || v == 0x90 ? 1 : 2, static_cast<uint8_t>(v));
  const Bytes block = pack(row);
  EXPECT_EQ(block[4], 0x30);
  const Bytes lone_escape{0x30, 0x01, 0x30};
  EXPECT_NE(std::search(block.begin() + 5, block.end(), lone_escape.begin(), lone_escape.end()), block.end());
  EXPECT_EQ(unpack_block(block).row, row);
}

// The block as the packing rule reads, one run at a time: the escape is the
// first value of smallest count; a run is coded when longer than three bytes
// or of the escape value.
Bytes reference_block(const Bytes& row) {
  std::array<int, 256> counts{};
  for (const uint8_t b : row) ++counts[b];
  // min_element returns the first of equal minimums, which settles ties on the lowest value, and
  // an absent value has count zero and so beats any present one.
  const auto escape = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  Bytes block{0, 0, static_cast<uint8_t>(row.size()), static_cast<uint8_t>(row.size() >> 8), escape};
  for (std::size_t at = 0, end = 0; at < row.size(); at = end) {
    for (end = at; end < row.size() && row[end] == row[at];) ++end;
    const std::size_t run = end - at;
    // Coding a run of three would take three bytes as well, so nothing is gained. The escape value
    // can't stand plain even once, because a reader would take it for the start of a coded run.
    if (run <= 3 && row[at] != escape) {
      block.insert(block.end(), run, row[at]);
    } else if (run < 256) {
      block.insert(block.end(), {escape, static_cast<uint8_t>(run), row[at]});
    } else {
      block.insert(block.end(), {escape, 0, static_cast<uint8_t>(run), static_cast<uint8_t>(run >> 8), row[at]});
    }
  }
  // The total is known only after the last run, so the two bytes reserved at the front are filled
  // in here.
  block[0] = static_cast<uint8_t>(block.size());
  block[1] = static_cast<uint8_t>(block.size() >> 8);
  return block;
}

// Rows of 1 to 300 bytes, random and structured, pack as the rule says, come
// back unchanged through the tests' own block reader and stay within the
// size bound.
TEST(PackRow, EveryRowRoundTripsThroughABlockReader) {
  // The fixed seed gives the same sequence of random numbers on each run, so a failing length can
  // be reproduced.
  std::mt19937 random(20260501);
  const auto random_row = [&](std::size_t length, int values) {
    Bytes row(length);
    std::uniform_int_distribution<int> pick(0, values - 1);
    for (uint8_t& b : row) b = static_cast<uint8_t>(pick(random));
    return row;
  };
  // Only four values occur, so neighbouring picks can be equal and merge into runs longer than
  // nine. The final resize cuts off what the last run added beyond the length.
  const auto runs_row = [&](std::size_t length) {
    Bytes row;
    std::uniform_int_distribution<int> run(1, 9);
    std::uniform_int_distribution<int> value(0, 3);
    while (row.size() < length) row.insert(row.end(), run(random), static_cast<uint8_t>(value(random)));
    row.resize(length);
    return row;
  };
  const auto mixed_runs_row = [&](std::size_t length) {
    Bytes row;
    std::uniform_int_distribution<int> run(1, 12);
    std::uniform_int_distribution<int> value(0, 255);
    while (row.size() < length) row.insert(row.end(), run(random), static_cast<uint8_t>(value(random)));
    row.resize(length);
    return row;
  };
  // From 256 bytes on: every value at least once, in random order.
  const auto all_values_row = [&](std::size_t length) {
    Bytes row = random_row(length, 256);
    // This writes the first 256 positions, so a shorter length would run past the end of the row.
    for (std::size_t v = 0; v < 256; ++v) row[v] = static_cast<uint8_t>(v);
    std::shuffle(row.begin(), row.end(), random);
    return row;
  };
  // Going up to 300 takes the single-value rows across the step from a one-byte to a two-byte
  // count.
  for (std::size_t length = 1; length <= 300; ++length) {
    for (const Bytes& row :
         {random_row(length, 256), random_row(length, 2), runs_row(length), mixed_runs_row(length), counting(length),
          repeated(length, 0x00), repeated(length, static_cast<uint8_t>(length))}) {
      const Bytes block = pack(row);
      ASSERT_EQ(block, reference_block(row)) << "length " << length;
      ASSERT_LE(block.size(), max_block_bytes(length)) << "length " << length;
      const UnpackedBlock unpacked = unpack_block(block);
      ASSERT_EQ(unpacked.error, "") << "length " << length;
      ASSERT_EQ(unpacked.row, row) << "length " << length;
    }
  }
  // A row needs 256 bytes to hold each value once. At exactly that length all counts are one, so
  // the escape is 0 and its single occurrence must be coded.
  for (std::size_t length = 256; length <= 300; ++length) {
    const Bytes row = all_values_row(length);
    EXPECT_EQ(pack(row), reference_block(row)) << "length " << length;
  }
}

}  // namespace
}  // namespace korvan
