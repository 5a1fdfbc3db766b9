/*
 * Keeps the memory in one block, zeroed at construction; segment and offset accesses reach it a
 * byte at a time, while bytes() gives a view into it by linear address.
 */
#include "pc/memory.h"

#include <stdexcept>

namespace pc {

Memory::Memory() : bytes_(std::make_unique<uint8_t[]>(address_space_bytes)) {}

uint8_t Memory::read8(uint16_t segment, uint16_t offset) const { return bytes_[linear_address(segment, offset)]; }

void Memory::write8(uint16_t segment, uint16_t offset, uint8_t value) {
  bytes_[linear_address(segment, offset)] = value;
}

uint16_t Memory::read16(uint16_t segment, uint16_t offset) const {
  // The cast wraps the offset within its segment: a word at offset 0xFFFF takes its high byte from
  // offset 0.
  return static_cast<uint16_t>(read8(segment, offset) | read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void Memory::write16(uint16_t segment, uint16_t offset, uint16_t value) {
  write8(segment, offset, static_cast<uint8_t>(value));
  write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::span<uint8_t> Memory::bytes(uint32_t linear, std::size_t count) {
  // Subtracting avoids the wrap that linear + count could suffer; an empty run at the very end
  // passes.
  if (linear > address_space_bytes || count > address_space_bytes - linear) {
    throw std::out_of_range("memory run past 1 MiB");
  }
  return {bytes_.get() + linear, count};
}

std::span<const uint8_t> Memory::bytes(uint32_t linear, std::size_t count) const {
  if (linear > address_space_bytes || count > address_space_bytes - linear) {
    throw std::out_of_range("memory run past 1 MiB");
  }
  return {bytes_.get() + linear, count};
}

}  // namespace pc
