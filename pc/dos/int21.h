// INT 21h: the DOS services. The dispatcher only dispatches on AH; each
// service is one function in the file for its group (files, memory, console,
// process). Failure: carry set, AX the DOS error code.
#pragma once

#include "pc/door/registers.h"

namespace pc {

class Machine;

void dos_interrupt(Machine& machine, Registers& regs);

}  // namespace pc
