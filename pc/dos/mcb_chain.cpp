#include "pc/dos/mcb_chain.h"

#include <algorithm>
#include <optional>

namespace pc::dos {

namespace {

// A chain that runs past the top of the address space has lost its way.
bool runs_past_top(const Mcb& mcb) { return mcb.next_segment() <= mcb.segment(); }

// Absorbs the free blocks that follow mcb into it.
DosError absorb_free_followers(Memory& memory, Mcb& mcb) {
  while (!mcb.is_last()) {
    const Mcb next(memory, mcb.next_segment());
    if (runs_past_top(mcb) || !next.is_valid()) return DosError::mcb_destroyed;
    if (!next.is_free()) break;
    mcb.set_size_paragraphs(static_cast<uint16_t>(mcb.size_paragraphs() + 1 + next.size_paragraphs()));
    mcb.set_signature(next.signature());
  }
  return DosError::none;
}

// Cuts mcb down to paragraphs; what lies above becomes a free block.
void split(Memory& memory, Mcb& mcb, uint16_t paragraphs) {
  if (mcb.size_paragraphs() == paragraphs) return;
  Mcb rest(memory, static_cast<uint16_t>(mcb.segment() + 1 + paragraphs));
  rest.set_signature(mcb.signature());
  rest.set_owner(Mcb::owner_free);
  rest.set_size_paragraphs(static_cast<uint16_t>(mcb.size_paragraphs() - paragraphs - 1));
  mcb.set_signature(Mcb::signature_more);
  mcb.set_size_paragraphs(paragraphs);
}

}  // namespace

ArenaResult allocate_block(Memory& memory, uint16_t first_mcb, uint16_t owner, uint16_t paragraphs) {
  // The whole chain is walked, every run of free blocks merged on the way,
  // before the first block that holds the request is split.
  std::optional<Mcb> first_fit;
  uint16_t largest_paragraphs = 0;
  for (Mcb mcb(memory, first_mcb);; mcb = Mcb(memory, mcb.next_segment())) {
    if (!mcb.is_valid()) return {DosError::mcb_destroyed};
    if (mcb.is_free()) {
      if (const DosError error = absorb_free_followers(memory, mcb); error != DosError::none) return {error};
      largest_paragraphs = std::max(largest_paragraphs, mcb.size_paragraphs());
      if (!first_fit && mcb.size_paragraphs() >= paragraphs) first_fit = mcb;
    }
    if (mcb.is_last()) break;
    if (runs_past_top(mcb)) return {DosError::mcb_destroyed};
  }
  if (!first_fit) return {DosError::insufficient_memory, 0, largest_paragraphs};
  split(memory, *first_fit, paragraphs);
  first_fit->set_owner(owner);
  return {DosError::none, first_fit->block_segment()};
}

DosError free_block(Memory& memory, uint16_t block_segment) {
  Mcb mcb(memory, static_cast<uint16_t>(block_segment - 1));
  if (!mcb.is_valid()) return DosError::invalid_block;
  mcb.set_owner(Mcb::owner_free);
  return DosError::none;
}

ArenaResult resize_block(Memory& memory, uint16_t block_segment, uint16_t paragraphs) {
  Mcb mcb(memory, static_cast<uint16_t>(block_segment - 1));
  if (!mcb.is_valid()) return {DosError::invalid_block};
  if (const DosError error = absorb_free_followers(memory, mcb); error != DosError::none) return {error};
  if (mcb.size_paragraphs() < paragraphs) return {DosError::insufficient_memory, 0, mcb.size_paragraphs()};
  split(memory, mcb, paragraphs);
  return {DosError::none, block_segment};
}

void free_blocks_of(Memory& memory, uint16_t first_mcb, uint16_t owner) {
  for (Mcb mcb(memory, first_mcb); mcb.is_valid(); mcb = Mcb(memory, mcb.next_segment())) {
    if (mcb.owner() == owner) mcb.set_owner(Mcb::owner_free);
    if (mcb.is_last() || runs_past_top(mcb)) break;
  }
}

}  // namespace pc::dos
