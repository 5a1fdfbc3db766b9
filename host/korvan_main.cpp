// KORVAN on the emulated PC: no display, keys (if it ever asks) from
// standard input.
#include <unistd.h>

#include "converter/runtime/runtime.h"
#include "host/posix_files.h"
#include "host/run.h"
#include "host/stdin_keyboard.h"

int main(int argc, char** argv) {
  host::NoneDisplay display;
  host::FdFile input(STDIN_FILENO, host::FdFile::Ownership::borrowed);
  host::StdinKeyboard keyboard(input);
  host::PosixFileSystem files;
  return host::run_main(korvan::korvan_program(), argc, argv, files, display, keyboard);
}
