// The near heap: first-fit byte blocks in the data segment between the static
// data and the stack.
//
// Block header, 4 bytes in front of the user area (pointer = header + 4):
//   0-1  link: in use, the header's own offset; free, the next free header or 0
//   2-3  size of the user area in bytes, even, header not counted
// Heap variables (static data): free-list head, heap top, stack margin.
#include <algorithm>

#include "converter/runtime/internal.h"

namespace korvan {

using detail::data_word;
using detail::set_data_word;

namespace {

constexpr uint16_t header_bytes = 4;
constexpr uint32_t largest_request_bytes = 0xFE00;  // rounded size + header, and a growth

class NearBlock {
 public:
  NearBlock(Cpu& cpu, NearPtr header) : cpu_(&cpu), header_(header) {}
  NearPtr header() const { return header_; }
  uint16_t link() const { return data_word(*cpu_, header_); }
  void set_link(uint16_t value) { set_data_word(*cpu_, header_, value); }
  uint16_t size() const { return data_word(*cpu_, static_cast<NearPtr>(header_ + 2)); }
  void set_size(uint16_t value) { set_data_word(*cpu_, static_cast<NearPtr>(header_ + 2), value); }
  bool in_use() const { return link() == header_; }
  NearPtr end() const { return static_cast<NearPtr>(header_ + header_bytes + size()); }
  // Takes in the block that follows it.
  void absorb(const NearBlock& next) {
    set_size(static_cast<uint16_t>(size() + next.size() + header_bytes));
    set_link(next.link());
  }

 private:
  Cpu* cpu_;
  NearPtr header_;
};

uint32_t round_even(uint32_t bytes) { return (bytes + 1) & ~uint32_t{1}; }

// A free-list link: the head variable (predecessor 0) or a free block's link
// field.
void set_list_link(Cpu& cpu, NearPtr predecessor, NearPtr value) {
  set_data_word(cpu, predecessor == 0 ? layout::free_list_head : predecessor, value);
}

void deallocation_error(Cpu& cpu) { fatal_abort(cpu, text_address(RuntimeText::deallocation_error)); }

}  // namespace

NearPtr heap_alloc(Cpu& cpu, uint16_t size) {
  const uint32_t rounded = round_even(size);
  if (rounded + header_bytes > largest_request_bytes) return 0;
  const auto wanted = static_cast<uint16_t>(rounded);

  NearPtr predecessor = 0;
  NearPtr current = data_word(cpu, layout::free_list_head);
  while (current != 0 && NearBlock(cpu, current).size() < wanted) {
    predecessor = current;
    current = NearBlock(cpu, current).link();
  }

  NearBlock block(cpu, current);
  if (current == 0) {
    const NearPtr grown = heap_grow(cpu, static_cast<uint16_t>(wanted + header_bytes));
    if (grown == 0) return 0;
    block = NearBlock(cpu, grown);
    block.set_size(wanted);
  } else if (block.size() >= wanted + header_bytes) {
    NearBlock rest(cpu, static_cast<NearPtr>(current + header_bytes + wanted));
    rest.set_link(block.link());
    rest.set_size(static_cast<uint16_t>(block.size() - wanted - header_bytes));
    set_list_link(cpu, predecessor, rest.header());
    block.set_size(wanted);
  } else {
    set_list_link(cpu, predecessor, block.link());
  }
  block.set_link(block.header());
  return static_cast<NearPtr>(block.header() + header_bytes);
}

void heap_free(Cpu& cpu, NearPtr pointer) {
  NearBlock block(cpu, static_cast<NearPtr>(pointer - header_bytes));
  if (!block.in_use()) deallocation_error(cpu);

  NearPtr before_predecessor = 0;
  NearPtr predecessor = 0;
  NearPtr current = data_word(cpu, layout::free_list_head);
  while (current != 0 && block.header() > current) {
    before_predecessor = predecessor;
    predecessor = current;
    current = NearBlock(cpu, current).link();
  }
  if (current == block.header()) deallocation_error(cpu);

  block.set_link(current);
  set_list_link(cpu, predecessor, block.header());

  NearBlock merged = block;
  NearPtr merged_predecessor = predecessor;
  if (predecessor != 0 && NearBlock(cpu, predecessor).end() == block.header()) {
    merged = NearBlock(cpu, predecessor);
    merged.absorb(block);
    merged_predecessor = before_predecessor;
  }
  if (current != 0 && merged.end() == current) merged.absorb(NearBlock(cpu, current));

  if (merged.end() == data_word(cpu, layout::heap_top)) {
    set_data_word(cpu, layout::heap_top, merged.header());
    set_list_link(cpu, merged_predecessor, 0);
  }
}

NearPtr heap_grow(Cpu& cpu, uint16_t bytes) {
  const uint32_t rounded = round_even(bytes);
  if (rounded > largest_request_bytes) return 0;
  const NearPtr top = data_word(cpu, layout::heap_top);
  if (uint32_t{top} + rounded + data_word(cpu, layout::stack_margin) > cpu.sp) return 0;
  set_data_word(cpu, layout::heap_top, static_cast<uint16_t>(top + rounded));
  return top;
}

uint16_t heap_space_left(const Cpu& cpu) {
  return static_cast<uint16_t>(cpu.sp - data_word(cpu, layout::heap_top) - data_word(cpu, layout::stack_margin));
}

void fill_bytes(Cpu& cpu, NearPtr pointer, uint16_t count, uint8_t value) {
  pc::Memory& memory = cpu.door.memory;
  // A run past the segment's last byte goes on at its first, as near pointers wrap.
  const std::size_t to_segment_end = std::min<std::size_t>(count, 0x10000 - pointer);
  const auto fill = [&](NearPtr at, std::size_t bytes) {
    // Zeros leave alone what no write has reached: a fresh picture bitmap
    // costs nothing until it is unpacked into.
    if (value == 0) return memory.clear(pc::linear_address(cpu.ds, at), bytes);
    const auto run = memory.bytes(cpu.ds, at, bytes);
    std::fill(run.begin(), run.end(), value);
  };
  fill(pointer, to_segment_end);
  fill(0, count - to_segment_end);
}

NearPtr near_alloc(Cpu& cpu, uint16_t size) {
  const NearPtr pointer = heap_alloc(cpu, size);
  if (pointer != 0) {
    fill_bytes(cpu, pointer, size, 0);
    return pointer;
  }
  detail::report_overflow(cpu, RuntimeText::near_overflow, size, heap_space_left(cpu));
}

void near_release(Cpu& cpu, NearPtr& variable) {
  detail::release_held(variable, [&cpu](NearPtr pointer) { heap_free(cpu, pointer); });
}

}  // namespace korvan
