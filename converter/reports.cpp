/*
 * Composes one-line messages from pieces of text and ends the program on file errors.
 * stop_on_file_error looks up a reason for the DOS error code, or spells the code out in decimal,
 * and hands the pieces to print_joined, which joins them in a stack buffer and prints the line.
 */
#include "converter/reports.h"

#include <algorithm>
#include <array>

#include "pc/door/vocabulary.h"

namespace korvan {
namespace {

// Includes the closing 0, so a line holds at most 255 characters.
constexpr uint16_t report_buffer_bytes = 256;

struct ErrorReason {
  pc::DosError error;
  ConversionText text;
};

// A code not listed here is reported with a general text followed by its number.
constexpr ErrorReason error_reasons[] = {
    {pc::DosError::none, ConversionText::reason_disk_full},
    {pc::DosError::file_not_found, ConversionText::reason_file_not_found},
    {pc::DosError::path_not_found, ConversionText::reason_path_not_found},
    {pc::DosError::too_many_open_files, ConversionText::reason_too_many_open_files},
    {pc::DosError::access_denied, ConversionText::reason_access_denied},
    {pc::DosError::write_protect, ConversionText::reason_write_protected},
    {pc::DosError::general_failure, ConversionText::reason_general_failure},
};

}  // namespace

std::span<const uint8_t> near_text(const Cpu& cpu, NearPtr text) {
  return cpu.door.memory.bytes(cpu.ds, text, count_chars(cpu, text));
}

void print_joined(Cpu& cpu, std::initializer_list<std::span<const uint8_t>> pieces) {
  StackFrame line(cpu, report_buffer_bytes);
  const std::span<uint8_t> buffer = cpu.door.memory.bytes(cpu.ds, line.address(), report_buffer_bytes);
  std::size_t length = 0;
  for (const std::span<const uint8_t> piece : pieces) {
    // One byte is held back for the closing 0. After a piece of 200 characters, a piece of 100 is
    // cut to 256 - 1 - 200 = 55, and later pieces add nothing.
    const std::size_t taken = std::min(piece.size(), buffer.size() - 1 - length);
    std::copy_n(piece.begin(), taken, buffer.begin() + static_cast<std::ptrdiff_t>(length));
    length += taken;
  }
  buffer[length] = 0;
  print_line(cpu, line.address());
}

void stop_on_file_error(Cpu& cpu, ConversionText lead, NearPtr name, uint16_t dos_error) {
  const auto known = std::find_if(std::begin(error_reasons), std::end(error_reasons),
                                  [&](const ErrorReason& r) { return static_cast<uint16_t>(r.error) == dos_error; });
  // Digits of an error code without a text of its own.
  std::array<uint8_t, 5> digits{};
  std::size_t first = digits.size();
  // Fills the array from its end: 32 puts '2' at index 4 and '3' at index 3, leaving first at 3.
  // The test on first forces one pass, so 0 gives one digit; 65535 just fits the five places.
  for (uint16_t rest = dos_error; first == digits.size() || rest != 0; rest /= 10) {
    digits[--first] = static_cast<uint8_t>('0' + rest % 10);
  }
  const std::span<const uint8_t> code(digits.begin() + static_cast<std::ptrdiff_t>(first), digits.end());
  const bool has_text = known != std::end(error_reasons);

  print_joined(cpu, {text_bytes(cpu, lead), near_text(cpu, name), text_bytes(cpu, ConversionText::reason_separator),
                     text_bytes(cpu, has_text ? known->text : ConversionText::reason_dos_error),
                     has_text ? std::span<const uint8_t>{} : code});
  stop_program(cpu, 1);
}

}  // namespace korvan
