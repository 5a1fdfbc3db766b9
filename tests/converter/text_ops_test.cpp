/*
 * The tests cover three helpers for zero-terminated text in byte buffers: building an output name
 * from an argument, finding a character and appending text. Each case checks the result at the
 * edge where the text ends or the buffer is full.
 */
#include "converter/text_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvan {
namespace {

std::span<const uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The name made from a dest argument, or "refused".
std::string destination_for(const std::string& argument) {
  // The non-zero filler ensures that a terminator found below was written by the call.
  std::vector<uint8_t> name(destination_name_bytes, 0xEE);
  if (!make_destination_name(bytes(argument), name)) return "refused";
  const auto end = std::find(name.begin(), name.end(), 0);
  EXPECT_NE(end, name.end());
  return {name.begin(), end};
}

// Dots before the last slash, backslash or not, stay untouched. The length limit applies after the
// cut: 59 characters plus ".pic" make 63 and pass, 60 are refused, yet 10 followed by a long
// extension pass.
TEST(DestinationName, IsCutAtTheFirstDotOfItsLastPartAndGetsPic) {
  const struct {
    std::string argument;
    std::string name;
  } cases[] = {
      {"picture", "picture.pic"},
      {"picture.old", "picture.pic"},
      {"a.b.c", "a.pic"},
      {".hidden", ".pic"},
      {"dir.x\\pic", "dir.x\\pic.pic"},
      {"..\\out", "..\\out.pic"},
      {"dir.v2/out.old", "dir.v2/out.pic"},
      {"./out/p1", "./out/p1.pic"},
      {"d:mycard~1.old", "d:mycard~1.pic"},
      {"a.b/c.d\\e.f.g", "a.b/c.d\\e.pic"},
      {"dir.x\\", "dir.x\\.pic"},
      {"out.pic", "out.pic"},
      {std::string(59, 'n'), std::string(59, 'n') + ".pic"},
      {std::string(59, 'n') + ".a", std::string(59, 'n') + ".pic"},
      {std::string(60, 'n'), "refused"},
      {std::string(10, 'n') + "." + std::string(100, 'x'), std::string(10, 'n') + ".pic"},
      {std::string(64, 'n') + ".x", "refused"},
      {"d.x\\" + std::string(56, 'n') + ".x", "refused"},
      {"d.x\\" + std::string(55, 'n') + ".x", "d.x\\" + std::string(55, 'n') + ".pic"},
  };
  for (const auto& c : cases) EXPECT_EQ(destination_for(c.argument), c.name) << c.argument;
}

// The zero itself can be found, at index 2, but the 'c' behind it can't.
TEST(FindChar, CountsTheTerminatorAsPartOfTheText) {
  const std::vector<uint8_t> text{'a', 'b', 0, 'c'};
  EXPECT_EQ(find_char(text, 'b'), 1u);
  EXPECT_EQ(find_char(text, 0), 2u);
  EXPECT_EQ(find_char(text, 'c'), std::nullopt);
}

// Appending "c" uses the last place that still leaves a terminator, so "d" is refused.
TEST(AppendText, RefusesWhatDoesNotFitAndLeavesTheBuffer) {
  std::vector<uint8_t> buffer{'a', 'b', 0, 0};
  EXPECT_TRUE(append_text(buffer, bytes("c")));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  EXPECT_FALSE(append_text(buffer, bytes("d")));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
}

}  // namespace
}  // namespace korvan
