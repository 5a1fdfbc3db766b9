// The INT 21h services, one function each, grouped by file: console
// (console_services.cpp), files (file_services.cpp), memory
// (memory_services.cpp), process (process_services.cpp). Each takes the
// machine and the caller's registers; int21.cpp only dispatches to them.
#pragma once

#include <cstdint>

#include "pc/door/registers.h"
#include "pc/dos/errors.h"
#include "pc/machine.h"

namespace pc::dos {

// Failure as DOS reports it: carry set, AX the error code.
inline void fail(Registers& regs, DosError error) {
  regs.carry = true;
  regs.ax = static_cast<uint16_t>(error);
}

// Success of a function that reports through the carry flag.
inline void succeed(Registers& regs, uint16_t ax) {
  regs.carry = false;
  regs.ax = ax;
}

void read_key_without_echo(Machine& machine, Registers& regs);  // 08h
void print_string(Machine& machine, Registers& regs);           // 09h
void get_version(Machine& machine, Registers& regs);            // 30h
void create_file(Machine& machine, Registers& regs);            // 3Ch
void open_file(Machine& machine, Registers& regs);              // 3Dh
void close_file(Machine& machine, Registers& regs);             // 3Eh
void read_file(Machine& machine, Registers& regs);              // 3Fh
void write_file(Machine& machine, Registers& regs);             // 40h
void delete_file(Machine& machine, Registers& regs);            // 41h
void seek_file(Machine& machine, Registers& regs);              // 42h
void allocate_memory(Machine& machine, Registers& regs);        // 48h
void free_memory(Machine& machine, Registers& regs);            // 49h
void resize_memory(Machine& machine, Registers& regs);          // 4Ah
void exit_program(Machine& machine, Registers& regs);           // 4Ch
void canonical_name(Machine& machine, Registers& regs);         // 60h

// Closes the file of a handle in use, as 3Eh and exit do; 0 or the host's
// errno. A file made by 3Ch takes its name now, unless a write or seek of
// it failed: then it is let go of, and where it was to take its name only
// now, the old file of that name stays.
int close_handle(Machine& machine, DosHandle& entry);

}  // namespace pc::dos
