// What the window costs to draw without a GPU, in memory, picture by
// picture as the window draws them (window_draw.cpp): a 320x200 frame with
// its overscan border in a 960x720 window, where
//   - the palette turns every entry each picture (linefan: every window
//     pixel's colour changes), and the same over black that keeps its colour,
//   - two entries of the palette fade (msgfade: the pixels of those entries),
//   - a hundred scattered pixels move (starfield),
//   - frames take turns between rows and scan lines (copper), drawn whole at
//     each change of size or kept doubled,
// beside filling the same 2.7 MB of window pixels with one colour, the
// memory-bound floor of a whole redraw, in the same run.
//
//   build/bin/window_draw_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/window_tiles.h"
#include "platform/frame.h"

namespace {

constexpr int kWinW = 960, kWinH = 720;

pc::Frame MakeFrame() {
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    f.pixels[i] = static_cast<uint8_t>((i * 7 + i / 320 * 3) % 200 + 1);
  }
  for (int i = 0; i < 256; ++i) {
    f.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i >> 2) & 63),
                                         static_cast<uint8_t>(63 - (i & 63))};
  }
  // The border mode 13h has: 8 pixels on the left, 4 rows above, 3 below.
  f.border.left = 8;
  f.border.top = 4;
  f.border.bottom = 3;
  f.border.index.assign(4 + 200 + 3, 0);
  return f;
}

// The window's side of a picture: what changed, drawn into `out`.
struct Window {
  pc::window::TileDiff diff;
  pc::window::Shown shown;
  pc::Frame kept;
  std::vector<uint32_t> out = std::vector<uint32_t>(static_cast<size_t>(kWinW) * kWinH);
  pc::scale::Placement place;
  std::vector<pc::scale::Tap> tx, ty;
  std::vector<pc::window::Span> xs, ys;
  std::vector<pc::scale::Rect> boxes, areas;
  uint64_t pixels = 0;

  explicit Window(const pc::Frame& first) {
    Picture(first);
    pixels = 0;  // the first picture is not one of the measured
  }
  // `doubling`: a frame of rows that follows one of scan lines is kept with
  // each row twice, as the window keeps it where that shows the same.
  void Picture(const pc::Frame& f, bool doubling = false) {
    if (doubling && kept.width == f.width && kept.height == 2 * f.height) {
      diff.KeepDoubled(f, kept);
    } else {
      diff.Keep(f, kept);
    }
    const pc::scale::Source source(kept, true);
    diff.Take(boxes);
    if (!shown.Matches(source)) {
      // Another size: placed anew and drawn whole.
      place = pc::scale::Place(source.Width(), source.Height(), kWinW, kWinH);
      tx = pc::scale::AxisTaps(source.Width(), place.prescale_x, place.dest.w);
      ty = pc::scale::AxisTaps(source.Height(), place.prescale_y, place.dest.h);
      xs = pc::window::PixelSpans(tx, source.Width(), place.dest.x);
      ys = pc::window::PixelSpans(ty, source.Height(), place.dest.y);
      pc::scale::Render(kept, kWinW, kWinH, out, kWinW, true);
      pixels += static_cast<uint64_t>(kWinW) * kWinH;
      shown.Drawn(source, true);
      return;
    }
    shown.Changes(source, boxes, areas);
    pc::window::JoinAlongBands(areas, 8);
    pc::window::JoinAcrossBands(areas, source.Width(), source.Height());
    for (const pc::scale::Rect& b : areas) {
      const pc::scale::Rect r = pc::window::WindowArea(b, xs, ys);
      pc::scale::RenderArea(source, place, tx, ty, r, out, kWinW, r.w * r.h >= 16384);
      pixels += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
    }
    shown.Drawn(source, false);
  }
};

void Report(benchmark::State& state, const Window& w) {
  state.counters["window_pixels"] =
      benchmark::Counter(static_cast<double>(w.pixels) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}

// Every entry but 0 and those past 200 turns by one each picture.
void TurnPalette(benchmark::State& state, pc::Frame f) {
  Window w(f);
  for (auto _ : state) {
    std::rotate(f.palette.begin() + 1, f.palette.begin() + 2, f.palette.begin() + 201);
    w.Picture(f);
    benchmark::ClobberMemory();
  }
  Report(state, w);
}

void BM_PaletteTurns(benchmark::State& state) { TurnPalette(state, MakeFrame()); }
BENCHMARK(BM_PaletteTurns);

// The same turn over a black background that keeps its colour, as linefan's
// fans lie on black: the pixels of the entries that changed are found among
// those that did not.
void BM_PaletteTurnsOverBlack(benchmark::State& state) {
  pc::Frame f = MakeFrame();
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    if ((i / 320 + i) % 3 != 0) f.pixels[i] = 0;
  }
  TurnPalette(state, std::move(f));
}
BENCHMARK(BM_PaletteTurnsOverBlack);

