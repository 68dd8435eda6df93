// gfx13::FillTriangle: the cube's only drawing primitive. Integer-only
// Bresenham-style steppers down the two edges and along each row; no
// clipping and no per-pixel bounds test.

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "lib/gfx13.h"
#include "platform/pc.h"

namespace gfx13 {

namespace {

constexpr uint16_t kRowBytes = 320;

constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
constexpr uint16_t U16(int32_t v) { return static_cast<uint16_t>(v); }

// Covers a distance of D - 1 in H advances. Every field is 16 bits; the
// accumulator is signed.
struct Stepper {
  uint16_t value = 0;
  int16_t step = 0;
  int16_t d = 0;
  int16_t h = 0;
  int16_t acc = 0;
  // With 0 < D and 0 < H (every stepper of a triangle inside its target) an
  // edge's advance counts its steps rather than looping: D / H and D % H.
  bool counted = false;
  int16_t whole = 0;
  int16_t part = 0;

  // `value` is left alone: the edge offsets carry on across the middle corner.
  void Aim(uint16_t from, uint16_t to, uint16_t count) {
    step = to >= from ? 1 : -1;
    d = Wrap16((to >= from ? to - from : from - to) + 1);
    h = static_cast<int16_t>(count);
    acc = h;
    counted = false;
  }
  // Aim, and count an advance's steps instead of looping where that is exact.
  void AimCounted(uint16_t from, uint16_t to, uint16_t count) {
    Aim(from, to, count);
    counted = d > 0 && h > 0;
    if (counted) {
      whole = static_cast<int16_t>(d / h);
      part = static_cast<int16_t>(d % h);
    }
  }
  // Subtract D; when that leaves 0 or less, step (and add H) until the
  // accumulator is back at 0 or more: at least one step, maybe several.
  void Advance() {
    if (!counted) {
      acc = Wrap16(acc - d);
      if (acc > 0) {
        return;
      }
      do {
        value = U16(value + step);
        acc = Wrap16(acc + h);
      } while (acc < 0);
      return;
    }
    // The same in closed form, without the branches that the slope's pattern
    // makes a predictor miss. The accumulator is in 0..H before the advance;
    // a step is due when it is at most D, and then there are ceil((D - acc) / H)
    // of them, never fewer than one: D / H, one more when the accumulator is
    // below D % H, one fewer when it is H and H divides D.
    const int32_t left = acc - d;
    const int32_t due = std::max(whole + (acc < part ? 1 : 0) - (acc - part == h ? 1 : 0), 1);
    const int32_t steps = left > 0 ? 0 : due;
    value = U16(value + steps * step);
    acc = static_cast<int16_t>(left + steps * h);
  }
};

struct Corner {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t c = 0;
};

// Compare-and-swap on unsigned y only: corners with equal y keep their order.
void Order(Corner& a, Corner& b) {
  if (a.y > b.y) {
    std::swap(a, b);
  }
}

// The span stepper when 0 < D <= H, run by run: it then steps by exactly one
// after each run of one colour, and a run is H / D advances long, or one more
// when the accumulator is still above 0 after that many. Each run goes out in
// one store, into the bytes the stepper would have written one at a time.
constexpr size_t kShortRun = 16;

void WriteRuns(std::span<uint8_t> row, Stepper span) {
  const int32_t per_run = span.h / span.d;
  size_t at = 0;
  while (at < row.size()) {
    int32_t acc = span.acc - per_run * span.d;
    size_t run = static_cast<size_t>(per_run);
    if (acc > 0) {
      ++run;
      acc -= span.d;
    }
    const size_t room = row.size() - at;
    if (run <= kShortRun && room >= kShortRun) {
      // A short run goes out as one fixed-size store; the runs after it
      // write over the bytes it spilled into.
      std::memset(row.data() + at, static_cast<uint8_t>(span.value), kShortRun);
    } else {
      std::memset(row.data() + at, static_cast<uint8_t>(span.value), std::min(run, room));
    }
    at += run;
    span.value = U16(span.value + span.step);
    span.acc = Wrap16(acc + span.h);
  }
}

// One row, left to right, with its own colour stepper (H = N bytes, D the
// colour distance plus one); the span colour wraps within 8 bits, so only the
// stepper's low byte is written. Straight into host memory when the machine
// hands out the row; byte by byte through the PC's memory when it does not
// (a row that wraps its segment, or the screen in a planar mode).
inline void DrawSpan(uint16_t seg, uint16_t long_off, uint16_t long_c, uint16_t short_off, uint16_t short_c) {
  uint16_t left = long_off, right = short_off;
  uint16_t left_c = long_c, right_c = short_c;
  if (short_off < long_off) {
    std::swap(left, right);
    std::swap(left_c, right_c);
  }
  const uint16_t n = U16(right - left + 1);
  Stepper span{.value = left_c};
  span.Aim(left_c, right_c, n);
  const std::span<uint8_t> row = pc::HostSpan({.off = left, .seg = seg}, n);
  if (row.empty()) {
    for (uint16_t i = 0; i < n; ++i) {
      pc::Poke(seg, U16(left + i), static_cast<uint8_t>(span.value));
      span.Advance();
    }
  } else if (span.d > 0 && span.d <= span.h) {
    WriteRuns(row, span);
  } else {
    for (uint8_t& byte : row) {  // the colour steps at every byte
      byte = static_cast<uint8_t>(span.value);
      span.Advance();
    }
  }
}

// An edge: the byte offset of its pixel in the row, and its colour.
struct Edge {
  Stepper x;
  Stepper c;
  void Advance() {
    x.Advance();
    c.Advance();
  }
};

// `count` rows: a span, then both edges one row down.
void DrawRows(uint16_t seg, Edge& long_edge, Edge& short_edge, uint16_t count) {
  Edge l = long_edge, s = short_edge;  // kept in registers across the rows
  for (uint16_t r = 0; r < count; ++r) {
    DrawSpan(seg, l.x.value, l.c.value, s.x.value, s.c.value);
    l.Advance();
    s.Advance();
    l.x.value = U16(l.x.value + kRowBytes);
    s.x.value = U16(s.x.value + kRowBytes);
  }
  long_edge = l;
  short_edge = s;
}

}  // namespace

void FillTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2, int16_t x3, int16_t y3,
                  int16_t c3) {
  Corner top{U16(x1), U16(y1), U16(c1)};
  Corner mid{U16(x2), U16(y2), U16(c2)};
  Corner bot{U16(x3), U16(y3), U16(c3)};
  // The fixed network, twice: (2,3) (1,2) (1,3).
  for (int pass = 0; pass < 2; ++pass) {
    Order(mid, bot);
    Order(top, mid);
    Order(top, bot);
  }

  const uint16_t seg = ScreenSeg;
  // y * 320 as (y << 8) + (y << 6): the one multiplication of the triangle.
  const uint16_t start = U16((top.y << 8) + (top.y << 6) + top.x);
  const uint16_t upper_rows = U16(mid.y - top.y + 1);
  const uint16_t lower_rows = U16(bot.y - mid.y + 1);
  const uint16_t long_rows = U16(bot.y - top.y + 1);

  Edge long_edge{.x = {.value = start}, .c = {.value = top.c}};
  Edge short_edge{.x = {.value = start}, .c = {.value = top.c}};
  long_edge.x.AimCounted(top.x, bot.x, long_rows);
  long_edge.c.AimCounted(top.c, bot.c, long_rows);
  short_edge.x.AimCounted(top.x, mid.x, upper_rows);
  short_edge.c.AimCounted(top.c, mid.c, upper_rows);

  DrawRows(seg, long_edge, short_edge, upper_rows);
  // The short edge turns at the middle corner; its offset carries on from
  // row y2 + 1, only its colour restarts at the middle corner's.
  short_edge.x.AimCounted(mid.x, bot.x, lower_rows);
  short_edge.c.value = mid.c;
  short_edge.c.AimCounted(mid.c, bot.c, lower_rows);
  DrawRows(seg, long_edge, short_edge, lower_rows);
}

}  // namespace gfx13
