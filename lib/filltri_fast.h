#pragma once
// The triangle filler's fast way (filltri.cpp has the rule itself): the same
// bytes as the steppers, from their closed forms. Internal to gfx13; the
// tests check each piece against the plain steppers over its whole range.
//
// An edge stepper aimed with 0 < D and 0 < H starts with its accumulator at
// H and, after a advances (a <= H), has taken
//   floor(a * D / H) steps when D <= H (at most one an advance), and
//   floor((a * D - 1) / H) steps when D > H (several, none before the first),
// both the truncated quotient of the odd number 2 * a * D + 1 - 2e (e = 1
// when D > H) by 2 * H. An odd numerator over an even divisor lies at least
// 1 / (2H) from any whole number, so a single-precision product with 1 / (2H)
// truncates to it exactly while the numerator stays below 2^23: D up to 1024
// and H up to 256 keep it below 2^20.
//
// A span's colour stepper is such a stepper with H = N bytes, and byte j has
// had j advances. Its step counts are worked out in 16-bit lanes: the
// numerator 2jD + 1, less 2e with saturation (byte 0 takes no step either
// way), times a 16-bit reciprocal of 2N and shifted, which divides exactly
// every numerator below 2^15 (the Granlund-Montgomery bound for 15-bit
// dividends): N * D up to 16,383.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx13::fast {

// Where an edge's closed form is used.
constexpr int32_t kMaxEdgeDistance = 1024;  // D
constexpr int32_t kMaxEdgeRows = 256;       // H
// Where a span is written in 16-bit lanes.
constexpr int32_t kMaxRampBytes = 512;      // N
constexpr int32_t kMaxRampProduct = 16383;  // N * D

constexpr bool EdgeIsClosed(int32_t d, int32_t h) {
  return d > 0 && h > 0 && d <= kMaxEdgeDistance && h <= kMaxEdgeRows;
}

// An edge stepper's value after a advances: value + step * steps(a).
struct EdgeForm {
  uint16_t value = 0;  // before the first advance
  int32_t step = 0;    // +1 or -1
  int32_t twice_d = 0;
  int32_t first = 1;  // 1 - 2e
  float per = 0;      // 1 / (2H)
};
EdgeForm EdgeFormOf(uint16_t value, int32_t step, int32_t d, int32_t h);
// The steps taken after 0, 1, ... out.size() - 1 advances, worked out as the
// current kernel's triangles have them (out.size() at most kMaxEdgeRows + 1).
void EdgeSteps(const EdgeForm& form, std::span<int32_t> out);

// Rows of spans, field by field so that loops over rows work in whole
// vectors. Row i: `n[i]` bytes from offset `out[i]`, its colour ramp set up
// by SetRamp.
constexpr int32_t kMaxRows = kMaxEdgeRows + 1;  // the long edge's rows and its extra one
constexpr int32_t kRowSlots = (kMaxRows + 15) / 16 * 16;
struct Ramps {
  // Each a 16-bit quantity held in 32 bits, so that the loop that works
  // them out for every row does so in lanes of one width.
  std::array<int32_t, kRowSlots> out, n;
  std::array<int32_t, kRowSlots> twice_d;  // the numerator's growth from one byte to the next
  std::array<int32_t, kRowSlots> minus;    // 2e, taken off the numerator with saturation
  std::array<int32_t, kRowSlots> falling;  // 1 when the colour steps down
  std::array<int32_t, kRowSlots> base;     // the left colour
};
// Whether the ramp of n bytes from left_c to right_c (16-bit colours,
// compared unsigned as the stepper has them) is exact in 16-bit lanes.
bool RampIsExact(uint16_t n, uint16_t left_c, uint16_t right_c);
// Row i of `ramps`: n bytes at `out`, from left_c to right_c.
void SetRamp(Ramps& ramps, size_t i, uint16_t out, uint16_t n, uint16_t left_c, uint16_t right_c);
// Writes rows [first, last) of `ramps` into `segment` (64 KiB of host
// memory), in order; every one of them exact.
void WriteRamps(uint8_t* segment, const Ramps& ramps, size_t first, size_t last);

// A whole triangle, its steppers aimed: the long edge over all its rows, the
// short edge's upper and lower legs; lower_x.value is worked out (the upper
// leg's offset after its last advance).
struct Triangle {
  EdgeForm long_x, long_c, upper_x, upper_c, lower_x, lower_c;
  uint16_t upper_rows = 0;
  uint16_t lower_rows = 0;
  uint16_t row_bytes = 320;
};
// Draws it into `segment` (64 KiB of host memory) when every row's span lies
// inside it; false, with nothing written, when one does not.
bool Draw(const Triangle& t, std::span<uint8_t> segment);

// Whether FillTriangle takes the fast way at all, and in which of the two
// kernels: the host's AVX-512 registers (chosen when the host has them), or
// loops that the compiler vectorises for whatever the host has, the same
// arithmetic lane for lane. For the tests: each against the plain rule.
enum class Kernel : uint8_t { Portable, Avx512 };
bool Enabled();
void SetEnabled(bool on);
bool Available(Kernel k);
Kernel Current();
void Use(Kernel k);  // one that is Available

}  // namespace gfx13::fast
