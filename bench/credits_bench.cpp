// One credits frame without the retrace wait: the glyph row of a 28-character
// line drawn into row 254 and the 65,280-byte move of the window; and
// SetTweakMode(255, 256) itself. A frame has 1/57.3 s on the emulated display.
//
//   build/bin/credits_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "lib/tweakmode.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "programs/credits/credits.h"

namespace {

void BM_CreditsFrame(benchmark::State& state) {
  pc::Machine m;
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  demolib::Startup({demolib::Unit::Gfx13});
  credits::Start();
  credits::CurrentLine = 6;  // "The Vorlaxemundt for getting": 28 characters
  for (auto _ : state) {
    credits::DrawGlyphRow();
    credits::ScrollVideoUp();
    credits::GlyphRow = static_cast<uint8_t>((credits::GlyphRow + 1) % 8);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65280);
}
BENCHMARK(BM_CreditsFrame);

void BM_SetTweakMode256(benchmark::State& state) {
  pc::Machine m;
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  demolib::Startup({demolib::Unit::Gfx13});
  for (auto _ : state) {
    tweakmode::SetTweakMode(255, 256);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SetTweakMode256);

}  // namespace

BENCHMARK_MAIN();
