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
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "pc/dos/program_stack.h"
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

// Ends the running program as function 4Ch does: closes its handles, frees
// the blocks its PSP owns, and leaves the program's stack for its
// ProgramRun, which has ended with this code.
[[noreturn]] void terminate_program(Machine& machine, uint8_t code);

// A program running as DOS runs one: on a stack of its own (one that never
// pauses may run below the host's frames instead), which the program's end
// leaves behind with every frame on it, as DOS abandons a program's stack.
// It runs until it ends or pauses (pause_program), and goes
// on when the host resumes it. One program runs at a time on a thread, from
// its start until it ends or its ProgramRun is destroyed (a paused program
// is then dropped where it stands, as a reset would).
class ProgramRun {
 public:
  // Starts body; returns once it has ended or paused (one that never
  // pauses has ended). A body that returns ends with the clean-up of exit
  // and code 0.
  ProgramRun(Machine& machine, std::function<void()> body, ProgramStack::Pauses pauses);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool ended() const { return ended_; }
  // Goes on with a paused program until it ends or pauses again.
  void resume();
  // The code of an ended program. An exception that left body is thrown
  // again here, after the clean-up.
  int exit_code() const;

 private:
  friend void pause_program();
  friend void terminate_program(Machine& machine, uint8_t code);
  static void enter(void* run);
  void switch_in();
  [[noreturn]] void leave();

  Machine& machine_;
  std::function<void()> body_;
  std::unique_ptr<ProgramStack> stack_;
  uint8_t exit_code_ = 0;
  std::exception_ptr failure_;
  bool ended_ = false;
};

// From the running program (a keyboard with no key yet, in a host that
// cannot wait): back to the host that started or resumed it, until it
// resumes the program.
void pause_program();

// Builds the tail from the words (pc/dos/command_tail.h) with the machine's
// drive table, loads and starts the program. On failure nothing runs: returns
// nothing, and message says why.
std::unique_ptr<ProgramRun> start_program(Machine& machine, const Program& program, std::span<const std::string> words,
                                          ProgramStack::Pauses pauses, std::string& message);

// Starts the program and runs it to its end, for hosts whose keyboard waits;
// then presents the screen once more. A program whose entry returns ends
// with code 0; when nothing ran, the exit code is 1.
RunResult run_program(Machine& machine, const Program& program, std::span<const std::string> words);

// Runs body as a program to its end, for hosts whose keyboard waits.
int run_on_program_stack(Machine& machine, const std::function<void()>& body);

}  // namespace pc
