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
#include "tests/support/test_pc.h"
#include "viewer/vistel.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A machine with vistel loaded and the picture open on a handle.
struct LoadedVistel {
  explicit LoadedVistel(const fs::path& picture) {
    pc.files.add_file("PIC.MAC", file_bytes(picture));
    std::string message;
    if (!pc::load_program(pc.machine, vistel::vistel_program(), "", start, message)) throw std::runtime_error(message);
    constexpr uint16_t name_offset = 0xF0;  // the PSP's unused end
    std::ranges::copy(std::string_view("PIC.MAC\0", 8),
                      pc.machine.memory.bytes(start.psp_segment, name_offset, 8).begin());
    pc::Registers regs;
    regs.ax = 0x3D00;
    regs.ds = start.psp_segment;
    regs.dx = name_offset;
    pc.machine.interrupt(0x21, regs);
    if (regs.carry) throw std::runtime_error("cannot open " + picture.string());
    handle = regs.ax;
  }
  void rewind() {
    pc::Registers regs;
    regs.ax = 0x4200;
    regs.bx = handle;
    pc.machine.interrupt(0x21, regs);
  }
  pc::testing::TestPc pc;
  pc::ProgramStart start;
  uint16_t handle = 0;
};

void load_picture(benchmark::State& state, const fs::path& picture) {
  LoadedVistel vistel(picture);
  for (auto _ : state) {
    vistel.rewind();
    vistel::load_picture(vistel.pc.machine, vistel.start.data_segment, vistel.handle);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * vistel::picture_bitmap_bytes);
}

void decode_picture(benchmark::State& state, const fs::path& picture) {
  const std::vector<uint8_t> file = file_bytes(picture);
  std::vector<uint8_t> read_buffer(vistel::read_buffer_bytes);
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
    benchmark::DoNotOptimize(display.data());
    benchmark::ClobberMemory();
    offset = offset == 0 ? vistel::window_step_bytes : 0;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * window_bytes));
}
BENCHMARK(memcpy_window_bytes);

const bool corpus_registered = [] {
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    if (entry.path().extension() == ".mac") pictures.push_back(entry.path());
  }
  std::ranges::sort(pictures);
  for (const auto& picture : pictures) {
    benchmark::RegisterBenchmark(("load_picture/" + picture.stem().string()).c_str(), load_picture, picture);
    benchmark::RegisterBenchmark(("decode_picture/" + picture.stem().string()).c_str(), decode_picture, picture);
  }
  return true;
}();

}  // namespace
