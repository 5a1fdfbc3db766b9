// The conversion's one-line reports that name a file: composed in a stack
// buffer from texts of the static data and the name, printed with print_line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "converter/runtime/runtime.h"
#include "converter/texts.h"

namespace korvan {

// The characters of a NUL-terminated text in the data segment.
std::span<const uint8_t> near_text(const Cpu& cpu, NearPtr text);

// Prints the pieces joined as one line (cut short if longer than a line).
void print_joined(Cpu& cpu, std::initializer_list<std::span<const uint8_t>> pieces);

// Prints "LEAD NAME: REASON" and stops with exit code 1. The reason comes
// from DOS's error code; 0 stands for a write that DOS cut short, a full disk.
[[noreturn]] void stop_on_file_error(Cpu& cpu, ConversionText lead, NearPtr name, uint16_t dos_error);

}  // namespace korvan
