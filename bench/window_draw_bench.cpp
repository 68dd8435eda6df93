// What the window costs to draw without a GPU, in memory: a whole 960x720
// window of a 320x200 frame (what a palette change or a moving field asks
// for), beside filling the same 2.7 MB of window pixels with one colour (the
// memory-bound floor of any redraw), and the scaler on its own.
//
//   build/bin/window_draw_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/display/scale.h"
#include "platform/frame.h"

namespace {

constexpr int kWinW = 960, kWinH = 720;

pc::Frame MakeFrame() {
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    f.pixels[i] = static_cast<uint8_t>((i * 7 + i / 320 * 3) & 0xFF);
  }
  for (int i = 0; i < 256; ++i) {
    f.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i >> 2) & 63),
                                         static_cast<uint8_t>(63 - (i & 63))};
  }
  return f;
}

void BM_WholeWindow(benchmark::State& state) {
  const pc::Frame f = MakeFrame();
  std::vector<uint32_t> out(static_cast<size_t>(kWinW) * kWinH);
  const pc::scale::Placement p = pc::scale::Place(f.width, f.height, kWinW, kWinH);
  const auto tx = pc::scale::AxisTaps(f.width, p.prescale_x, p.dest.w);
  const auto ty = pc::scale::AxisTaps(f.height, p.prescale_y, p.dest.h);
  const pc::scale::Source source(f, false);
  for (auto _ : state) {
    pc::scale::RenderArea(source, p, tx, ty, p.dest, out, kWinW);
    benchmark::ClobberMemory();
  }
  state.counters["pixels_per_s"] =
      benchmark::Counter(static_cast<double>(kWinW) * kWinH, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WholeWindow);

void BM_FillWindow(benchmark::State& state) {
  std::vector<uint32_t> out(static_cast<size_t>(kWinW) * kWinH);
  uint32_t colour = 0xFF000000u;
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), colour++);
    benchmark::ClobberMemory();
  }
  state.counters["pixels_per_s"] =
      benchmark::Counter(static_cast<double>(kWinW) * kWinH, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillWindow);

}  // namespace

BENCHMARK_MAIN();
