#include "pc/door/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace pc {

void Memory::Release::operator()(uint8_t* bytes) const { ::munmap(bytes, address_space_bytes); }

Memory::Memory() {
  void* mapped = ::mmap(nullptr, address_space_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  bytes_.reset(static_cast<uint8_t*>(mapped));
}

void Memory::clear(uint32_t linear, std::size_t count) {
  static const auto page_bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::span<uint8_t> run = bytes(linear, count);
  // The mapping starts on a page, so linear tells where the run's pages begin.
  const std::size_t head = std::min(count, (page_bytes - linear % page_bytes) % page_bytes);
  const std::size_t whole = (count - head) / page_bytes * page_bytes;
  std::fill_n(run.begin(), head, uint8_t{0});
  // Whole pages read as zero again once the host takes them back.
  if (whole > 0 && ::madvise(run.data() + head, whole, MADV_DONTNEED) != 0) {
    std::fill_n(run.begin() + static_cast<std::ptrdiff_t>(head), whole, uint8_t{0});
  }
  std::fill(run.begin() + static_cast<std::ptrdiff_t>(head + whole), run.end(), uint8_t{0});
}

std::span<uint8_t> Memory::bytes(uint32_t linear, std::size_t count) {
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

namespace {

// Calls visit(linear, done, count) for each piece of a run that wraps at 1 MiB.
template <class Visit>
void for_each_piece(uint32_t linear, std::size_t count, Visit visit) {
  for (std::size_t done = 0; done < count;) {
    const uint32_t at = (linear + static_cast<uint32_t>(done)) & (address_space_bytes - 1);
    const std::size_t piece = std::min<std::size_t>(count - done, address_space_bytes - at);
    visit(at, done, piece);
    done += piece;
  }
}

}  // namespace

void Memory::copy_in(uint32_t linear, std::span<const uint8_t> data) {
  for_each_piece(linear, data.size(), [&](uint32_t at, std::size_t done, std::size_t piece) {
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), piece, bytes_.get() + at);
  });
}

void Memory::copy_out(uint32_t linear, std::span<uint8_t> data) const {
  for_each_piece(linear, data.size(), [&](uint32_t at, std::size_t done, std::size_t piece) {
    std::copy_n(bytes_.get() + at, piece, data.begin() + static_cast<std::ptrdiff_t>(done));
  });
}

}  // namespace pc
