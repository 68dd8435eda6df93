// Headless refreshes per wall-clock second of a whole starfield run (no
// capture): the machine's cost per emulated frame, the program's own drawing
// included. Each iteration runs 700 refreshes (10 emulated seconds).
//
//   build/bin/starfield_bench

#include <benchmark/benchmark.h>

#include "platform/display/headless.h"
#include "platform/machine.h"
#include "programs/starfield/starfield.h"

namespace {

void BM_StarfieldHeadless(benchmark::State& state) {
  const uint64_t refreshes = 700;
  for (auto _ : state) {
    pc::MachineConfig c;
    c.keys = {{0x01, refreshes, refreshes + 1}};
    pc::Machine m(c);
    pc::HeadlessDisplay display;
    m.SetDisplay(&display);
    m.AddSink(&display);
    pc::MachineScope scope(m);
    starfield::Main();
    benchmark::DoNotOptimize(m.Refresh());
  }
  state.counters["refreshes_per_s"] = benchmark::Counter(
      static_cast<double>(refreshes) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StarfieldHeadless)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
