// Loading and running a program as DOS 3.30 does.
//
// Memory after loading (segments):
//   0000h-07FFh  interrupt vectors, BIOS data, the DOS kernel
//   0800h        MCB 'M', owner 0008h (DOS), 00FFh paragraphs: DOS's own block
//   0900h        MCB 'M', owner PSP, 0010h paragraphs: the environment
//   0911h        MCB of the program's block (owner PSP)
//   0912h        PSP (10h paragraphs), then the load image: code, static
//                data, initial stack; then the extra allocation
//   ...          MCB 'Z', owner 0: the rest of memory, when any is left
// The top of memory is memory_kb * 64.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t dos_first_mcb = 0x0800;
inline constexpr uint16_t dos_own_block_paragraphs = 0x00FF;
inline constexpr uint16_t environment_paragraphs = 0x0010;

// The load image as the program's executable header declares it. Code,
// static data and stack each start on a paragraph.
struct LoadImage {
  uint32_t code_bytes = 0;
  uint32_t static_data_bytes = 0;
  uint16_t initial_stack_bytes = 0;
  uint16_t min_extra_paragraphs = 0;
  uint16_t max_extra_paragraphs = 0xFFFF;  // FFFFh takes all free memory
  // Initialised static data, copied to the start of the static data area;
  // the rest of that area is zero.
  std::span<const uint8_t> initial_data;
};

// Where DOS put the program: its registers at entry.
struct ProgramStart {
  uint16_t psp_segment = 0;
  uint16_t code_segment = 0;
  uint16_t data_segment = 0;   // first paragraph of the static data
  uint16_t stack_segment = 0;  // first paragraph of the initial stack
  uint16_t stack_pointer = 0;  // initial_stack_bytes
};

using ProgramEntry = void (*)(Machine& machine, const ProgramStart& start);

struct Program {
  std::string_view file_name;  // as DOS names it in the environment, e.g. "VISTEL.EXE"
  LoadImage image;
  ProgramEntry entry = nullptr;
};

// The command tail made from host words: a blank before each word; a word
// holding a blank or a tab, or an empty word, in double quotes. Fails with a
// message when the tail would exceed DOS's 126 characters or a word holds a
// carriage return, which would end the tail early.
bool build_command_tail(std::span<const std::string> words, std::string& tail, std::string& message);

// Lays down the MCB chain, the environment and the PSP with this tail, and
// places the load image. Fails with a message (nothing loaded) when the
// program does not fit.
bool load_program(Machine& machine, const Program& program, std::string_view tail, ProgramStart& start,
                  std::string& message);

struct RunResult {
  int exit_code = 0;
  std::string message;  // not empty: nothing ran, and this says why
};

// Builds the tail, loads, runs the program to its end and cleans up as DOS
// does at exit (handles closed, the PSP's blocks freed); then presents the
// screen once more. A program whose entry returns ends with code 0.
RunResult run_program(Machine& machine, const Program& program, std::span<const std::string> words);

// Ends the running program as function 4Ch does: closes its handles, frees
// the blocks its PSP owns, and throws ProgramExit.
[[noreturn]] void terminate_program(Machine& machine, uint8_t code, bool by_break);

}  // namespace pc
