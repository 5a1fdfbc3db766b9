// Running programs as a user would, for whole-program tests: in the
// foreground with its input given and its output kept, or in the
// background until the test ends it.
//
// Every child gets the same environment, whatever the caller's: this
// process's, without the variables that choose a display, a window server or
// a terminal multiplexer (the `caller_only` list below), then the test's own
// "NAME=value" entries, which replace any of the same name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pc::testing {

inline constexpr const char* caller_only[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "PC_DISPLAY", "PC_MEMORY_KB", "SDL_VIDEODRIVER", "TMUX", "STY"};

struct ProcessResult {
  int exit_code = -1;  // the process's exit status; 128 + n when killed by signal n
  std::string out;     // what it wrote to standard output
  std::string err;     // what it wrote to standard error
};

struct ProcessOptions {
  std::string input;                     // bytes on standard input
  std::vector<std::string> environment;  // "NAME=value" over the inherited ones
  std::filesystem::path directory;       // working directory; empty: this process's
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// A process in the background, its standard input /dev/null; ended with
// SIGTERM (and waited for) when the object goes.
class BackgroundProcess {
 public:
  struct Streams {
    std::filesystem::path output = "/dev/null";  // standard output, made anew
    int fd_3 = -1;                               // given to the child as its descriptor 3
    std::filesystem::path error = "/dev/null";   // standard error, made anew
  };
  // Throws std::system_error when the program cannot be started.
  BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options, const Streams& streams);
  BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
      : BackgroundProcess(argv, options, Streams{}) {}
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The exit code (128 + n when killed by signal n) once the process has
  // ended, waiting for that up to the deadline.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// A process in a session of its own whose controlling terminal is a new
// pseudo-terminal of this size: its standard streams are the terminal's,
// or standard input is the file input. The test plays the terminal
// emulator: it reads what the process writes from terminal() (or leaves it
// unread, as a terminal that has stopped reading) and types into it, so
// options.input is not used; argv[0] is the program's path. The process is
// ended with SIGKILL (and waited for) when the object goes.
class TerminalProcess {
 public:
  // Throws std::system_error when the terminal or the process cannot be had.
  TerminalProcess(const std::vector<std::string>& argv, const ProcessOptions& options, int columns, int rows,
                  const std::filesystem::path& input = {});
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The terminal's side (the pseudo-terminal's master).
  int terminal() const { return terminal_; }
  // The process's side (the slave), held open here too: its modes.
  int line() const { return line_; }
  // What the process has written and the terminal not yet read, read now
  // without waiting.
  std::string read_output();
  void type(const std::string& keys);
  // As BackgroundProcess::wait_for_exit.
  std::optional<int> wait_for_exit(std::chrono::milliseconds deadline);

 private:
  int terminal_ = -1;
  int line_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Skips the test when a tool it needs is not installed, or fails it in CI
// (CI=true), where every tool must be there. Call it from the test or its
// SetUp and return when the test is skipped or failed.
void require_tool(const std::string& name);
// The same for anything else a test needs that this place may not give (a
// device node it may not make, a mount namespace it may not enter): what
// names it when it is missing.
void require(bool available, const std::string& what);

// Everything that arrives on the descriptor until its writer closes it;
// then closes it.
std::string read_to_end(int fd);

// ARGV as it runs in a chroot or a minimal container, with no /proc: in a
// mount namespace of its own (unshare; inside a user namespace too when the
// tests do not run as root) whose /proc is an empty tmpfs.
std::vector<std::string> without_proc(const std::vector<std::string>& argv);

// Skips the test (or fails it in CI) where no such namespace can be made;
// skips it where the programs are built with the sanitizers, whose
// run-time reads /proc.
void require_namespace_without_proc();

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pc::testing
