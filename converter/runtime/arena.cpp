// The DOS arena allocator: paragraph blocks above the data segment, taken by
// walking and splitting DOS's memory control blocks in place.
//
// Memory control block (one paragraph in front of each DOS block), the
// fields used here:
//   0    signature: 'M' another block follows, 'Z' the last one
//   1-2  owner: 0 free; this allocator writes the block's own segment
//   3-4  size in paragraphs, this paragraph not counted
// DOS is asked once (48h, then 49h at once) where free memory begins; that
// control block is the arena start, kept in static data.
#include "converter/runtime/internal.h"

namespace korvan {

using detail::data_word;
using detail::registers_for;
using detail::set_data_word;
using pc::Mcb;
namespace dos = detail::dos;

namespace {

constexpr uint16_t probe_paragraphs = 100;
constexpr uint16_t paragraphs_per_kb = 64;

Mcb arena_block(Cpu& cpu, Segment segment) { return Mcb(cpu.door.memory, segment); }

bool self_owned(const Mcb& block) { return block.owner() == block.block_segment(); }

// Finds where DOS's free memory begins: the control block of a small block
// that DOS hands out and takes back at once.
void find_arena_start(Cpu& cpu) {
  pc::Registers regs = registers_for(cpu, dos::allocate_memory);
  regs.bx = probe_paragraphs;
  detail::int21(cpu, regs);
  if (regs.carry) return;
  const Segment probe = regs.ax;
  set_data_word(cpu, layout::arena_start, static_cast<Segment>(probe - 1));
  regs = registers_for(cpu, dos::free_memory);
  regs.es = probe;
  detail::int21(cpu, regs);
}

}  // namespace

Segment arena_alloc(Cpu& cpu, uint16_t paragraphs) {
  if (data_word(cpu, layout::arena_start) == 0) find_arena_start(cpu);
  const Segment start = data_word(cpu, layout::arena_start);
  if (start == 0) return 0;

  Mcb block = arena_block(cpu, start);
  while (!(block.is_free() && block.size_paragraphs() >= paragraphs)) {
    if (block.is_last()) return 0;
    block = arena_block(cpu, block.next_segment());
  }
  if (block.size_paragraphs() > paragraphs) {
    Mcb rest = arena_block(cpu, static_cast<Segment>(block.block_segment() + paragraphs));
    rest.set_signature(block.signature());
    rest.set_owner(Mcb::owner_free);
    rest.set_size_paragraphs(static_cast<uint16_t>(block.size_paragraphs() - paragraphs - 1));
    block.set_signature(Mcb::signature_more);
  }
  block.set_owner(block.block_segment());
  block.set_size_paragraphs(paragraphs);
  return block.block_segment();
}

uint16_t arena_coalesce(Cpu& cpu) {
  uint16_t largest = 0;
  const Segment start = data_word(cpu, layout::arena_start);
  if (start == 0) return 0;
  Mcb block = arena_block(cpu, start);
  for (;;) {
    if (block.is_free() && block.size_paragraphs() > largest) largest = block.size_paragraphs();
    if (block.is_last()) return largest;
    const Mcb next = arena_block(cpu, block.next_segment());
    if (block.is_free() && next.is_free()) {
      block.set_signature(next.signature());
      block.set_size_paragraphs(static_cast<uint16_t>(block.size_paragraphs() + next.size_paragraphs() + 1));
    } else {
      block = next;
    }
  }
}

void arena_free(Cpu& cpu, Segment block) {
  arena_block(cpu, static_cast<Segment>(block - 1)).set_owner(Mcb::owner_free);
  arena_coalesce(cpu);
}

void arena_release_all(Cpu& cpu) {
  const Segment start = data_word(cpu, layout::arena_start);
  if (start == 0) return;
  for (Mcb block = arena_block(cpu, start);; block = arena_block(cpu, block.next_segment())) {
    if (self_owned(block)) block.set_owner(Mcb::owner_free);
    if (block.is_last()) break;
  }
  arena_coalesce(cpu);
}

Segment far_alloc(Cpu& cpu, uint16_t paragraphs) {
  const Segment block = arena_alloc(cpu, paragraphs);
  if (block != 0) return block;
  // The free figure is the largest block once free neighbours have merged.
  detail::report_overflow(cpu, RuntimeText::far_overflow, static_cast<uint16_t>(paragraphs / paragraphs_per_kb),
                          static_cast<uint16_t>(arena_coalesce(cpu) / paragraphs_per_kb));
}

void far_release(Cpu& cpu, Segment& variable) {
  detail::release_held(variable, [&cpu](Segment block) { arena_free(cpu, block); });
}

}  // namespace korvan
