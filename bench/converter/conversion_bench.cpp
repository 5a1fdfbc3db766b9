// The conversion's speed: unpacking and packing the corpus's pictures, each
// beside a plain reference written straight from the formats (their outputs
// must agree byte for byte), packing a whole picture at both scales, and a
// whole conversion on a fresh emulated PC, from a MacPaint file to a PIC
// file, with files in memory and with real host files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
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

// Every picture of the corpus: its packed data (after the MacBinary header
// where it has one) and its rows.
struct CorpusPicture {
  Bytes packed;
  Bytes bitmap;
};

std::vector<CorpusPicture> corpus_pictures() {
  std::vector<CorpusPicture> pictures;
  for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) {
    if (entry.path().extension() != ".mac") continue;
    const Bytes file = korvan::testing::read_host_file(entry.path());
    std::size_t skip = korvan::macpaint_header_bytes;
    if (korvan::has_macbinary_header(file)) skip += korvan::macbinary_header_bytes;
    CorpusPicture picture{Bytes(file.begin() + static_cast<std::ptrdiff_t>(skip), file.end()),
                          Bytes(korvan::picture_bytes)};
    if (korvan::unpack_picture(picture.packed, picture.bitmap) == 0) pictures.push_back(std::move(picture));
  }
  return pictures;
}

// The reference unpacker, a byte at a time: a control byte c of 128 or more
// is a run of 257 - c copies of the next byte, a smaller one c + 1 bytes as
// they stand; every byte inverted.
int16_t plain_unpack_picture(std::span<const uint8_t> packed, std::span<uint8_t> picture) {
  std::size_t at = 0, produced = 0;
  while (produced < picture.size()) {
    if (at == packed.size()) return -1;
    const uint8_t control = packed[at++];
    const std::size_t count = control >= 128 ? 257u - control : control + 1u;
    if (produced + count > picture.size() || at + (control >= 128 ? 1 : count) > packed.size()) return -1;
    for (std::size_t i = 0; i < count; ++i) {
      picture[produced++] = static_cast<uint8_t>(~packed[control >= 128 ? at : at + i]);
    }
    at += control >= 128 ? 1 : count;
  }
  return 0;
}

// The reference packer, straight from the block's layout: the escape by
// counting every value, then each run of equal bytes as plain bytes (three
// or fewer, not the escape) or as a run item.
uint16_t plain_pack_row(std::span<const uint8_t> row, std::span<uint8_t> block) {
  std::array<std::size_t, 256> counts{};
  for (const uint8_t value : row) ++counts[value];
  const auto escape = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  std::size_t out = korvan::block_header_bytes;
  for (std::size_t at = 0; at < row.size();) {
    std::size_t end = at + 1;
    while (end < row.size() && row[end] == row[at]) ++end;
    const std::size_t run = end - at;
    if (run <= 3 && row[at] != escape) {
      for (std::size_t i = 0; i < run; ++i) block[out++] = row[at];
    } else {
      block[out++] = escape;
      if (run < 256) {
        block[out++] = static_cast<uint8_t>(run);
      } else {
        block[out++] = 0;
        block[out++] = static_cast<uint8_t>(run);
        block[out++] = static_cast<uint8_t>(run >> 8);
      }
      block[out++] = row[at];
    }
    at = end;
  }
  block[0] = static_cast<uint8_t>(out);
  block[1] = static_cast<uint8_t>(out >> 8);
  block[2] = static_cast<uint8_t>(row.size());
  block[3] = static_cast<uint8_t>(row.size() >> 8);
  block[4] = escape;
  return static_cast<uint16_t>(out);
}

using Unpacker = int16_t (*)(std::span<const uint8_t>, std::span<uint8_t>);
using Packer = uint16_t (*)(std::span<const uint8_t>, std::span<uint8_t>);

// Unpacks every picture of the corpus, once checked against the reference.
void unpack_corpus(benchmark::State& state, Unpacker unpack) {
  const auto pictures = corpus_pictures();
  Bytes bitmap(korvan::picture_bytes);
  for (const auto& picture : pictures) {
    if (unpack(picture.packed, bitmap) != 0 || bitmap != picture.bitmap) state.SkipWithError("unpacked otherwise");
  }
  for (auto _ : state) {
    for (const auto& picture : pictures) benchmark::DoNotOptimize(unpack(picture.packed, bitmap));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pictures.size()));
}
BENCHMARK_CAPTURE(unpack_corpus, unpack_picture, korvan::unpack_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(unpack_corpus, plain_reference, plain_unpack_picture)->Unit(benchmark::kMicrosecond);

// Packs every row of every picture of the corpus at scale 0, once checked
// against the reference.
void pack_corpus(benchmark::State& state, Packer pack) {
  const auto pictures = corpus_pictures();
  Bytes block(korvan::max_block_bytes(korvan::picture_row_bytes));
  Bytes reference(block.size());
  for (const auto& picture : pictures) {
    for (std::size_t row = 0; row < korvan::picture_height; ++row) {
      const auto bytes = std::span(picture.bitmap).subspan(row * korvan::picture_row_bytes, korvan::picture_row_bytes);
      const uint16_t length = pack(bytes, block);
      if (length != plain_pack_row(bytes, reference) ||
          !std::equal(block.begin(), block.begin() + length, reference.begin())) {
        state.SkipWithError("packed otherwise");
      }
    }
  }
  for (auto _ : state) {
    std::size_t written = 0;
    for (const auto& picture : pictures) {
      for (std::size_t row = 0; row < korvan::picture_height; ++row) {
        written +=
            pack(std::span(picture.bitmap).subspan(row * korvan::picture_row_bytes, korvan::picture_row_bytes), block);
      }
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pictures.size()));
}
BENCHMARK_CAPTURE(pack_corpus, pack_row, korvan::pack_row)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(pack_corpus, plain_reference, plain_pack_row)->Unit(benchmark::kMicrosecond);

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
