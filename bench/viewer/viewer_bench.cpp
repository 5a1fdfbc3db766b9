// load_picture on each corpus picture, through the emulated DOS read from a
// file in memory, and decode_picture alone on the same bytes (bytes
// processed: the 51,840-byte picture bitmap produced); draw_window beside a
// plain memcpy of the 28,800 bytes it copies.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/bios/video.h"
#include "tests/viewer/loaded_vistel.h"
#include "viewer/vistel.h"

namespace {

namespace fs = std::filesystem;

// An unreadable path raises no error here: the stream yields nothing and the result is an empty
// vector.
std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void load_picture(benchmark::State& state, const fs::path& picture) {
  // Built once, outside the timed loop, so reading the host file and setting up the machine are
  // not measured; the rewind before each load is.
  vistel::testing::LoadedVistel loaded(file_bytes(picture));
  for (auto _ : state) {
    loaded.rewind();
    vistel::load_picture(loaded.pc.machine, loaded.start.data_segment, loaded.handle);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vistel::picture_bitmap_bytes);
}

void decode_picture(benchmark::State& state, const fs::path& picture) {
  const std::vector<uint8_t> file = file_bytes(picture);
  std::vector<uint8_t> read_buffer(vistel::read_buffer_bytes);
  // Copies no more than the shorter of the two, so a long file cannot overrun the buffer and a
  // short one leaves zero bytes after it.
  std::copy_n(file.begin(), std::min(file.size(), read_buffer.size()), read_buffer.begin());
  std::vector<uint8_t> picture_area(vistel::picture_area_bytes);
  for (auto _ : state) {
    vistel::decode_picture(read_buffer, file.size(), picture_area);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vistel::picture_bitmap_bytes);
}

constexpr std::size_t window_bytes = vistel::window_rows * vistel::picture_row_bytes;  // 28,800

void draw_window(benchmark::State& state) {
  std::vector<uint8_t> picture(vistel::picture_area_bytes, 0x5A);
  std::vector<uint8_t> display(pc::display_memory_bytes);
  uint16_t offset = 0;
  for (auto _ : state) {
    vistel::draw_window(picture, offset, display);
    benchmark::DoNotOptimize(display.data());
    benchmark::ClobberMemory();
    // Alternates between 0 and one window step, so successive passes copy from different places in
    // the picture.
    offset = offset == 0 ? vistel::window_step_bytes : 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * window_bytes));
}
BENCHMARK(draw_window);

void memcpy_window_bytes(benchmark::State& state) {
  std::vector<uint8_t> picture(vistel::picture_area_bytes, 0x5A);
  std::vector<uint8_t> display(pc::display_memory_bytes);
  std::size_t offset = 0;
  for (auto _ : state) {
    std::memcpy(display.data(), picture.data() + offset, window_bytes);
    // Handing out the pointer makes the buffer visible to the compiler, and ClobberMemory then
    // counts its contents as read; without the pair the memcpy could be dropped as a dead store.
    benchmark::DoNotOptimize(display.data());
    benchmark::ClobberMemory();
    offset = offset == 0 ? vistel::window_step_bytes : 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * window_bytes));
}
BENCHMARK(memcpy_window_bytes);

// Runs during static initialisation, because the benchmark names depend on the folder's contents;
// the bool exists only to trigger it. A missing folder throws here and ends the program.
const bool corpus_registered = [] {
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    // The match is case-sensitive, so a name ending in .MAC is passed over.
    if (entry.path().extension() == ".mac") pictures.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting keeps the report's order the same between runs.
  std::ranges::sort(pictures);
  for (const auto& picture : pictures) {
    // The stem drops the extension: chipwits-ibol-ref-card-a.mac becomes
    // load_picture/chipwits-ibol-ref-card-a. The path is copied into the registered benchmark,
    // which outlives this vector.
    benchmark::RegisterBenchmark(("load_picture/" + picture.stem().string()).c_str(), load_picture, picture);
    benchmark::RegisterBenchmark(("decode_picture/" + picture.stem().string()).c_str(), decode_picture, picture);
  }
  return true;
}();

}  // namespace
