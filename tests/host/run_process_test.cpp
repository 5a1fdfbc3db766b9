// A DOS program run as the whole process (host::run_process), in a child:
// what it writes to standard output and error keeps its order in one pipe,
// held back or not, and the process ends with the code the command's finish
// makes of the program's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "host/commands/run.h"
#include "host/files/posix_files.h"
#include "host/stdin_keyboard.h"
#include "pc/door/vocabulary.h"

namespace {

constexpr std::string_view texts = "onetwothree";

void write_and_exit(pc::Door& door, const pc::ProgramStart& start) {
  const auto write = [&](uint16_t handle, uint16_t offset, uint16_t count) {
    pc::Registers regs;
    regs.set_ah(pc::dos_function::write_file);
    regs.bx = handle;
    regs.cx = count;
    regs.ds = start.data_segment;
    regs.dx = offset;
    door.interrupt(pc::dos_interrupt_number, regs);
  };
  write(1, 0, 3);
  write(2, 3, 3);
  write(1, 6, 5);
  pc::Registers regs;
  regs.set_ah(pc::dos_function::exit_program);
  regs.set_al(7);
  door.interrupt(pc::dos_interrupt_number, regs);
}

const pc::Program program{"WRITES.EXE",
                          {0x100,
                           static_cast<uint32_t>(texts.size()),
                           0x400,
                           0,
                           0xFFFF,
                           {reinterpret_cast<const uint8_t*>(texts.data()), texts.size()}},
                          write_and_exit};

struct Ended {
  std::string output;  // standard output and error, as one pipe took them
  int exit_code = -1;
};

// Runs the program in a child whose standard output and error are one pipe
// (stdout a pipe, so held back) and whose finish adds 1 to the code.
Ended run_in_child() {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::dup2(pipe_ends[1], STDERR_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    host::NoneDisplay display;
    host::FdFile input(STDIN_FILENO, host::FdFile::Ownership::borrowed);
    host::StdinKeyboard keyboard(input);
    host::PosixFileSystem files;
    char name[] = "writes";
    char* argv[] = {name, nullptr};
    host::run_process(program, 1, argv, files, display, keyboard, [](int code) { return code + 1; });
  }
  ::close(pipe_ends[1]);
  Ended ended;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) ended.output.append(buffer, got);
  ::close(pipe_ends[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
  return ended;
}

TEST(RunProcess, KeepsTheOrderOfOutputAndErrorAndEndsWithWhatFinishMakesOfTheCode) {
  const Ended ended = run_in_child();
  EXPECT_EQ(ended.output, "onetwothree");
  EXPECT_EQ(ended.exit_code, 8);
}

}  // namespace
