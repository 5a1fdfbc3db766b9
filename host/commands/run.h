// Running a DOS program as a host process: the host's files and standard
// streams become the PC's devices, the host arguments its command tail, and
// the program's exit code the process's.
#pragma once

#include <functional>
#include <string_view>

#include "pc/devices.h"
#include "pc/dos/loader.h"

namespace host {

// The exit code when the PC could not run the program at all: a bad
// PC_MEMORY_KB or PC_DISPLAY, an empty argument, arguments that no DOS
// command tail can carry, a program that does not fit in memory. The
// message is on standard error.
inline constexpr int pc_failure_exit_code = 125;

// Prints "NAME: message" on standard error, NAME being the last part of the
// host program's path.
void report_failure(const char* program_name, std::string_view message);

// Runs the program as the whole process and ends it. Builds a machine of
// PC_MEMORY_KB KiB (640 when unset or empty) over these host files, the
// host's standard streams, this display and keyboard, and runs the program
// with argv[1..] as its words. Once its output is written, finish takes its
// exit code (a display closes there, the help adds its notes) and gives the
// process's, and the process ends with it (end_process), the machine still
// standing.
[[noreturn]] void run_process(
    const pc::Program& program, int argc, char** argv, pc::HostFileSystem& files, pc::Display& display,
    pc::Keyboard& keyboard, const std::function<int(int)>& finish = [](int code) { return code; });

// Ends the process with this exit code as a process exits: what the kernel
// takes back anyway (the machine's memory, the program's stack, the heap) is
// not taken down first. The destructors are for those that build many
// machines in one process (the tests, the browser's page). Standard I/O's
// streams are flushed. AddressSanitizer builds exit as usual, so that its
// leak check comes after the C library's own clean-up.
[[noreturn]] void end_process(int code);

}  // namespace host
