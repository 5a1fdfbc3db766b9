// A new machine with 640 KiB and a program loaded into it, as each run of a
// program starts. Reports the time per machine, the resident memory one
// machine adds while it lives (machine_rss_kib, with every page of its
// memory touched as a program might) and the whole process's peak
// (max_rss_kib, the benchmark library included).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/test_pc.h"

namespace {

// Shaped like the converter: a little code and static data, a 900h-byte
// stack, and every free paragraph as extra allocation.
const pc::LoadImage image{0x4000, 0x2000, 0x900, 0, 0xFFFF, {}};

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Resident pages of this process now, in KiB.
long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long size_pages = 0;
  long resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * (sysconf(_SC_PAGESIZE) / 1024);
}

std::unique_ptr<pc::testing::TestPc> loaded_machine() {
  auto pc = std::make_unique<pc::testing::TestPc>();
  pc::ProgramStart start;
  std::string message;
  pc::load_program(pc->machine, {"KORVAN.EXE", image, nullptr}, " 0 pic.mac out", start, message);
  return pc;
}

// Measured once, before the benchmark's own machines have made the
// allocator keep pages.
const long first_machine_rss_kib = [] {
  const long before_kib = resident_kib();
  const auto pc = loaded_machine();
  std::ranges::fill(pc->machine.memory.bytes(0, pc::address_space_bytes), uint8_t{1});
  return resident_kib() - before_kib;
}();

void new_machine_with_program_loaded(benchmark::State& state) {
  for (auto _ : state) {
    const auto pc = loaded_machine();
    benchmark::DoNotOptimize(pc->machine.memory.read8(0x0912, 0x80));
  }
  state.counters["machine_rss_kib"] = static_cast<double>(first_machine_rss_kib);
  state.counters["max_rss_kib"] = static_cast<double>(max_rss_kib());
}
BENCHMARK(new_machine_with_program_loaded);

}  // namespace

BENCHMARK_MAIN();
