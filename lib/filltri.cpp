// gfx13::FillTriangle: the cube's only drawing primitive. Integer-only
// Bresenham-style steppers down the two edges and along each row; no
// clipping and no per-pixel bounds test.

#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "lib/gfx13.h"
#include "platform/pc.h"

namespace gfx13 {

namespace {

constexpr uint16_t kRowBytes = 320;
constexpr uint32_t kSegmentBytes = 0x10000;

// The row loop is built for the host's widest vectors, chosen when the
// program starts (GCC on x86-64); elsewhere the compiler's own choice.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define WIDEST_VECTORS __attribute__((optimize("O3"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define WIDEST_VECTORS
#endif

constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
constexpr uint16_t U16(int32_t v) { return static_cast<uint16_t>(v); }

// Covers a distance of D - 1 in H advances. Every field is a 16-bit
// quantity (the accumulator signed), each wrapped to 16 bits as it is worked
// out, held in a full register so that the counted advance needs no
// re-extension.
struct Stepper {
  uint16_t value = 0;
  int32_t step = 0;
  int32_t d = 0;
  int32_t h = 0;
  int32_t acc = 0;
  // With 0 < D and 0 < H (every stepper of a triangle inside its target) an
  // edge's advance counts its steps rather than looping: D / H and D % H.
  bool counted = false;
  int32_t whole = 0;
  int32_t part = 0;
  int32_t part_h = 0;  // D % H + H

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
      part_h = part + h;
    }
  }
  // Subtract D; when that leaves 0 or less, step (and add H) until the
  // accumulator is back at 0 or more: at least one step, maybe several.
  void Advance() {
    if (counted) {
      AdvanceCounted();
      return;
    }
    acc = Wrap16(acc - d);
    if (acc > 0) {
      return;
    }
    do {
      value = U16(value + step);
      acc = Wrap16(acc + h);
    } while (acc < 0);
  }
  // The same in closed form, without the branches that the slope's pattern
  // makes a predictor miss. The accumulator is in 0..H before the advance;
  // a step is due when it is at most D, and then there are ceil((D - acc) / H)
  // of them: D / H, one more when the accumulator is below D % H, one fewer
  // when it is H and H divides D. That count is 0 exactly when the
  // accumulator is D, where the loop takes its one step.
  void AdvanceCounted() {
    const int32_t left = acc - d;
    const int32_t due = whole + (acc < part ? 1 : 0) - (acc == part_h ? 1 : 0) + (left == 0 ? 1 : 0);
    // As a mask, not a choice: the compiler would branch on it.
    const int32_t steps = due & -static_cast<int32_t>(left <= 0);
    value = U16(value + steps * step);
    acc = left + steps * h;  // in 0..H: 16 bits already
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

// The span stepper in closed form. From its accumulator at H, byte j of a
// span has had s(j) colour steps: floor(j * D / H) when 0 < D <= H (at most
// one step an advance), floor((j * D - 1) / H) when D > H (several, and none
// before the first byte). Both are the truncated quotient of the odd number
// 2 * j * D + 1 (less 2 when D > H) by 2 * H, which lies at least 1 / (2H)
// from any whole number; in single precision, with N * D below 2^22, the
// product's rounding error stays below that, so every byte comes out exactly
// as the stepper writes it, and no byte depends on the one before.
constexpr int32_t kExactRamp = 1 << 22;

// Sixteen bytes' numbers side by side, in the host's vectors (the compiler
// splits them to the widths the host has).
using Lanes = int32_t __attribute__((vector_size(64)));
using RealLanes = float __attribute__((vector_size(64)));
using ByteLanes = uint8_t __attribute__((vector_size(16)));
constexpr Lanes kLane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct Ramp {
  float per;        // 1 / (2H), negative for a falling ramp: truncation is symmetric
  Lanes numer;      // the numerators of bytes 0..15: 1, or -1 when D > H, then 2D apart
  int32_t twice_d;  // 2D, from one byte's numerator to the next's
  uint8_t base;     // the colour at byte 0

  Ramp(float half, bool falling, int32_t d, int32_t h, uint8_t colour)
      : per(falling ? -half : half), numer((d > h ? -1 : 1) + kLane * (2 * d)), twice_d(2 * d), base(colour) {}

  // Bytes first..first+15, side by side. Every numerator is a whole number
  // below 2^23, exact in single precision.
  void Chunk(int32_t first, uint8_t* out) const {
    const Lanes at = numer + first * twice_d;
    const Lanes steps = __builtin_convertvector(__builtin_convertvector(at, RealLanes) * per, Lanes);
    const ByteLanes bytes = __builtin_convertvector(steps + base, ByteLanes);
    std::memcpy(out, &bytes, sizeof bytes);
  }
};

// 1 / (2H) for every span as wide as a row or narrower, worked out when the
// program is built (the same correctly rounded quotient as at run time): the
// division was the slowest step of a span's set-up.
constexpr int32_t kTabledSpan = kRowBytes;
constexpr auto kHalfReciprocal = [] {
  std::array<float, kTabledSpan + 1> table{};
  for (int32_t h = 1; h <= kTabledSpan; ++h) {
    table[static_cast<size_t>(h)] = 1.0f / static_cast<float>(2 * h);
  }
  return table;
}();

// The first n bytes of a chunk, n below 16: two overlapping stores of the
// widest power of two that fits, so that no byte past the span is touched.
[[gnu::always_inline]] inline void StoreShort(uint8_t* out, const uint8_t* bytes, int32_t n) {
  auto both = [&](auto word) {
    constexpr auto kSize = static_cast<int32_t>(sizeof word);
    std::memcpy(&word, bytes, kSize);
    std::memcpy(out, &word, kSize);
    std::memcpy(&word, bytes + n - kSize, kSize);
    std::memcpy(out + n - kSize, &word, kSize);
  };
  if (n >= 8) {
    both(uint64_t{});
  } else if (n >= 4) {
    both(uint32_t{});
  } else if (n >= 2) {
    both(uint16_t{});
  } else {
    out[0] = bytes[0];
  }
}

// The whole span in chunks of 16 bytes.
[[gnu::always_inline]] inline void WriteRamp(std::span<uint8_t> row, uint8_t base, bool falling, int32_t d, int32_t h) {
  const float half = h <= kTabledSpan ? kHalfReciprocal[static_cast<size_t>(h)] : 1.0f / static_cast<float>(2 * h);
  const Ramp ramp(half, falling, d, h, base);
  const auto n = static_cast<int32_t>(row.size());
  uint8_t* const out = row.data();
  if (n < 16) {
    uint8_t bytes[16];
    ramp.Chunk(0, bytes);
    StoreShort(out, bytes, n);
    return;
  }
  // Whole chunks, then the last 16 bytes again: a byte written twice gets
  // the same value both times.
  for (int32_t first = 0; first + 16 <= n; first += 16) {
    ramp.Chunk(first, out + first);
  }
  ramp.Chunk(n - 16, out + n - 16);
}

// One row, left to right, with its own colour stepper (H = N bytes, D the
// colour distance plus one); the span colour wraps within 8 bits, so only the
// stepper's low byte is written. Straight into host memory when the machine
// has handed out the segment and the row stays inside it, in closed form
// where that is exact; byte by byte through the PC's memory when it does not
// (a row that wraps its segment, or the screen in a planar mode).
[[gnu::always_inline]] inline void DrawSpan(std::span<uint8_t> segment, uint16_t seg, uint16_t long_off,
                                            uint16_t long_c, uint16_t short_off, uint16_t short_c) {
  uint16_t left = long_off, right = short_off;
  uint16_t left_c = long_c, right_c = short_c;
  if (short_off < long_off) {
    std::swap(left, right);
    std::swap(left_c, right_c);
  }
  const uint16_t n = U16(right - left + 1);
  const bool inside = !segment.empty() && uint32_t{left} + n <= kSegmentBytes;
  const std::span<uint8_t> row = inside ? segment.subspan(left, n) : std::span<uint8_t>{};
  const int16_t d = Wrap16((right_c >= left_c ? right_c - left_c : left_c - right_c) + 1);  // as Aim has it
  const auto h = static_cast<int16_t>(n);
  if (!row.empty() && d > 0 && h > 0 && int32_t{n} * d < kExactRamp) {
    WriteRamp(row, static_cast<uint8_t>(left_c), right_c < left_c, d, h);
    return;
  }
  Stepper span{.value = left_c};
  span.Aim(left_c, right_c, n);
  if (row.empty()) {
    for (uint16_t i = 0; i < n; ++i) {
      pc::Poke(seg, U16(left + i), static_cast<uint8_t>(span.value));
      span.Advance();
    }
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
  bool Counted() const { return x.counted && c.counted; }
  template <bool kCounted>
  void Advance() {
    if constexpr (kCounted) {
      x.AdvanceCounted();
      c.AdvanceCounted();
    } else {
      x.Advance();
      c.Advance();
    }
  }
};

// `count` rows: a span, then both edges one row down.
template <bool kCounted>
[[gnu::always_inline]] inline void DrawRowsOf(uint16_t seg, Edge& long_edge, Edge& short_edge, uint16_t count) {
  // The whole segment as one host view when it is plain RAM: every row
  // inside it is written without asking the machine again.
  const std::span<uint8_t> segment = pc::HostSpan({.off = 0, .seg = seg}, kSegmentBytes);
  Edge l = long_edge, s = short_edge;  // kept in registers across the rows
  for (uint16_t r = 0; r < count; ++r) {
    DrawSpan(segment, seg, l.x.value, l.c.value, s.x.value, s.c.value);
    l.Advance<kCounted>();
    s.Advance<kCounted>();
    l.x.value = U16(l.x.value + kRowBytes);
    s.x.value = U16(s.x.value + kRowBytes);
  }
  long_edge = l;
  short_edge = s;
}

// With every stepper counted (any triangle inside its target) the rows take
// the closed form alone, with no test of each stepper at each row. Built for
// the host's widest vectors, which the spans' chunks use.
WIDEST_VECTORS void DrawRows(uint16_t seg, Edge& long_edge, Edge& short_edge, uint16_t count) {
  if (long_edge.Counted() && short_edge.Counted()) {
    DrawRowsOf<true>(seg, long_edge, short_edge, count);
  } else {
    DrawRowsOf<false>(seg, long_edge, short_edge, count);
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
