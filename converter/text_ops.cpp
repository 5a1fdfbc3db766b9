/*
 * Measures, copies, searches and joins byte texts without writing past a span, and derives the
 * output name from them. Each write checks the room first, and appending is a copy that begins on
 * the old terminator.
 */
#include "converter/text_ops.h"

#include <algorithm>
#include <array>

namespace korvan {
namespace {

std::size_t text_length(std::span<const uint8_t> text) {
  return static_cast<std::size_t>(std::find(text.begin(), text.end(), uint8_t{0}) - text.begin());
}

// It needs no NUL: the end of the span ends the text, and copy_text writes the terminator.
constexpr std::array<uint8_t, 4> pic_extension{'.', 'p', 'i', 'c'};

}  // namespace

bool copy_text(std::span<uint8_t> buffer, std::span<const uint8_t> text) {
  const std::size_t length = text_length(text);
  if (length + 1 > buffer.size()) return false;
  std::copy_n(text.begin(), length, buffer.begin());
  buffer[length] = 0;
  return true;
}

std::optional<std::size_t> find_char(std::span<const uint8_t> text, uint8_t c) {
  const std::size_t length = text_length(text);
  // The range takes in the NUL when there is one, so a search for 0 gives the text's length; in a
  // span without a NUL it gives nullopt.
  const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(length + 1, text.size()));
  const auto at = std::find(text.begin(), end, c);
  if (at == end) return std::nullopt;
  return static_cast<std::size_t>(at - text.begin());
}

bool append_text(std::span<uint8_t> buffer, std::span<const uint8_t> text) {
  const std::size_t length = text_length(buffer);
  if (length == buffer.size()) return false;
  return copy_text(buffer.subspan(length), text);
}

bool make_destination_name(std::span<const uint8_t> dest_argument, std::span<uint8_t> name) {
  // The last part begins after the last '\', '/' or ':'.
  std::size_t last_part = 0;
  for (std::size_t i = 0; i < text_length(dest_argument); ++i) {
    if (dest_argument[i] == '\\' || dest_argument[i] == '/' || dest_argument[i] == ':') last_part = i + 1;
  }
  // Searching only the last part keeps dots in folder names out of it: for C:\A.B\CARD.MAC
  // last_part is 7 and dot is 4, so the first 11 bytes stay.
  const std::optional<std::size_t> dot = find_char(dest_argument.subspan(last_part), '.');
  return copy_text(name, dot ? dest_argument.first(last_part + *dot) : dest_argument) &&
         append_text(name, pic_extension);
}

}  // namespace korvan
