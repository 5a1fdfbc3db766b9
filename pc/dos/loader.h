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
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

inline constexpr uint16_t dos_first_mcb = 0x0800;
inline constexpr uint16_t dos_own_block_paragraphs = 0x00FF;
inline constexpr uint16_t environment_paragraphs = 0x0010;

// Lays down the MCB chain, the environment and the PSP with this tail, and
// places the load image. Fails with a message (nothing loaded) when the
// program does not fit.
bool load_program(Machine& machine, const Program& program, std::string_view tail, ProgramStart& start,
                  std::string& message);

struct RunResult {
  int exit_code = 0;
  std::string message;  // not empty: nothing ran, and this says why
};

// Builds the tail from the words (pc/dos/command_tail.h) with the machine's
// drive table, loads, runs the program to its end and cleans up as DOS does at
// exit (handles closed, the PSP's blocks freed); then presents the screen
// once more. A program whose entry returns ends with code 0.
RunResult run_program(Machine& machine, const Program& program, std::span<const std::string> words);

// Runs body as DOS runs a program: on a stack of its own, which the
// program's end leaves behind with every frame on it, as DOS abandons a
// program's stack. Returns the exit code; a body that returns ends with the
// clean-up of exit and code 0. An exception that leaves body is thrown again
// here, after the clean-up.
int run_on_program_stack(Machine& machine, const std::function<void()>& body);

// Ends the running program as function 4Ch does: closes its handles, frees
// the blocks its PSP owns, and leaves the program's stack for the caller of
// run_on_program_stack, which returns the code.
[[noreturn]] void terminate_program(Machine& machine, uint8_t code);

}  // namespace pc
