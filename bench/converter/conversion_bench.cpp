// The conversion's speed: packing a whole picture at both scales, and a whole
// conversion on a fresh emulated PC, from a MacPaint file to a PIC file, with
// files in memory and with real host files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/macpaint.h"
#include "converter/pic_writer.h"
#include "converter/row_packer.h"
#include "host/files/posix_files.h"
#include "host/pic/pic_reader.h"
#include "tests/converter/macpaint_files.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The busiest picture of the corpus.
const fs::path source_path = fs::path(CORPUS_DIR) / "chipwits-ibol-ref-card-a.mac";

Bytes picture_bitmap() {
  const Bytes file = korvan::testing::read_host_file(source_path);
  Bytes bitmap(korvan::picture_bytes);
  const std::span<const uint8_t> packed(file.begin() + korvan::macpaint_header_bytes, file.end());
  if (korvan::unpack_picture(packed, bitmap) != 0) throw std::runtime_error("corpus picture does not decode");
  return bitmap;
}

void BM_PackPictureAtScale0(benchmark::State& state) {
  const Bytes bitmap = picture_bitmap();
  Bytes block(korvan::max_block_bytes(korvan::picture_row_bytes));
  for (auto _ : state) {
    std::size_t written = 0;
    for (int row = korvan::picture_height - 1; row >= 0; --row) {
      written += korvan::pack_row(std::span(bitmap).subspan(row * korvan::picture_row_bytes, korvan::picture_row_bytes),
                                  block);
    }
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_PackPictureAtScale0)->Unit(benchmark::kMicrosecond);

// Filling the bit-doubling table, doubling every row across and packing it.
void BM_PackPictureAtScale1(benchmark::State& state) {
  const Bytes bitmap = picture_bitmap();
  Bytes table(korvan::bit_doubling_table_bytes);
  Bytes expanded(2 * korvan::picture_row_bytes);
  Bytes block(korvan::max_block_bytes(expanded.size()));
  for (auto _ : state) {
    korvan::fill_bit_doubling_table(table);
    std::size_t written = 0;
    for (int row = korvan::picture_height - 1; row >= 0; --row) {
      korvan::double_row(table, std::span(bitmap).subspan(row * korvan::picture_row_bytes, korvan::picture_row_bytes),
                         expanded);
      written += 2 * korvan::pack_row(expanded, block);
    }
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_PackPictureAtScale1)->Unit(benchmark::kMicrosecond);

const std::vector<std::string> words(int scale) { return {std::to_string(scale), "source.mac", "out"}; }

// A fresh machine per conversion, the files held in memory.
void BM_ConvertWithFilesInMemory(benchmark::State& state) {
  const Bytes source = korvan::testing::read_host_file(source_path);
  for (auto _ : state) {
    pc::testing::TestPc pc;
    pc.files.add_file("source.mac", source);
    if (pc.run(korvan::korvan_program(), words(static_cast<int>(state.range(0)))).exit_code != 0) {
      state.SkipWithError("conversion failed");
    }
  }
}
BENCHMARK(BM_ConvertWithFilesInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fresh machine per conversion, on the host's own files in a temporary
// directory: one host write per block, as the program asks DOS.
void BM_ConvertHostFileToHostFile(benchmark::State& state) {
  const fs::path directory = fs::temp_directory_path() / "korvan-conversion-bench";
  fs::create_directories(directory);
  fs::copy_file(source_path, directory / "source.mac", fs::copy_options::overwrite_existing);
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  host::PosixFileSystem files;
  for (auto _ : state) {
    pc::testing::MemoryFile input, output, error;
    pc::testing::ScriptedKeyboard keyboard;
    pc::testing::RecordingDisplay display;
    pc::Machine machine({}, pc::Devices{files, input, output, error, display, keyboard});
    if (pc::run_program(machine, korvan::korvan_program(), words(static_cast<int>(state.range(0)))).exit_code != 0) {
      state.SkipWithError("conversion failed");
    }
  }
  fs::current_path(previous);
  fs::remove_all(directory);
}
BENCHMARK(BM_ConvertHostFileToHostFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
