// INT 21h memory functions on the MCB chain in emulated memory.
#include "pc/dos/mcb_chain.h"
#include "pc/dos/services.h"

namespace pc::dos {

namespace {

void report(Registers& regs, const ArenaResult& result, uint16_t ax) {
  if (result.error == DosError::none) {
    succeed(regs, ax);
    return;
  }
  fail(regs, result.error);
  if (result.error == DosError::insufficient_memory) regs.bx = result.largest_paragraphs;
}

}  // namespace

// 48h: BX paragraphs. Returns AX the block's segment; on error 8, BX the
// largest free block.
void allocate_memory(Machine& machine, Registers& regs) {
  const ArenaResult result = allocate_block(machine.memory, machine.dos.first_mcb, machine.dos.current_psp, regs.bx);
  report(regs, result, result.segment);
}

// 49h: ES the block's segment.
void free_memory(Machine& machine, Registers& regs) {
  const DosError error = free_block(machine.memory, regs.es);
  report(regs, {error}, regs.ax);
}

// 4Ah: ES the block's segment, BX its new size in paragraphs. On error 8 the
// block has grown as far as it could and BX says how far.
void resize_memory(Machine& machine, Registers& regs) {
  report(regs, resize_block(machine.memory, regs.es, regs.bx), regs.ax);
}

}  // namespace pc::dos
