#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace host {

namespace {

constexpr char enter_alternate[] = "\x1b[?1049h\x1b[?25l";
// The alternate screen is cleared before it is left: a terminal resized
// meanwhile (tmux) may carry its top rows over to the normal screen.
constexpr char leave_alternate[] = "\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";
constexpr char wheel_on[] = "\x1b[?1000h\x1b[?1006h";
constexpr char wheel_off[] = "\x1b[?1006l\x1b[?1000l";

// What the signal handlers need, in static storage. Written only while the
// signals are not yet installed or from the main flow with plain stores the
// handlers read.
struct State {
  int input_fd = -1;
  int output_fd = -1;
  termios saved{};
  termios raw{};
  volatile sig_atomic_t have_saved = 0;
  volatile sig_atomic_t raw_active = 0;
  volatile sig_atomic_t alternate_active = 0;
  volatile sig_atomic_t wheel_active = 0;
  volatile sig_atomic_t redraw_requested = 0;
  int wake_read = -1;
  int wake_write = -1;
  bool active = false;
};
State state;

constexpr std::array fatal_signals{SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV, SIGBUS,
                                   SIGFPE,  SIGILL, SIGABRT, SIGXCPU, SIGXFSZ};
std::array<struct sigaction, fatal_signals.size()> previous_fatal{};
struct sigaction previous_tstp {
}, previous_cont{}, previous_winch{};

void write_all(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(state.output_fd, text, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text += count;
    size -= static_cast<std::size_t>(count);
  }
}

// Async-signal-safe: write() and tcsetattr() only.
void put_back_terminal() {
  if (state.wheel_active) write_all(wheel_off, sizeof wheel_off - 1);
  if (state.alternate_active) write_all(leave_alternate, sizeof leave_alternate - 1);
  if (state.raw_active && state.have_saved) ::tcsetattr(state.input_fd, TCSADRAIN, &state.saved);
}

// As the process ends by a signal: put_back_terminal without ever blocking.
// A terminal that has stopped reading (a stuck window, a paused
// multiplexer) would hold a write, or TCSADRAIN, for good, and with the
// signal blocked inside its own handler nothing but SIGKILL would end the
// process. So the output the terminal has not taken is dropped, the string
// that may have been cut in two is ended (ST), the reset is written as far
// as the terminal takes it without waiting, and the modes are put back at
// once. The output's file description is shared with the shell: it is
// non-blocking only for that one write. Async-signal-safe.
void put_back_terminal_at_once() {
  if (state.alternate_active || state.wheel_active) {
    constexpr char end_string[] = "\x1b\\";
    ::tcflush(state.output_fd, TCOFLUSH);
    const int flags = ::fcntl(state.output_fd, F_GETFL);
    if (flags >= 0 && ::fcntl(state.output_fd, F_SETFL, flags | O_NONBLOCK) == 0) {
      write_all(end_string, sizeof end_string - 1);
      if (state.wheel_active) write_all(wheel_off, sizeof wheel_off - 1);
      if (state.alternate_active) write_all(leave_alternate, sizeof leave_alternate - 1);
      ::fcntl(state.output_fd, F_SETFL, flags);
    }
  }
  if (state.raw_active && state.have_saved) ::tcsetattr(state.input_fd, TCSANOW, &state.saved);
}

void take_terminal_again() {
  if (state.raw_active) ::tcsetattr(state.input_fd, TCSANOW, &state.raw);
  if (state.alternate_active) write_all(enter_alternate, sizeof enter_alternate - 1);
  if (state.wheel_active) write_all(wheel_on, sizeof wheel_on - 1);
}

void wake() {
  state.redraw_requested = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(state.wake_write, &byte, 1);
}

void on_fatal_signal(int number) {
  const int saved_errno = errno;
  put_back_terminal_at_once();
  // Die of the same signal, as the process would have without us.
  std::signal(number, SIG_DFL);
  ::raise(number);
  errno = saved_errno;
}

void on_stop(int) {
  const int saved_errno = errno;
  put_back_terminal();
  std::signal(SIGTSTP, SIG_DFL);
  ::raise(SIGTSTP);
  sigset_t stop{};
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here until SIGCONT
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  take_terminal_again();
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  wake();
  errno = saved_errno;
}

void install(int number, void (*handler)(int), struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = number == SIGWINCH || number == SIGCONT ? SA_RESTART : 0;
  sigaction(number, &action, &previous);
}

void restore_at_exit() { put_back_terminal(); }

}  // namespace

TerminalSession::TerminalSession(int input_fd, int output_fd) {
  if (state.active) throw std::logic_error("one terminal session at a time");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::strerror(errno));
  state.input_fd = input_fd;
  state.output_fd = output_fd;
  state.wake_read = pipe_fds[0];
  state.wake_write = pipe_fds[1];
  state.active = true;
  static const bool registered = std::atexit(restore_at_exit) == 0;
  (void)registered;
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) install(fatal_signals[i], on_fatal_signal, previous_fatal[i]);
  install(SIGTSTP, on_stop, previous_tstp);
  install(SIGCONT, on_continue, previous_cont);
  install(SIGWINCH, on_resize, previous_winch);
}

TerminalSession::~TerminalSession() {
  restore();
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &previous_fatal[i], nullptr);
  sigaction(SIGTSTP, &previous_tstp, nullptr);
  sigaction(SIGCONT, &previous_cont, nullptr);
  sigaction(SIGWINCH, &previous_winch, nullptr);
  ::close(state.wake_read);
  ::close(state.wake_write);
  state = State{};
}

void TerminalSession::enter_raw_mode() {
  if (state.raw_active || !::isatty(state.input_fd)) return;
  termios saved{};
  if (::tcgetattr(state.input_fd, &saved) != 0) return;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state.saved = saved;
  state.raw = raw;
  state.have_saved = 1;
  if (::tcsetattr(state.input_fd, TCSANOW, &raw) == 0) state.raw_active = 1;
}

void TerminalSession::use_alternate_screen(bool alternate, bool wheel) {
  if (alternate == static_cast<bool>(state.alternate_active)) return;
  if (alternate) {
    state.alternate_active = 1;
    write_all(enter_alternate, sizeof enter_alternate - 1);
    if (wheel) {
      state.wheel_active = 1;
      write_all(wheel_on, sizeof wheel_on - 1);
    }
  } else {
    if (state.wheel_active) write_all(wheel_off, sizeof wheel_off - 1);
    state.wheel_active = 0;
    write_all(leave_alternate, sizeof leave_alternate - 1);
    state.alternate_active = 0;
  }
}

void TerminalSession::restore() {
  put_back_terminal();
  state.wheel_active = 0;
  state.alternate_active = 0;
  state.raw_active = 0;
}

int TerminalSession::wake_fd() const { return state.wake_read; }

bool TerminalSession::take_redraw_request() {
  char buffer[64];
  while (::read(state.wake_read, buffer, sizeof buffer) > 0) {
  }
  const bool requested = state.redraw_requested != 0;
  state.redraw_requested = 0;
  return requested;
}

}  // namespace host
