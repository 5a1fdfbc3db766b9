// DOS's memory arena: the chain of memory control blocks from the first MCB,
// walked and changed as DOS 3.30 does it.
//
// - Freeing only marks a block free (owner 0). Free neighbours are merged
//   later, when an allocation or a resize walks over them.
// - Allocation walks the whole chain, each free block absorbing the free
//   blocks that follow it, and takes the first that holds the request (first
//   fit). A larger block is split, the caller's part at the bottom, the rest
//   a new free block above it. A broken chain anywhere fails the call.
// - Resizing first absorbs the free blocks that follow the block. When the
//   result is still too small the block keeps that grown size and the call
//   fails with the size reached.
// A signature other than 'M' or 'Z' met on the walk means the chain is
// destroyed; one at the block a caller names means an invalid block.
#pragma once

#include <cstdint>

#include "pc/door/memory.h"
#include "pc/dos/errors.h"

namespace pc::dos {

struct ArenaResult {
  DosError error = DosError::none;
  uint16_t segment = 0;             // allocate: the block's first paragraph
  uint16_t largest_paragraphs = 0;  // insufficient_memory: what could be had
};

ArenaResult allocate_block(Memory& memory, uint16_t first_mcb, uint16_t owner, uint16_t paragraphs);
DosError free_block(Memory& memory, uint16_t block_segment);
ArenaResult resize_block(Memory& memory, uint16_t block_segment, uint16_t paragraphs);
// Marks every block the owner holds free, and no other.
void free_blocks_of(Memory& memory, uint16_t first_mcb, uint16_t owner);

}  // namespace pc::dos
