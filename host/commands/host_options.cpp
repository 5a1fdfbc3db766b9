/*
 * Answers --help and --version before a DOS program gets its command line. host_option classifies
 * the arguments, and answer_host_option either returns an exit code, which means the process has
 * its answer, or nullopt, which tells the caller to run the program normally. Help comes in two
 * parts: the program's own output from a run without words, then the host's notes with the
 * program's name filled in.
 */
#include "host/commands/host_options.h"

#include <unistd.h>

#include <string>

#include "host/commands/run.h"
#include "host/files/posix_files.h"
#include "host/stdin_keyboard.h"

namespace host {

namespace {

// clang-format off
constexpr std::string_view files_notes =
    "\n"
    "On Linux the program runs on an emulated PC:\n"
    "  files         the host's, looked up without regard to case (an exact\n"
    "                match first), but a name from a word of the command line\n"
    "                is the word as typed (and an extension the program added,\n"
    "                such as .pic, as it wrote it); \\ and / both separate. A\n"
    "                host path that a DOS command line cannot carry (blanks,\n"
    "                tabs, quotes, control characters, a colon but for C: in\n"
    "                front, more than 59 characters, a command line over 126)\n"
    "                reaches the program as a drive letter for its folder and\n"
    "                a short alias for its name (My Card is D:MYCARD~1, Q:A is\n"
    "                D:QA~1).\n"
    "  written       a file the program makes takes its name when whole, at\n"
    "                its close; when writing fails the old file stays. A\n"
    "                device, FIFO or socket is written as it is, never\n"
    "                replaced or removed.\n"
    "  read          a file that cannot seek (a pipe, /dev/stdin, <(...)) is\n"
    "                read whole when opened, at most 4 MiB (else DOS error 8).\n"
    "  PC_MEMORY_KB  conventional memory in KiB, 40 to 640 (default 640)\n";
// Added only for Screens::shown. LIBEXECDIR_FROM_BINDIR has to be a string literal, since it is
// joined to its neighbours by literal concatenation. The NAME in the path after it is filled in
// later by notes_for, like the others.
constexpr std::string_view screen_notes =
    "  PC_DISPLAY    auto (default: a window where there is a graphical\n"
    "                display, else this terminal when standard output is one,\n"
    "                else none), window, terminal, frames:DIR (every graphics\n"
    "                screen shown, as DIR/NNNN.png) or none\n"
    "  terminal      sixel or kitty graphics where the terminal has them, at\n"
    "                the largest whole factor that fits above its last row and\n"
    "                inside the size it says it draws (sixels: 1000x1000 where\n"
    "                it does not say), scaled only where 640x400 does not fit;\n"
    "                Unicode symbols elsewhere, and where 320x200 does not fit\n"
    "  keys          in the window or the terminal the keys above (the page\n"
    "                keys move 100 pixel rows); a notch of the mouse wheel is\n"
    "                ten Up or Down Arrows (in the terminal where it reports\n"
    "                the wheel, not inside tmux or screen); F12 saves the\n"
    "                screen as NAME-screen-NNNN.png in the current folder;\n"
    "                closing the window is Ctrl-Break. With frames:DIR and none\n"
    "                the bytes of standard input are DOS key codes (0 and a\n"
    "                scan code for an extended key: Home 0,71 Up 0,72 PgUp 0,73\n"
    "                End 0,79 Down 0,80 PgDn 0,81); byte 3 is Ctrl-C and the end\n"
    "                of the input Ctrl-Break. Where standard input is the\n"
    "                picture (NAME /dev/stdin < p.mac, a pipe) the terminal's\n"
    "                keys come from /dev/tty, and frames:DIR and none have none.\n"
    "  signals       TERM, INT and HUP end the program at once, the terminal\n"
    "                put back without waiting, even one that has stopped\n"
    "                reading\n"
    "  displays      each loaded when it is used: NAME-window.so,\n"
    "                NAME-terminal.so and NAME-frames.so beside the program\n"
    "                or, installed, in " LIBEXECDIR_FROM_BINDIR "/NAME/ from its folder\n"
    "  --help        alone, this text; a file of that name is ./--help\n";
// The 125 is typed into the text, here and in screen_exit_notes, and not taken from
// pc_failure_exit_code, so a change to that constant has to be carried over by hand.
constexpr std::string_view exit_notes =
    "  exit code 125 the emulated PC could not run the program (the reason is\n"
    "                on standard error)\n";
// Takes the place of exit_notes for a program with a screen, adding the loss of the window's
// server as a cause; the two are never printed together.
constexpr std::string_view screen_exit_notes =
    "  exit code 125 the emulated PC could not run the program, or the\n"
    "                window's X server or Wayland compositor went away (the\n"
    "                reason is on standard error)\n";
constexpr std::string_view manual_notes = "See the manual page: man NAME.\n";
// clang-format on

// The notes with NAME put in.
std::string notes_for(std::string_view name, Screens screens) {
  const bool shown = screens == Screens::shown;
  std::string notes = std::string(files_notes) + std::string(shown ? screen_notes : "") +
                      std::string(shown ? screen_exit_notes : exit_notes) + std::string(manual_notes);
  // The search is case-sensitive and knows no word boundaries, so capital NAME anywhere in the
  // notes is replaced, while "name" in running text stays. It resumes behind the inserted name:
  // with korvan, a match at position p continues at p + 6. A program name that itself contains
  // NAME is thus not expanded again, and the loop ends.
  for (std::size_t at = notes.find("NAME"); at != std::string::npos; at = notes.find("NAME", at + name.size())) {
    notes.replace(at, 4, name);
  }
  return notes;
}

}  // namespace

HostOption host_option(int argc, char** argv) {
  // argc counts the program's own name, so 2 means exactly one argument. With "korvan --help 0"
  // argc is 3, and all the words go to the program. The test also guards the read of argv[1].
  if (argc != 2) return HostOption::none;
  const std::string_view argument = argv[1];
  if (argument == "--help") return HostOption::help;
  if (argument == "--version") return HostOption::version;
  return HostOption::none;
}

void print_text(std::string_view text) {
  FdFile standard_output(STDOUT_FILENO, FdFile::Ownership::borrowed);
  standard_output.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void print_version(std::string_view name) { print_text(std::string(name) + " " + MACPAINT_PC_VERSION + "\n"); }

// The value must be tested for presence, not for truth: success is an optional holding 0, and only
// nullopt means that the program is still to be run. Help is the one case that leaves the switch
// and goes on below it.
std::optional<int> answer_host_option(const pc::Program& program, std::string_view name, Screens screens, int argc,
                                      char** argv) {
  switch (host_option(argc, argv)) {
    case HostOption::none:
      return std::nullopt;
    case HostOption::version:
      print_version(name);
      return 0;
    case HostOption::help:
      break;
  }
  NoneDisplay display;
  FdFile input(STDIN_FILENO, FdFile::Ownership::borrowed);
  StdinKeyboard keyboard(input);
  PosixFileSystem files;
  // An argc of 1 leaves argv[0] for failure messages but makes the list of words empty, so the
  // program never sees --help. On the PC's own failure the notes are left out and that code is
  // passed on.
  if (run_main(program, 1, argv, files, display, keyboard) == pc_failure_exit_code) return pc_failure_exit_code;
  print_text(notes_for(name, screens));
  // Any other exit code of the program is dropped: a program that ends with 1 after printing its
  // usage still counts as help given.
  return 0;
}

}  // namespace host
