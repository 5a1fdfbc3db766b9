// A whole run of the converter's run-time: load, start-up, the command tail
// split into the argument vector, a main operation that returns at once, and
// the way out through stop_program. The main operation is a stand-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "converter/runtime/runtime.h"
#include "tests/support/test_pc.h"

namespace korvan {

void main_operation(Cpu&, uint16_t argument_count, NearPtr) { benchmark::DoNotOptimize(argument_count); }

std::span<const uint8_t> conversion_static_data() { return {}; }

}  // namespace korvan

namespace {

const std::vector<std::string> words{"0", "PICTURE.MAC", "picture"};

// The machine is built outside the timed part.
void run_on_fresh_machine(benchmark::State& state) {
  for (auto _ : state) {
    pc::testing::TestPc pc;
    const auto started = std::chrono::steady_clock::now();
    const pc::RunResult result = pc.run(korvan::korvan_program(), words);
    const auto ended = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(result.exit_code);
    state.SetIterationTime(std::chrono::duration<double>(ended - started).count());
  }
}
BENCHMARK(run_on_fresh_machine)->UseManualTime()->Unit(benchmark::kMicrosecond);

void build_machine_and_run(benchmark::State& state) {
  for (auto _ : state) {
    pc::testing::TestPc pc;
    const pc::RunResult result = pc.run(korvan::korvan_program(), words);
    benchmark::DoNotOptimize(result.exit_code);
  }
}
BENCHMARK(build_machine_and_run)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