// Frames that take turns between rows and scan lines, as copper's do: a
// frame of 400 scan lines where entry 0 changes on two lines (a bar), then
// one of 200 rows with a pixel moved. Drawn whole at each change of size, or
// (doubling) with the rows kept twice, each picture costing what changed.
void BM_RowsAndScanLinesTakeTurns(benchmark::State& state) {
  const bool doubling = state.range(0) != 0;
  pc::Frame rows = MakeFrame();
  std::fill(rows.pixels.begin(), rows.pixels.end(), 0);
  pc::Frame lines = rows;
  lines.height = 400;
  lines.pixels.assign(320 * 400, 0);
  lines.border.top = 2 * rows.border.top;
  lines.border.bottom = 2 * rows.border.bottom;
  lines.border.index.assign(2 * rows.border.index.size(), 0);
  if (!pc::window::DoublingShowsTheSame(rows, true, kWinW, kWinH)) {
    state.SkipWithError("doubled rows would not show the same in this window");
    return;
  }
  Window w(lines);
  int at = 0, bar = 0;
  for (auto _ : state) {
    bar = (bar + 1) % 398;
    pc::Palette lit = lines.palette;
    lit[0] = {63, 0, 0};
    lines.palette_changes = {pc::PaletteChange{static_cast<uint16_t>(bar), lit},
                             pc::PaletteChange{static_cast<uint16_t>(bar + 2), lines.palette}};
    w.Picture(lines, doubling);
    rows.pixels[static_cast<size_t>(at)] = 0;
    at = (at + 321) % static_cast<int>(rows.pixels.size());
    rows.pixels[static_cast<size_t>(at)] = 15;
    w.Picture(rows, doubling);
    benchmark::ClobberMemory();
  }
  state.counters["window_pixels"] = benchmark::Counter(
      static_cast<double>(w.pixels) / static_cast<double>(std::max<int64_t>(1, 2 * state.iterations())));
}
BENCHMARK(BM_RowsAndScanLinesTakeTurns)->ArgName("doubling")->Arg(0)->Arg(1);

void BM_TwoEntriesFade(benchmark::State& state) {
  pc::Frame f = MakeFrame();
  // A line of text in two entries of its own in the middle of a black screen.
  std::fill(f.pixels.begin(), f.pixels.end(), 0);
  for (int y = 96; y < 104; ++y) {
    for (int x = 40; x < 280; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = ((x / 3 + y) % 5 == 0) ? 250 : ((x + y) % 7 == 0 ? 251 : 0);
    }
  }
  Window w(f);
  uint8_t level = 0;
  for (auto _ : state) {
    level = static_cast<uint8_t>((level + 1) & 63);
    f.palette[250] = {level, level, level};
    f.palette[251] = {static_cast<uint8_t>(63 - level), 0, 0};
    w.Picture(f);
    benchmark::ClobberMemory();
  }
  Report(state, w);
}
BENCHMARK(BM_TwoEntriesFade);

void BM_ScatteredPixelsMove(benchmark::State& state) {
  pc::Frame f = MakeFrame();
  std::fill(f.pixels.begin(), f.pixels.end(), 0);
  std::mt19937 rng(7);
  std::vector<size_t> at(100);
  for (size_t& a : at) {
    a = rng() % f.pixels.size();
  }
  Window w(f);
  for (auto _ : state) {
    for (size_t& a : at) {
      f.pixels[a] = 0;
      a = (a + 321) % f.pixels.size();
      f.pixels[a] = 15;
    }
    w.Picture(f);
    benchmark::ClobberMemory();
  }
  Report(state, w);
}
BENCHMARK(BM_ScatteredPixelsMove);

void BM_FillWindow(benchmark::State& state) {
  std::vector<uint32_t> out(static_cast<size_t>(kWinW) * kWinH);
  uint32_t color = 0xFF000000u;
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), color++);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FillWindow);

}  // namespace

BENCHMARK_MAIN();
