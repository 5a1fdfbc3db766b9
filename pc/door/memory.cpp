#include "pc/door/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace pc {

void Memory::Release::operator()(uint8_t* bytes) const { std::free(bytes); }

namespace {

// The address space, all zero. On Linux calloc's fresh pages cost nothing
// until used. In the browser calloc clears with a loop of stores, and
// WebAssembly's own fill does it in a fraction of the time; aligned_alloc,
// as the compiler would turn malloc and the fill into calloc.
uint8_t* zeroed_address_space() {
#if defined(__EMSCRIPTEN__)
  auto* bytes = static_cast<uint8_t*>(std::aligned_alloc(alignof(std::max_align_t), address_space_bytes));
  if (bytes) std::memset(bytes, 0, address_space_bytes);
  return bytes;
#else
  return static_cast<uint8_t*>(std::calloc(address_space_bytes, 1));
#endif
}

}  // namespace

Memory::Memory() : bytes_(zeroed_address_space()) {
  if (!bytes_) throw std::bad_alloc();
}

namespace {

// Hands whole pages of the host's private anonymous memory (calloc's, or the
// heap's) back to it, after which Linux reads them as zero. Elsewhere (the
// browser's linear memory has no pages to give back, and its madvise succeeds
// doing nothing) they are not given back, and the caller writes the zeros.
bool give_back_as_zero(uint8_t* pages, std::size_t count) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  return ::madvise(pages, count, MADV_DONTNEED) == 0;
#else
  (void)pages;
  (void)count;
  return false;
#endif
}

// Sets run to zero, its whole pages given back where there are many.
void zero(std::span<uint8_t> run) {
  // Giving pages back costs a system call, and a fault for each page used
  // again: worth it for a run of many pages, which a program seldom fills.
  constexpr std::size_t fewest_pages_given_back = 16;
  // A run shorter than that many of the smallest pages has too few: the page
  // size is not even asked (its first asking costs a fault of its own).
  constexpr std::size_t smallest_page_bytes = 4096;
  const std::size_t count = run.size();
  if (count < fewest_pages_given_back * smallest_page_bytes) {
    std::fill(run.begin(), run.end(), uint8_t{0});
    return;
  }
  static const auto page_bytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(run.data());
  const std::size_t head = std::min(count, (page_bytes - address % page_bytes) % page_bytes);
  const std::size_t whole = (count - head) / page_bytes * page_bytes;
  std::fill_n(run.begin(), head, uint8_t{0});
  if (whole < fewest_pages_given_back * page_bytes || !give_back_as_zero(run.data() + head, whole)) {
    std::fill_n(run.begin() + static_cast<std::ptrdiff_t>(head), whole, uint8_t{0});
  }
  std::fill(run.begin() + static_cast<std::ptrdiff_t>(head + whole), run.end(), uint8_t{0});
}

}  // namespace

void Memory::clear(uint32_t linear, std::size_t count) {
  const std::span<uint8_t> cleared = run(linear, count);
  // The end in the run of the piece that holds its byte at.
  const auto piece_end = [&](std::size_t at) {
    return std::min<std::size_t>(count, ((linear + at) / piece_bytes + 1) * piece_bytes - linear);
  };
  for (std::size_t at = 0; at < count;) {
    if (!written_[(linear + at) / piece_bytes]) {
      at = piece_end(at);
      continue;
    }
    const std::size_t start = at;
    while (at < count && written_[(linear + at) / piece_bytes]) at = piece_end(at);
    zero(cleared.subspan(start, at - start));
  }
}

std::span<uint8_t> Memory::run(uint32_t linear, std::size_t count) const {
  if (linear > address_space_bytes || count > address_space_bytes - linear) {
    throw std::out_of_range("memory run past 1 MiB");
  }
  return {bytes_.get() + linear, count};
}

void Memory::count_written(uint32_t linear, std::size_t count) {
  if (count == 0) return;
  std::fill(written_.begin() + linear / piece_bytes, written_.begin() + (linear + count - 1) / piece_bytes + 1, true);
}

std::span<uint8_t> Memory::bytes(uint32_t linear, std::size_t count) {
  const std::span<uint8_t> bytes = run(linear, count);
  count_written(linear, count);
  return bytes;
}

std::span<const uint8_t> Memory::bytes(uint32_t linear, std::size_t count) const { return run(linear, count); }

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
    count_written(at, piece);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), piece, bytes_.get() + at);
  });
}

void Memory::copy_out(uint32_t linear, std::span<uint8_t> data) const {
  for_each_piece(linear, data.size(), [&](uint32_t at, std::size_t done, std::size_t piece) {
    std::copy_n(bytes_.get() + at, piece, data.begin() + static_cast<std::ptrdiff_t>(done));
  });
}

}  // namespace pc
