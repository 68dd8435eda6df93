// Scan-out cost: Render runs at every retrace, 70 times per emulated second
// and far more often per wall second in headless runs; the beam's walk
// (ScanTo a few lines at a time, the registers changed in between) is what a
// raster effect costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace {

struct Card {
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x110000, 0);
  pc::Vga vga{ram.data()};

  void Crtc(uint8_t index, uint8_t value) {
    vga.Out(pc::kCrtcIndex, index);
    vga.Out(pc::kCrtcData, value);
  }
  void Seq(uint8_t index, uint8_t value) {
    vga.Out(pc::kSeqIndex, index);
    vga.Out(pc::kSeqData, value);
  }
  void Attr(uint8_t index, uint8_t value) {
    vga.ResetAttributeFlipFlop();
    vga.Out(pc::kAttrIndexData, index | 0x20);
    vga.Out(pc::kAttrIndexData, value);
  }
  void Dac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    vga.Out(pc::kDacWriteIndex, index);
    vga.Out(pc::kDacData, r);
    vga.Out(pc::kDacData, g);
    vga.Out(pc::kDacData, b);
  }
  // Every plane byte from a mix of its plane and offset, so that neighbours differ.
  void FillPlanes() {
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < 0x10000; ++o) {
        vga.PlaneWrite(p, o, static_cast<uint8_t>((o * 37 + (o >> 7) * 11) ^ (p * 0x5A)));
      }
    }
  }
  // Mode 13h unchained, 320x240: mode X.
  void SetModeX() {
    vga.SetMode(0x13, false);
    Seq(pc::kSeqMemoryMode, 0x06);
    Crtc(pc::kCrtcUnderlineLocation, 0x00);
    Crtc(pc::kCrtcModeControl, 0xE3);
  }
};

void RenderLoop(benchmark::State& state, pc::Vga& vga) {
  pc::Frame frame;
  uint64_t refresh = 0;
  for (auto _ : state) {
    vga.Render(frame, refresh++);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frame.width * frame.height);
}

void BM_RenderMode13h(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x13, false);
  for (uint32_t a = 0; a < 64000; ++a) {
    c.ram[0xA0000 + a] = static_cast<uint8_t>(a * 7);
  }
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderMode13h);

void BM_RenderTweaked256x256(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x13, false);
  // The chained 256x256 layout: doubleword addressing, offset 20h, 512 lines in rows of 2.
  const std::pair<uint8_t, uint8_t> crtc[] = {{0x11, 0x2C}, {0x00, 0x5F}, {0x01, 0x3F}, {0x06, 0x23},
                                              {0x07, 0xB2}, {0x09, 0x61}, {0x12, 0xFF}, {0x13, 0x20}};
  for (const auto& [index, value] : crtc) {
    c.Crtc(index, value);
  }
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderTweaked256x256);

// Mode X: four planes' bytes interleaved a character clock at a time.
void BM_RenderModeX(benchmark::State& state) {
  Card c;
  c.SetModeX();
  c.FillPlanes();
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderModeX);

// The 16-colour planar modes (0Dh 320x200 scan-doubled, 10h 640x350, 12h 640x480), then 12h panned by 3 pixels.
void BM_RenderPlanar16(benchmark::State& state) {
  Card c;
  c.vga.SetMode(static_cast<uint8_t>(state.range(0)), false);
  c.FillPlanes();
  if (state.range(1) != 0) {
    c.Attr(pc::kAttrHorizontalPanning, static_cast<uint8_t>(state.range(1)));
  }
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderPlanar16)->Args({0x0D, 0})->Args({0x10, 0})->Args({0x12, 0})->Args({0x12, 3});

void FillText(Card& c, uint8_t attr_mix) {
  for (uint32_t i = 0; i < 80 * 25; ++i) {
    c.ram[0xB8000 + 2 * i] = static_cast<uint8_t>(i);
    c.ram[0xB8000 + 2 * i + 1] = static_cast<uint8_t>(i * attr_mix);
  }
}

