// The cube's frame rate flat out (what DEMO_SPEED=max lets the render loop
// do): SpinCube's frame body — project, clear, fill, copy — over the whole
// 256-frame cycle, against clearing and copying the 64,000 bytes alone, the
// memory-bound limit of a frame. The ratio of the two frames_per_s counters
// is the share of a frame that is not the clear and copy.
//
//   build/bin/cube_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <cstdint>

#include "lib/demolib.h"
#include "lib/filltri_fast.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "programs/cube/cube.h"

namespace {

struct Rig {
  pc::Machine machine{pc::MachineConfig::VgaColor()};
  pc::MachineScope scope{machine};
  pc::FarPtr back{};
  Rig() {
    demolib::ResetForTest();
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d});
    gfx13::SetVideoMode(0x0013);
    cube::SetShadeRamp();
    back = pc::Alloc(cube::kBackBufferBlock);
    gfx13::ScreenPtr = back;
    gfx13::ScreenSeg = back.seg;
  }
  ~Rig() { pc::Free(back, cube::kBackBufferBlock); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

void BM_CubeFrame(benchmark::State& state) {
  Rig rig;
  uint8_t x = 0, y = 0, z = 0;
  for (auto _ : state) {
    cube::DrawFrame(rig.back, x, y, z);
    x = static_cast<uint8_t>(x + 1);
    y = static_cast<uint8_t>(y + 2);
    z = static_cast<uint8_t>(z - 3);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CubeFrame);

// The same with the filler's portable kernel: what a host without AVX-512
// runs (its loops vectorised for the widest vectors it has).
void BM_CubeFramePortable(benchmark::State& state) {
  const gfx13::fast::Kernel was = gfx13::fast::Current();
  gfx13::fast::Use(gfx13::fast::Kernel::Portable);
  BM_CubeFrame(state);
  gfx13::fast::Use(was);
}
BENCHMARK(BM_CubeFramePortable);

void BM_ClearAndCopyOnly(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    gfx13::ClearBuffer(rig.back, cube::kBackBufferBytes);
    gfx13::CopyBuffer(rig.back, gfx13::VideoPtr, cube::kBackBufferBytes);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ClearAndCopyOnly);

void BM_ProjectOnly(benchmark::State& state) {
  Rig rig;
  uint8_t f = 0;
  for (auto _ : state) {
    cube::ProjectVertices(f, static_cast<uint8_t>(2 * f), static_cast<uint8_t>(-3 * f));
    // The table escapes by its address and the clobber makes its stores
    // observable; DoNotOptimize on the array itself would ask for a register
    // that holds 16 bytes, which clang refuses.
    benchmark::DoNotOptimize(cube::ScreenX.data());
    benchmark::ClobberMemory();
    f = static_cast<uint8_t>(f + 1);
  }
}
BENCHMARK(BM_ProjectOnly);

}  // namespace

BENCHMARK_MAIN();
