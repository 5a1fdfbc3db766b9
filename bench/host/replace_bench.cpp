// The ways a new file can replace an old one of its name, each with the
// PIC file's 32 KiB written first: renaming over the name, exchanging the
// two (renameat2 RENAME_EXCHANGE) and then unlinking the old one, and
// cutting the old file and writing it in place (which leaves a broken file
// when the run is killed). The new file is made unnamed (O_TMPFILE) and
// linked under a temporary name first, as create does; and the whole of
// create, write and close as the emulated PC does it. Beside them, the
// choices inside create and write: where the temporary name's letters come
// from, and whether room is reserved as the file grows. NOTES.md holds the
// figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/files/posix_files.h"

namespace {

const std::vector<uint8_t> contents(31797, 0x5A);  // the test card's PIC file at scale 0
const std::vector<uint8_t> doubled(66439, 0x5A);   // and at scale 1

// A fresh folder beside the build (not on a tmpfs), holding the old file.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::current_path() / "replace-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    target = path + "/out.pic";
    temporary = path + "/.out.pic.tmp";
    write_all(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  ~Folder() { std::filesystem::remove_all(path); }
  static void write_all(int fd) {
    if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) std::abort();
    ::close(fd);
  }
  // An unnamed file with the contents, linked under the temporary name.
  void new_file_under_temporary_name() const {
    const int fd = ::open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) std::abort();
    if (::linkat(fd, "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) != 0) std::abort();
    ::close(fd);
  }
  std::string path, target, temporary;
};

void BM_RenameOverTheName(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) {
    folder.new_file_under_temporary_name();
    if (::rename(folder.temporary.c_str(), folder.target.c_str()) != 0) std::abort();
  }
}

void BM_ExchangeThenUnlink(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) {
    folder.new_file_under_temporary_name();
    if (::renameat2(AT_FDCWD, folder.temporary.c_str(), AT_FDCWD, folder.target.c_str(), RENAME_EXCHANGE) != 0) {
      std::abort();
    }
    if (::unlink(folder.temporary.c_str()) != 0) std::abort();
  }
}

void BM_TruncateInPlace(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) Folder::write_all(::open(folder.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
}

// create, one write of the whole, close: what 3Ch, 40h and 3Eh cost the host.
void BM_CreateWriteClose(benchmark::State& state) {
  const Folder folder;
  host::PosixFileSystem files;
  for (auto _ : state) {
    auto created = files.create(folder.target);
    if (!created.ok() || created.value->write(contents).value != contents.size() || created.value->close() != 0) {
      std::abort();
    }
  }
}

// The six random bytes of a temporary name, once a run: from getrandom, as
// create takes them, or from a std::random_device made for them.
void BM_TemporaryNameBytes_getrandom(benchmark::State& state) {
  for (auto _ : state) {
    std::array<uint8_t, 6> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) std::abort();
    benchmark::DoNotOptimize(random);
  }
}

void BM_TemporaryNameBytes_random_device(benchmark::State& state) {
  for (auto _ : state) {
    std::random_device device;
    std::array<uint8_t, 6> random{};
    for (uint8_t& byte : random) byte = static_cast<uint8_t>(device());
    benchmark::DoNotOptimize(random);
  }
}

// The doubled PIC file over the old one, in writes of at most a write
// buffer, with room reserved a 4 KiB block at a time ahead of the bytes (as
// create's file does only near a full disk) or not at all.
void write_doubled(const Folder& folder, bool reserve) {
  constexpr std::size_t block_bytes = 4096;
  constexpr std::size_t buffer_bytes = 0x10000;
  const int fd = ::open(folder.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  for (std::size_t at = 0; at < doubled.size(); at += buffer_bytes) {
    const std::size_t count = std::min(buffer_bytes, doubled.size() - at);
    for (std::size_t block = at; reserve && block < at + count; block += block_bytes) {
      if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(block), block_bytes) != 0) std::abort();
    }
    if (::write(fd, doubled.data() + at, count) != static_cast<ssize_t>(count)) std::abort();
  }
  ::close(fd);
}

void BM_WriteReservingEachBlock(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) write_doubled(folder, true);
}

void BM_WriteWithoutReserving(benchmark::State& state) {
  const Folder folder;
  for (auto _ : state) write_doubled(folder, false);
}

BENCHMARK(BM_RenameOverTheName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExchangeThenUnlink)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruncateInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateWriteClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemporaryNameBytes_getrandom)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TemporaryNameBytes_random_device)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteReservingEachBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteWithoutReserving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
