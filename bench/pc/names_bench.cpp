// Looking up a new destination name, as a conversion does (DOS function 60h,
// then 3Ch: the same name twice), over the host's own files on a fresh file
// system object each time, as each run starts: in an empty folder and in a
// folder of 5,000 entries, the current directory; a name of 6 letters, whose
// 64 case variants DOS asks for in the large folder, and one of 10, whose
// 1,024 would cost more than the listing it makes instead; and one of 10
// that is a word of the command line and ".pic", as KORVAN's destination
// is, which is taken as typed.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files/posix_files.h"
#include "pc/dos/names.h"

namespace {

namespace fs = std::filesystem;

void look_up_new_name(benchmark::State& state, const char* name, const char* typed_word) {
  const auto entries = static_cast<int>(state.range(0));
  const fs::path folder = fs::temp_directory_path() / ("korvan-names-bench-" + std::to_string(entries));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < entries; ++i) std::ofstream(folder / ("file" + std::to_string(i) + ".pic"));
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  std::vector<pc::TypedWord> typed_words;
  if (typed_word != nullptr) typed_words.push_back({typed_word, typed_word});
  for (auto _ : state) {
    host::PosixFileSystem files;
    pc::FolderListings listings;
    const pc::Drives drives;
    for (int call = 0; call < 2; ++call) {
      const pc::ResolvedName resolved = pc::resolve_dos_name(files, listings, drives, typed_words, name);
      if (resolved.exists || resolved.error != pc::DosError::none) state.SkipWithError("the new name resolved wrongly");
      benchmark::DoNotOptimize(resolved.host_path.data());
    }
  }
  fs::current_path(previous);
  fs::remove_all(folder);
}
BENCHMARK_CAPTURE(look_up_new_name, six_letters, "NEW1.PIC", nullptr)
    ->ArgName("entries")
    ->Arg(0)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(look_up_new_name, ten_letters, "NEWNAME.PIC", nullptr)
    ->ArgName("entries")
    ->Arg(0)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(look_up_new_name, ten_letters_typed, "newname.pic", "NewName")
    ->ArgName("entries")
    ->Arg(0)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
