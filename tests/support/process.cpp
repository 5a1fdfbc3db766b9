#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace pc::testing {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// This process's environment without the caller's own choices, and the
// test's entries over it.
std::vector<std::string> merged_environment(const std::vector<std::string>& overrides) {
  const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    const bool callers = std::ranges::find(caller_only, name) != std::end(caller_only);
    const bool overridden =
        std::ranges::any_of(overrides, [&](const std::string& test_entry) { return name_of(test_entry) == name; });
    if (!callers && !overridden) result.emplace_back(*entry);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Feeds the input and drains both outputs together, so that a child that
// writes much before reading (or the other way round) never blocks us.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProcessResult& result) {
  std::size_t written = 0;
  if (input.empty()) in.close_write();
  char buffer[65536];
  while (in.write_end >= 0 || out.read_end >= 0 || err.read_end >= 0) {
    pollfd fds[3] = {{in.write_end, POLLOUT, 0}, {out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::write(in.write_end, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        in.close_write();  // all given, or EPIPE: the child stopped reading
      }
    }
    const auto drain = [&](pollfd& fd, Pipe& pipe, std::string& text) {
      if (fd.revents == 0) return;
      const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        pipe.close_read();
      }
    };
    drain(fds[1], out, result.out);
    drain(fds[2], err, result.err);
  }
}

// Starts argv[0], looked up in PATH, with descriptor i of the child made
// from fds[i].
pid_t spawn(const std::vector<std::string>& argv, const ProcessOptions& options, const std::vector<int>& fds) {
  if (argv.empty()) throw std::invalid_argument("a process needs a program");
  // A child that stops reading must not kill us with SIGPIPE; the child
  // itself gets the default action back.
  signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (std::size_t fd = 0; fd < fds.size(); ++fd) posix_spawn_file_actions_adddup2(&actions, fds[fd], int(fd));
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());

  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = merged_environment(options.environment);
  auto argument_pointers = pointers_to(arguments);
  auto environment_pointers = pointers_to(environment);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0].c_str(), &actions, &attributes, argument_pointers.data(),
                                   environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    errno = spawned;
    fail("cannot start " + argv[0]);
  }
  return child;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The child's exit code once it has ended, waiting for that up to the
// deadline; kept in exit_code.
std::optional<int> wait_for_child(pid_t child, std::optional<int>& exit_code, std::chrono::milliseconds deadline) {
  const auto ends = std::chrono::steady_clock::now() + deadline;
  while (!exit_code) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      exit_code = exit_code_of(status);
    } else if (std::chrono::steady_clock::now() >= ends) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return exit_code;
}

int open_file(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open " + path.string());
  return fd;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Pipe in, out, err;
  const pid_t child = spawn(argv, options, {in.read_end, out.write_end, err.write_end});
  in.close_read();
  out.close_write();
  err.close_write();
  // A blocking write of more than the pipe holds would wait for the child,
  // which may itself wait for us to read its output.
  fcntl(in.write_end, F_SETFL, fcntl(in.write_end, F_GETFL) | O_NONBLOCK);

  ProcessResult result;
  exchange(in, out, err, options.input, result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  result.exit_code = exit_code_of(status);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options,
                                     const Streams& streams) {
  const int input = open_file("/dev/null", O_RDONLY);
  const int output = open_file(streams.output, O_WRONLY | O_CREAT | O_TRUNC);
  const int error = open_file(streams.error, O_WRONLY | O_CREAT | O_TRUNC);
  std::vector<int> fds{input, output, error};
  if (streams.fd_3 >= 0) fds.push_back(streams.fd_3);
  try {
    pid_ = spawn(argv, options, fds);
  } catch (...) {
    for (const int fd : {input, output, error}) ::close(fd);
    throw;
  }
  for (const int fd : {input, output, error}) ::close(fd);
}

BackgroundProcess::~BackgroundProcess() {
  if (exit_code_) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> BackgroundProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  return wait_for_child(pid_, exit_code_, deadline);
}

TerminalProcess::TerminalProcess(const std::vector<std::string>& argv, const ProcessOptions& options, int columns,
                                 int rows, const std::filesystem::path& input) {
  if (argv.empty()) throw std::invalid_argument("a process needs a program");
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (::openpty(&terminal_, &line_, nullptr, nullptr, &size) != 0) fail("openpty");
  ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  ::fcntl(line_, F_SETFD, FD_CLOEXEC);
  const int input_fd = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  // Everything the child needs made before the fork: after it, only system
  // calls, as in the child of a process that may have threads.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = merged_environment(options.environment);
  auto argument_pointers = pointers_to(arguments);
  auto environment_pointers = pointers_to(environment);
  signal(SIGPIPE, SIG_IGN);
  pid_ = input.empty() || input_fd >= 0 ? ::fork() : -1;
  if (pid_ == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    const bool ready = ::setsid() >= 0 && ::ioctl(line_, TIOCSCTTY, 0) == 0 &&
                       ::dup2(input_fd >= 0 ? input_fd : line_, 0) == 0 && ::dup2(line_, 1) == 1 &&
                       ::dup2(line_, 2) == 2 && (options.directory.empty() || ::chdir(options.directory.c_str()) == 0);
    if (ready) ::execve(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    ::_exit(127);
  }
  const int started_errno = errno;
  if (input_fd >= 0) ::close(input_fd);
  if (pid_ < 0) {
    ::close(terminal_);
    ::close(line_);
    errno = started_errno;
    fail("cannot start " + argv[0]);
  }
}

TerminalProcess::~TerminalProcess() {
  if (!exit_code_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(terminal_);
  ::close(line_);
}

std::string TerminalProcess::read_output() {
  std::string output;
  char buffer[65536];
  for (;;) {
    pollfd readable{terminal_, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0 || (readable.revents & POLLIN) == 0) break;
    const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
    if (count <= 0) break;
    output.append(buffer, std::size_t(count));
  }
  return output;
}

void TerminalProcess::type(const std::string& keys) {
  if (::write(terminal_, keys.data(), keys.size()) != ssize_t(keys.size())) fail("typing into the terminal");
}

std::optional<int> TerminalProcess::wait_for_exit(std::chrono::milliseconds deadline) {
  return wait_for_child(pid_, exit_code_, deadline);
}

void require_tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  require(false, name + " installed");
}

void require(bool available, const std::string& what) {
  if (available) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "no " << what << " here, and CI needs it";
  GTEST_SKIP() << "no " << what << " here";
}

std::string read_to_end(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    got.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return got;
}

std::vector<std::string> without_proc(const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped{"unshare", "--mount"};
  if (::geteuid() != 0) wrapped.push_back("--map-root-user");
  for (const char* word : {"sh", "-c", "mount -t tmpfs none /proc && exec \"$@\"", "sh"}) wrapped.push_back(word);
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

void require_namespace_without_proc() {
#ifdef PROGRAMS_SANITIZED
  GTEST_SKIP() << "the programs are built with the sanitizers, whose run-time needs /proc";
#endif
  if (run_process(without_proc({"sh", "-c", "! test -e /proc/self"})).exit_code == 0) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string_view(ci) == "true") {
    FAIL() << "no mount namespace without /proc (unshare is not allowed), and CI needs one";
  }
  GTEST_SKIP() << "no mount namespace without /proc: unshare is not allowed here";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pc-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace pc::testing
