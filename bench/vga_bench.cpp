// Scan-out cost: Render runs at every retrace, 70 times per emulated second
// and far more often per wall second in headless runs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace {

void BM_RenderMode13h(benchmark::State& state) {
  std::vector<uint8_t> ram(0x110000, 0);
  pc::Vga vga(ram.data());
  vga.SetMode(0x13, false);
  for (uint32_t a = 0; a < 64000; ++a) {
    ram[0xA0000 + a] = static_cast<uint8_t>(a * 7);
  }
  pc::Frame frame;
  uint64_t refresh = 0;
  for (auto _ : state) {
    vga.Render(frame, refresh++);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_RenderMode13h);

void BM_RenderTweaked256x256(benchmark::State& state) {
  std::vector<uint8_t> ram(0x110000, 0);
  pc::Vga vga(ram.data());
  vga.SetMode(0x13, false);
  // The chained 256x256 layout: doubleword addressing, offset 20h, 512 lines in rows of 2.
  const std::pair<uint8_t, uint8_t> crtc[] = {{0x11, 0x2C}, {0x00, 0x5F}, {0x01, 0x3F}, {0x06, 0x23},
                                              {0x07, 0xB2}, {0x09, 0x61}, {0x12, 0xFF}, {0x13, 0x20}};
  for (const auto& [index, value] : crtc) {
    vga.Out(pc::kCrtcIndex, index);
    vga.Out(pc::kCrtcData, value);
  }
  pc::Frame frame;
  uint64_t refresh = 0;
  for (auto _ : state) {
    vga.Render(frame, refresh++);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_RenderTweaked256x256);

void BM_RenderTextMode3(benchmark::State& state) {
  std::vector<uint8_t> ram(0x110000, 0);
  pc::Vga vga(ram.data());
  vga.SetMode(0x03, false);
  for (uint32_t i = 0; i < 80 * 25; ++i) {
    ram[0xB8000 + 2 * i] = static_cast<uint8_t>(i);
    ram[0xB8000 + 2 * i + 1] = static_cast<uint8_t>(i * 3);
  }
  pc::Frame frame;
  uint64_t refresh = 0;
  for (auto _ : state) {
    vga.Render(frame, refresh++);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_RenderTextMode3);

}  // namespace

BENCHMARK_MAIN();
