// The clock is rewritten with WriteAt on every pass of a wait: the cost of one
// WriteAt of the 8-character clock text, and of a whole ClockTick (time of day
// read, text built, written).

#include <benchmark/benchmark.h>

#include "lib/keyclock.h"
#include "lib/screeninfo.h"
#include "lib/testing.h"
#include "platform/machine.h"

namespace {

void BM_WriteAtClockText(benchmark::State& state) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  screeninfo::ResetScreenInfo();
  screeninfo::InitScreenInfo();
  for (auto _ : state) {
    screeninfo::WriteAt("12:34:56", 1, 1, 7);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
  screeninfo::ResetScreenInfo();
}
BENCHMARK(BM_WriteAtClockText);

void BM_WriteAtFullRow(benchmark::State& state) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  screeninfo::ResetScreenInfo();
  screeninfo::InitScreenInfo();
  const std::string row(80, '=');
  for (auto _ : state) {
    screeninfo::WriteAt(row, 0, 12, 0x1F);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 80);
  screeninfo::ResetScreenInfo();
}
BENCHMARK(BM_WriteAtFullRow);

void BM_ClockTick(benchmark::State& state) {
  // Repeated time-of-day reads move emulated time on; days of it may pass.
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  config.halt_when_stuck = false;
  pc::Machine m(config);
  pc::MachineScope scope(m);
  screeninfo::ResetScreenInfo();
  keyclock::ResetKeyClock();
  screeninfo::InitScreenInfo();
  keyclock::InitKeyClock();
  bool done = false;
  for (auto _ : state) {
    keyclock::ClockTick(0, done);
    benchmark::DoNotOptimize(done);
  }
  keyclock::ResetKeyClock();
  screeninfo::ResetScreenInfo();
}
BENCHMARK(BM_ClockTick);

}  // namespace

BENCHMARK_MAIN();
