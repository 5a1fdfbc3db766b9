// Zero-terminated texts in byte buffers: the three small string operations
// the command line uses, and the destination name rule built from them.
// A text ends at its first NUL, or at the end of its span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvan {

// The room for the destination name: 63 characters and the terminator.
inline constexpr std::size_t destination_name_bytes = 64;

// Copies text into buffer with its terminator. False, and buffer left as it
// was, when it does not fit.
bool copy_text(std::span<uint8_t> buffer, std::span<const uint8_t> text);
// Position of the first c in the text; the terminator counts as part of it.
std::optional<std::size_t> find_char(std::span<const uint8_t> text, uint8_t c);
// Appends text to the text in buffer. False, and buffer left as it was, when
// the result does not fit.
bool append_text(std::span<uint8_t> buffer, std::span<const uint8_t> text);

// The PIC file's name from the dest argument: cut at the first '.' of its
// last part (after the last '\\', '/' or ':'), then ".pic" appended. False
// when the name does not fit (more than 59 characters before the cut);
// name's contents are then undefined.
bool make_destination_name(std::span<const uint8_t> dest_argument, std::span<uint8_t> name);

}  // namespace korvan
