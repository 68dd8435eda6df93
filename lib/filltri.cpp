// gfx13::FillTriangle: the cube's only drawing primitive. Integer-only
// Bresenham-style steppers down the two edges and along each row; no
// clipping and no per-pixel bounds test.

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

// Runs at least this long go out as one string store (REP STOSB); shorter
// ones byte by byte, where the call would cost more than it saves.
constexpr uint16_t kMinFillRun = 24;

// One row, left to right, with its own colour stepper; the span colour
// wraps within 8 bits. The bytes come out as the stepper gives them, but a
// run of one colour is written in one go: the stepper is run ahead (no
// store) to the byte after which the colour steps.
inline void DrawSpan(uint16_t seg, uint16_t long_off, uint16_t long_c, uint16_t short_off, uint16_t short_c) {
  uint16_t left = long_off, right = short_off;
  uint16_t left_c = long_c, right_c = short_c;
  if (short_off < long_off) {
    std::swap(left, right);
    std::swap(left_c, right_c);
  }
  const uint16_t n = U16(right - left + 1);
  const int16_t h = static_cast<int16_t>(n);
  const int16_t d = Wrap16((right_c >= left_c ? right_c - left_c : left_c - right_c) + 1);
  const uint8_t step = right_c >= left_c ? 1 : 0xFF;
  uint8_t colour = static_cast<uint8_t>(left_c);
  int16_t acc = h;
  uint16_t off = left;
  uint16_t left_over = n;
  while (left_over != 0) {
    uint16_t run = 0;
    // Eight advances at a time while none of them can reach 0 (D is
    // positive unless the colour distance filled all 16 bits).
    if (d > 0) {
      const int32_t d8 = int32_t{d} * 8;
      while (acc > d8 && left_over - run > 8) {
        acc = Wrap16(acc - d8);
        run = U16(run + 8);
      }
    }
    do {
      ++run;
      acc = Wrap16(acc - d);
    } while (acc > 0 && run != left_over);
    if (run >= kMinFillRun) {
      pc::Fill({.off = off, .seg = seg}, colour, run);
      off = U16(off + run);
    } else {
      for (uint16_t i = 0; i < run; ++i) {
        pc::Poke(seg, off, colour);
        off = U16(off + 1);
      }
    }
    left_over = U16(left_over - run);
    if (acc <= 0) {
      do {
        colour = static_cast<uint8_t>(colour + step);
        acc = Wrap16(acc + h);
      } while (acc < 0);
    }
  }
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

  Stepper long_x{.value = start};
  Stepper long_c{.value = top.c};
  Stepper short_x{.value = start};
  Stepper short_c{.value = top.c};
  long_x.Aim(top.x, bot.x, long_rows);
  long_c.Aim(top.c, bot.c, long_rows);
  short_x.Aim(top.x, mid.x, upper_rows);
  short_c.Aim(top.c, mid.c, upper_rows);

  const auto rows = [&](uint16_t count) {
    for (uint16_t r = 0; r < count; ++r) {
      DrawSpan(seg, long_x.value, long_c.value, short_x.value, short_c.value);
      long_x.Advance();
      long_c.Advance();
      short_x.Advance();
      short_c.Advance();
      long_x.value = U16(long_x.value + kRowBytes);
      short_x.value = U16(short_x.value + kRowBytes);
    }
  };

  rows(upper_rows);
  // The short edge turns at the middle corner; its offset carries on from
  // row y2 + 1, only its colour restarts at the middle corner's.
  short_x.Aim(mid.x, bot.x, lower_rows);
  short_c.value = mid.c;
  short_c.Aim(mid.c, bot.c, lower_rows);
  rows(lower_rows);
}

}  // namespace gfx13
