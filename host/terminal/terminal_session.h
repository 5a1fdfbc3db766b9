// The host terminal while the terminal display uses it: raw input, the
// alternate screen, a hidden cursor, reports of the mouse wheel. Whatever way the process leaves (a
// return, exit(), a fatal signal such as SIGTERM, SIGHUP or SIGSEGV), the
// terminal is put back as it was found; on a fatal signal without waiting
// for it, so that a terminal that has stopped reading cannot hold the
// process (the output it has not taken is dropped). A stop (SIGTSTP) gives the terminal
// back to the shell and takes it again on SIGCONT.
//
// Signal handlers can only reach static storage, so there is one session per
// process.
#pragma once

namespace host {

class TerminalSession {
 public:
  // input_fd is where keys come from, output_fd where the screen goes.
  TerminalSession(int input_fd, int output_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Raw input: no echo, no line editing, no signals from keys (Ctrl-C is the
  // character 3), no flow control. Output processing stays on, so the
  // program's text still ends its lines properly. Does nothing when the
  // input is not a terminal.
  void enter_raw_mode();
  // The alternate screen with the cursor hidden, or back to the main screen
  // with the cursor shown. With wheel the terminal reports the mouse wheel
  // while the alternate screen is on (SGR mouse mode 1006 with 1000).
  void use_alternate_screen(bool alternate, bool wheel = false);
  // Puts the terminal back as it was found.
  void restore();

  // A descriptor that becomes readable when the terminal was resized or the
  // process continued after a stop; take_redraw_request() reads it empty.
  int wake_fd() const;
  bool take_redraw_request();
};

}  // namespace host
