// FillTriangle on the cube's own triangles (goal: at most 1 ns per pixel
// written), and one whole cube frame: clear, the visible fills, copy.
//
//   build/bin/gfx13_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "lib/gfx13.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

struct Corner {
  int16_t x, y, c;
};

// The cube's projected corners (ScreenX, ScreenY, VertexShade) in its first
// two frames; in both only triangles 11 (5, 6, 7) and 12 (5, 7, 8) face the eye.
constexpr std::array<Corner, 8> kFrame1 = {{{217, 148, 23},
                                            {103, 148, 23},
                                            {103, 52, 23},
                                            {217, 52, 23},
                                            {240, 167, 7},
                                            {80, 167, 7},
                                            {80, 33, 7},
                                            {240, 33, 7}}};
constexpr std::array<Corner, 8> kFrame2 = {{{211, 151, 24},
                                            {97, 147, 23},
                                            {103, 51, 23},
                                            {216, 56, 24},
                                            {239, 168, 7},
                                            {79, 163, 6},
                                            {88, 28, 6},
                                            {246, 36, 7}}};
constexpr std::array<std::array<int, 3>, 2> kVisible = {{{5, 6, 7}, {5, 7, 8}}};

void Fill(const std::array<Corner, 8>& v, const std::array<int, 3>& t) {
  const Corner& a = v[t[0] - 1];
  const Corner& b = v[t[1] - 1];
  const Corner& c = v[t[2] - 1];
  gfx13::FillTriangle(a.x, a.y, a.c, b.x, b.y, b.c, c.x, c.y, c.c);
}

// Spans are one per row, so a triangle writes each of its bytes once: the
// bytes it changes on a sentinel background are the bytes it writes.
int64_t PixelsWritten(const pc::FarPtr buffer, const std::array<Corner, 8>& v, const std::array<int, 3>& t) {
  pc::Fill(buffer, 0xEE, 0xFFF0);
  Fill(v, t);
  int64_t n = 0;
  for (uint32_t i = 0; i < 0xFFF0; ++i) {
    n += pc::Peek(buffer.seg, static_cast<uint16_t>(i)) != 0xEE ? 1 : 0;
  }
  return n;
}

struct Rig {
  pc::Machine machine{pc::MachineConfig::VgaColor()};
  pc::MachineScope scope{machine};
  pc::FarPtr back{};
  Rig() {
    gfx13::InitGfx13();
    gfx13::SetVideoMode(0x0013);
    // Spare rows behind the 64,000 bytes for the filler's extra bottom row.
    back = pc::Alloc(0xFFF0);
    gfx13::ScreenPtr = back;
    gfx13::ScreenSeg = back.seg;
  }
};

void BM_FillTriangleCube(benchmark::State& state) {
  Rig rig;
  const auto& frame = state.range(0) == 1 ? kFrame1 : kFrame2;
  int64_t pixels = 0;
  for (const auto& t : kVisible) {
    pixels += PixelsWritten(rig.back, frame, t);
  }
  for (auto _ : state) {
    for (const auto& t : kVisible) {
      Fill(frame, t);
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = static_cast<double>(pixels);
  // Shown as time per pixel written, with an SI prefix (goal: 1n or less).
  state.counters["per_pixel"] = benchmark::Counter(
      static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillTriangleCube)->Arg(1)->Arg(2);

void BM_CubeFrame(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    gfx13::ClearBuffer(rig.back, 64000);
    for (const auto& t : kVisible) {
      Fill(kFrame1, t);
    }
    gfx13::CopyBuffer(rig.back, gfx13::VideoPtr, 64000);
    benchmark::ClobberMemory();
  }
  state.counters["frames_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CubeFrame);

}  // namespace

BENCHMARK_MAIN();
