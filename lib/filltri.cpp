// gfx13::FillTriangle: the cube's only drawing primitive. Integer-only
// Bresenham-style steppers down the two edges and along each row; no
// clipping and no per-pixel bounds test.
//
// Two ways to the same bytes. The plain one runs the steppers as the rule
// states them, row by row and byte by byte. The fast one, for a triangle
// whose rows all lie in plain RAM inside the segment (every triangle of the
// cube), works out where each edge is on every row at once from the steppers'
// closed form, and then writes each row's colour ramp in whole-integer 16-bit
// lanes, a chunk of bytes at a time, with no test of each stepper at each row.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "lib/filltri_fast.h"
#include "lib/gfx13.h"
#include "platform/pc.h"

namespace gfx13 {

namespace {

constexpr uint16_t kRowBytes = 320;
constexpr uint32_t kSegmentBytes = 0x10000;

constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
constexpr uint16_t U16(int32_t v) { return static_cast<uint16_t>(v); }

// Covers a distance of D - 1 in H advances; every field a 16-bit quantity,
// the accumulator signed.
struct Stepper {
  uint16_t value = 0;
  int16_t step = 0;
  int16_t d = 0;
  int16_t h = 0;
  int16_t acc = 0;

  // `value` is left alone: the edge offsets carry on across the middle corner.
  void Aim(uint16_t from, uint16_t to, uint16_t count) {
    step = to >= from ? 1 : -1;
    d = Wrap16((to >= from ? to - from : from - to) + 1);
    h = static_cast<int16_t>(count);
    acc = h;
  }
  // Subtract D; when that leaves 0 or less, step (and add H) until the
  // accumulator is back at 0 or more: at least one step, maybe several.
  void Advance() {
    acc = Wrap16(acc - d);
    if (acc > 0) {
      return;
    }
    do {
      value = U16(value + step);
      acc = Wrap16(acc + h);
    } while (acc < 0);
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

// One row, left to right, with its own colour stepper (H = N bytes, D the
// colour distance plus one); the span colour wraps within 8 bits, so only the
// stepper's low byte is written. Straight into host memory when the machine
// has handed out the segment and the row stays inside it, in 16-bit lanes
// where that is exact; byte by byte through the PC's memory when it does not
// (a row that wraps its segment, or the screen in a planar mode).
void DrawSpan(std::span<uint8_t> segment, uint16_t seg, uint16_t long_off, uint16_t long_c, uint16_t short_off,
              uint16_t short_c) {
  uint16_t left = long_off, right = short_off;
  uint16_t left_c = long_c, right_c = short_c;
  if (short_off < long_off) {
    std::swap(left, right);
    std::swap(left_c, right_c);
  }
  const uint16_t n = U16(right - left + 1);
  const bool inside = !segment.empty() && uint32_t{left} + n <= kSegmentBytes;
  if (inside && fast::Enabled() && fast::RampIsExact(n, left_c, right_c)) {
    fast::Ramps ramp;
    fast::SetRamp(ramp, 0, left, n, left_c, right_c);
    fast::WriteRamps(segment.data(), ramp, 0, 1);
    return;
  }
  Stepper span{.value = left_c};
  span.Aim(left_c, right_c, n);
  if (!inside) {
    for (uint16_t i = 0; i < n; ++i) {
      pc::Poke(seg, U16(left + i), static_cast<uint8_t>(span.value));
      span.Advance();
    }
    return;
  }
  for (uint8_t& byte : segment.subspan(left, n)) {  // the colour steps at every byte
    byte = static_cast<uint8_t>(span.value);
    span.Advance();
  }
}

// An edge: the byte offset of its pixel in the row, and its colour.
struct Edge {
  Stepper x;
  Stepper c;
};

// `count` rows as the rule states them: a span, then both edges one row down.
void DrawRowsPlainly(uint16_t seg, Edge& long_edge, Edge& short_edge, uint16_t count) {
  const std::span<uint8_t> segment = pc::HostSpan({.off = 0, .seg = seg}, kSegmentBytes);
  for (uint16_t r = 0; r < count; ++r) {
    DrawSpan(segment, seg, long_edge.x.value, long_edge.c.value, short_edge.x.value, short_edge.c.value);
    long_edge.x.Advance();
    long_edge.c.Advance();
    short_edge.x.Advance();
    short_edge.c.Advance();
    long_edge.x.value = U16(long_edge.x.value + kRowBytes);
    short_edge.x.value = U16(short_edge.x.value + kRowBytes);
  }
}

// The closed form of an aimed stepper (from `value` at `from`, towards `to`
// over `count` advances), or nothing when it is outside the fast path's range.
bool Closed(uint16_t value, uint16_t from, uint16_t to, uint16_t count, fast::EdgeForm& form) {
  const int32_t d = Wrap16((to >= from ? to - from : from - to) + 1);
  const auto h = static_cast<int16_t>(count);
  if (!fast::EdgeIsClosed(d, h)) {
    return false;
  }
  form = fast::EdgeFormOf(value, to >= from ? 1 : -1, d, h);
  return true;
}

// The fast way, when it applies: false (nothing drawn) when it does not.
bool DrawFast(uint16_t seg, const Corner& top, const Corner& mid, const Corner& bot, uint16_t start) {
  const std::span<uint8_t> segment = pc::HostSpan({.off = 0, .seg = seg}, kSegmentBytes);
  if (segment.empty()) {
    return false;
  }
  const uint16_t upper_rows = U16(mid.y - top.y + 1);
  const uint16_t lower_rows = U16(bot.y - mid.y + 1);
  const uint16_t long_rows = U16(bot.y - top.y + 1);
  fast::Triangle t;
  if (!Closed(start, top.x, bot.x, long_rows, t.long_x) || !Closed(top.c, top.c, bot.c, long_rows, t.long_c) ||
      !Closed(start, top.x, mid.x, upper_rows, t.upper_x) || !Closed(top.c, top.c, mid.c, upper_rows, t.upper_c) ||
      !Closed(0, mid.x, bot.x, lower_rows, t.lower_x) || !Closed(mid.c, mid.c, bot.c, lower_rows, t.lower_c)) {
    return false;
  }
  t.upper_rows = upper_rows;
  t.lower_rows = lower_rows;
  t.row_bytes = kRowBytes;
  return fast::Draw(t, segment);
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
  if (fast::Enabled() && DrawFast(seg, top, mid, bot, start)) {
    return;
  }
  const uint16_t upper_rows = U16(mid.y - top.y + 1);
  const uint16_t lower_rows = U16(bot.y - mid.y + 1);
  const uint16_t long_rows = U16(bot.y - top.y + 1);

  Edge long_edge{.x = {.value = start}, .c = {.value = top.c}};
  Edge short_edge{.x = {.value = start}, .c = {.value = top.c}};
  long_edge.x.Aim(top.x, bot.x, long_rows);
  long_edge.c.Aim(top.c, bot.c, long_rows);
  short_edge.x.Aim(top.x, mid.x, upper_rows);
  short_edge.c.Aim(top.c, mid.c, upper_rows);

  DrawRowsPlainly(seg, long_edge, short_edge, upper_rows);
  // The short edge turns at the middle corner; its offset carries on from
  // row y2 + 1, only its colour restarts at the middle corner's.
  short_edge.x.Aim(mid.x, bot.x, lower_rows);
  short_edge.c.value = mid.c;
  short_edge.c.Aim(mid.c, bot.c, lower_rows);
  DrawRowsPlainly(seg, long_edge, short_edge, lower_rows);
}

}  // namespace gfx13
