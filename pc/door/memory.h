// The 1 MiB real-mode address space and typed views of the DOS structures
// that live in it.
//
// An address is segment:offset, linear = segment * 16 + offset, taken modulo
// 1 MiB as on an 8088 (no A20 line). Words are little-endian; a word at offset
// FFFFh takes its high byte from offset 0000h of the same segment, as the CPU
// does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pc {

inline constexpr uint32_t address_space_bytes = 1u << 20;
inline constexpr uint32_t paragraph_bytes = 16;
inline constexpr uint32_t segment_bytes = 0x10000;  // what the offsets of one segment reach

constexpr uint32_t linear_address(uint16_t segment, uint16_t offset) {
  return ((uint32_t{segment} << 4) + offset) & (address_space_bytes - 1);
}

class Memory {
 public:
  Memory();

  // Defined here so that the programs' many byte and word accesses compile
  // to plain loads and stores.
  uint8_t read8(uint16_t segment, uint16_t offset) const { return bytes_[linear_address(segment, offset)]; }
  void write8(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t linear = linear_address(segment, offset);
    bytes_[linear] = value;
    written_[linear / piece_bytes] = true;
  }
  uint16_t read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(read8(segment, offset) | read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
  }
  void write16(uint16_t segment, uint16_t offset, uint16_t value) {
    write8(segment, offset, static_cast<uint8_t>(value));
    write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }

  // A contiguous run of linear memory. The run must end inside the address
  // space (checked); callers that may wrap at 1 MiB copy in two pieces. A
  // writable run is counted as written where it lies.
  std::span<uint8_t> bytes(uint32_t linear, std::size_t count);
  std::span<const uint8_t> bytes(uint32_t linear, std::size_t count) const;
  std::span<uint8_t> bytes(uint16_t segment, uint16_t offset, std::size_t count) {
    return bytes(linear_address(segment, offset), count);
  }
  std::span<const uint8_t> bytes(uint16_t segment, uint16_t offset, std::size_t count) const {
    return bytes(linear_address(segment, offset), count);
  }

  // Sets a contiguous run (checked as bytes() checks it) to zero. What no
  // write has reached is zero already and is left as it is; of the rest,
  // whole pages are handed back to the host instead of written: a run that
  // no one uses then costs nothing.
  void clear(uint32_t linear, std::size_t count);

  // Copies to or from linear memory, wrapping at 1 MiB as the address lines do.
  void copy_in(uint32_t linear, std::span<const uint8_t> data);
  void copy_out(uint32_t linear, std::span<uint8_t> data) const;

 private:
  struct Release {
    void operator()(uint8_t* bytes) const;
  };
  // The run, checked, not counted as written.
  std::span<uint8_t> run(uint32_t linear, std::size_t count) const;
  void count_written(uint32_t linear, std::size_t count);

  // Zero pages from calloc: a page costs nothing until the program uses it.
  std::unique_ptr<uint8_t[], Release> bytes_;
  // Which pieces of the address space a write may have reached since they
  // came from calloc; the others read zero.
  static constexpr uint32_t piece_bytes = 0x1000;
  std::array<bool, address_space_bytes / piece_bytes> written_{};
};

// Memory control block: the paragraph in front of every DOS memory block.
//   offset 0  byte  signature: 'M' another block follows, 'Z' last block
//   offset 1  word  owner: 0 free, 8 DOS itself, else the owner's PSP segment
//   offset 3  word  size of the block in paragraphs, this paragraph not counted
//   offset 8  8 bytes  owner's program name (DOS 4+; left zero here)
class Mcb {
 public:
  static constexpr uint8_t signature_more = 'M';
  static constexpr uint8_t signature_last = 'Z';
  static constexpr uint16_t owner_free = 0;
  static constexpr uint16_t owner_dos = 8;

  Mcb(Memory& memory, uint16_t segment) : memory_(&memory), segment_(segment) {}

  uint16_t segment() const { return segment_; }
  uint16_t block_segment() const { return static_cast<uint16_t>(segment_ + 1); }
  uint16_t next_segment() const { return static_cast<uint16_t>(segment_ + 1 + size_paragraphs()); }
  bool is_last() const { return signature() != signature_more; }
  bool is_valid() const { return signature() == signature_more || signature() == signature_last; }
  bool is_free() const { return owner() == owner_free; }

  uint8_t signature() const { return memory_->read8(segment_, 0); }
  void set_signature(uint8_t value) { memory_->write8(segment_, 0, value); }
  uint16_t owner() const { return memory_->read16(segment_, 1); }
  void set_owner(uint16_t value) { memory_->write16(segment_, 1, value); }
  uint16_t size_paragraphs() const { return memory_->read16(segment_, 3); }
  void set_size_paragraphs(uint16_t value) { memory_->write16(segment_, 3, value); }

 private:
  Memory* memory_;
  uint16_t segment_;
};

// Program segment prefix, the 256 bytes DOS puts in front of a program.
//   00h  word   INT 20h instruction (CD 20)
//   02h  word   top of memory: first paragraph beyond the program's block
//   2Ch  word   segment of the program's environment
//   80h  byte   command tail length (characters, CR not counted)
//   81h  127    command tail characters, then a carriage return
class Psp {
 public:
  static constexpr uint16_t size_paragraphs = 0x10;
  static constexpr uint16_t command_tail_offset = 0x80;
  static constexpr uint16_t command_tail_max_chars = 126;

  Psp(Memory& memory, uint16_t segment) : memory_(&memory), segment_(segment) {}

  uint16_t segment() const { return segment_; }
  uint16_t top_of_memory() const { return memory_->read16(segment_, 0x02); }
  void set_top_of_memory(uint16_t value) { memory_->write16(segment_, 0x02, value); }
  uint16_t environment_segment() const { return memory_->read16(segment_, 0x2C); }
  void set_environment_segment(uint16_t value) { memory_->write16(segment_, 0x2C, value); }
  uint8_t command_tail_count() const { return memory_->read8(segment_, command_tail_offset); }
  // The tail's characters, without the count byte and the carriage return.
  std::span<const uint8_t> command_tail() const {
    return memory_->bytes(segment_, command_tail_offset + 1, command_tail_count());
  }

 private:
  Memory* memory_;
  uint16_t segment_;
};

}  // namespace pc