void BM_RenderTextMode3(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x03, false);
  FillText(c, 3);
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderTextMode3);

// 512 characters (maps 0 and 1 by attribute bit 3), blinking, in 8-dot cells.
void BM_RenderText512EightDots(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x03, false);
  FillText(c, 13);
  c.Seq(pc::kSeqCharMapSelect, 0x04);
  c.Seq(pc::kSeqClockingMode, static_cast<uint8_t>(c.vga.Seq(pc::kSeqClockingMode) | pc::kSeq8Dots));
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderText512EightDots);

// A raster effect's frame: every scan line drawn on its own after the
// program ran, with DAC entry 0 and the pel panning changed between lines
// (copper bars and a wobble in mode 13h), or nothing changed (a loop that
// polls input status 1 line by line).
void ScanLineByLine(benchmark::State& state, Card& c, bool change) {
  pc::Frame frame;
  pc::Vga::Beam beam;
  uint64_t refresh = 0;
  const int lines = c.vga.DisplayLines();
  for (auto _ : state) {
    c.vga.BeginVerticalRetrace();
    c.vga.BeginScan(beam, refresh++);
    for (int line = 1; line <= lines; ++line) {
      if (change && line % 2 == 0) {
        c.Dac(0, static_cast<uint8_t>(line & 63), 0, static_cast<uint8_t>((line >> 2) & 63));
        c.Attr(pc::kAttrHorizontalPanning, static_cast<uint8_t>((line >> 1) & 6));
      }
      c.vga.ScanTo(beam, frame, line, false);
    }
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}

void BM_ScanMode13hLineByLine(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x13, false);
  for (uint32_t a = 0; a < 64000; ++a) {
    c.ram[0xA0000 + a] = static_cast<uint8_t>(a * 7);
  }
  ScanLineByLine(state, c, state.range(0) != 0);
}
BENCHMARK(BM_ScanMode13hLineByLine)->Arg(0)->Arg(1);

void BM_ScanMode12hLineByLine(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x12, false);
  c.FillPlanes();
  ScanLineByLine(state, c, false);
}
BENCHMARK(BM_ScanMode12hLineByLine);

void BM_ScanTextLineByLine(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x03, false);
  FillText(c, 3);
  ScanLineByLine(state, c, false);
}
BENCHMARK(BM_ScanTextLineByLine);

// Mode X on a 640-pixel virtual screen, panned, split below line 360 with
// the compatibility bit keeping the status bar still.
void BM_RenderModeXPannedSplit(benchmark::State& state) {
  Card c;
  c.SetModeX();
  c.FillPlanes();
  c.Crtc(pc::kCrtcOffset, 80);
  c.Crtc(pc::kCrtcLineCompare, 0x68);  // 360: bit 8 is set in 07h, bit 9 cleared in 09h
  c.Crtc(pc::kCrtcMaxScanLine, 0x01);
  c.Attr(pc::kAttrHorizontalPanning, 4);
  c.Attr(pc::kAttrModeControl, static_cast<uint8_t>(c.vga.Attr(pc::kAttrModeControl) | pc::kAttrPanCompat));
  RenderLoop(state, c.vga);
}
BENCHMARK(BM_RenderModeXPannedSplit);

// A text screen's glyphs rewritten as a program does it: odd/even off to
// reach plane 2, then on again. Each switch moves the view's bytes between
// RAM and the planes.
void BM_OddEvenOffAndOn(benchmark::State& state) {
  Card c;
  c.vga.SetMode(0x03, false);
  FillText(c, 3);
  for (auto _ : state) {
    c.Seq(pc::kSeqMemoryMode, 0x06);
    c.Seq(pc::kSeqMemoryMode, 0x02);
    benchmark::DoNotOptimize(c.ram.data());
  }
}
BENCHMARK(BM_OddEvenOffAndOn);

}  // namespace

BENCHMARK_MAIN();
