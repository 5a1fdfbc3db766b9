#include "pc/door/memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace pc {

void Memory::Release::operator()(uint8_t* bytes) const { std::free(bytes); }

Memory::Memory() : bytes_(static_cast<uint8_t*>(std::calloc(address_space_bytes, 1))) {
  if (!bytes_) throw std::bad_alloc();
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
