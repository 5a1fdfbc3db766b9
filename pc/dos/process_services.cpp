// INT 21h process functions.
#include "pc/dos/loader.h"
#include "pc/dos/services.h"

namespace pc::dos {

// 30h: AL the major version, AH the minor; BX and CX (OEM and serial
// number) 0.
void get_version(Machine& machine, Registers& regs) {
  regs.set_al(machine.config.dos_major);
  regs.set_ah(machine.config.dos_minor);
  regs.bx = 0;
  regs.cx = 0;
}

// 4Ch: ends the program with return code AL.
void exit_program(Machine& machine, Registers& regs) { terminate_program(machine, regs.al()); }

}  // namespace pc::dos
