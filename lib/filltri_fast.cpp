// The triangle filler's fast way: every row's edges from the closed form, in
// the host's vectors, then each row's span in 16-bit lanes. See
// filltri_fast.h for why each step is exact.

#include "lib/filltri_fast.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define FILLTRI_AVX512 1
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12 takes the undefined vectors inside its own AVX-512 intrinsics for
// uninitialised variables of ours.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace gfx13::fast {

namespace {

// The loops over rows are built for the host's widest vectors, chosen when
// the program starts (GCC on x86-64); elsewhere the compiler's own choice.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define WIDEST_VECTORS __attribute__((optimize("O3"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define WIDEST_VECTORS
#endif

// The 16-bit reciprocal of 2N for every span width in 16-bit lanes, and the
// shift after the high half of the product: with 2^(l-1) < 2N <= 2^l,
// m = ceil(2^(15 + l) / 2N) is below 2^16, and x / 2N truncated is
// ((x * m) >> 16) >> (l - 1) for every x below 2^15. Worked out when the
// program is built.
struct Reciprocals {
  std::array<uint16_t, kMaxRampBytes + 1> m{};
  std::array<int32_t, kMaxRampBytes + 1> shift{};
};
constexpr Reciprocals kReciprocals = [] {
  Reciprocals table;
  for (uint32_t n = 1; n <= kMaxRampBytes; ++n) {
    const uint32_t d = 2 * n;
    uint32_t l = 0;
    while ((1u << l) < d) {
      ++l;
    }
    const uint64_t big = uint64_t{1} << (15 + l);
    table.m[n] = static_cast<uint16_t>((big + d - 1) / d);
    table.shift[n] = static_cast<int32_t>(l - 1);
  }
  return table;
}();

bool g_enabled = true;

#ifdef FILLTRI_AVX512
bool HostHasAvx512() {
  static const bool has =
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
  return has;
}
Kernel g_kernel = HostHasAvx512() ? Kernel::Avx512 : Kernel::Portable;
#else
Kernel g_kernel = Kernel::Portable;
#endif

constexpr int32_t ColorDistance(uint16_t left_c, uint16_t right_c) {
  // D as the 16-bit stepper has it: |right - left| + 1, wrapped to a word.
  return static_cast<int16_t>(static_cast<uint16_t>((right_c >= left_c ? right_c - left_c : left_c - right_c) + 1));
}

// The plain span stepper, for a row whose ramp is not exact in 16-bit lanes.
void SteppedRamp(uint8_t* out, uint16_t n, uint16_t left_c, uint16_t right_c) {
  const int16_t step = right_c >= left_c ? 1 : -1;
  const auto d = static_cast<int16_t>(ColorDistance(left_c, right_c));
  const auto h = static_cast<int16_t>(n);
  int16_t acc = h;
  uint16_t color = left_c;
  for (uint16_t i = 0; i < n; ++i) {
    out[i] = static_cast<uint8_t>(color);
    acc = static_cast<int16_t>(acc - d);
    if (acc <= 0) {
      do {
        color = static_cast<uint16_t>(color + step);
        acc = static_cast<int16_t>(acc + h);
      } while (acc < 0);
    }
  }
}

// The portable kernel: the same arithmetic, sixteen bytes a chunk in the
// compiler's vectors (split to whatever the host has).
using Words = uint16_t __attribute__((vector_size(32)));
using Longs = uint32_t __attribute__((vector_size(64)));
using Bytes = uint8_t __attribute__((vector_size(16)));
constexpr Words kWordLane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

struct PortableRamp {
  uint32_t twice_d, minus, m, shift, base;
  bool falling;
  // Bytes first..first + 15 of the span.
  [[gnu::always_inline]] void Chunk(uint32_t first, uint8_t* out) const {
    const Words numer = (kWordLane + static_cast<uint16_t>(first)) * static_cast<uint16_t>(twice_d) + 1;
    const Words x = numer > static_cast<uint16_t>(minus) ? numer - static_cast<uint16_t>(minus) : Words{};
    const Words steps = __builtin_convertvector((__builtin_convertvector(x, Longs) * m) >> (16 + shift), Words);
    const Words color = falling ? static_cast<uint16_t>(base) - steps : static_cast<uint16_t>(base) + steps;
    const Bytes bytes = __builtin_convertvector(color, Bytes);
    std::memcpy(out, &bytes, sizeof bytes);
  }
};

// The first n bytes of a chunk, n below 16: two overlapping stores of the
// widest power of two that fits, so that no byte past the span is touched.
[[gnu::always_inline]] inline void StoreShort(uint8_t* out, const uint8_t* bytes, uint32_t n) {
  auto both = [&](auto word) {
    constexpr auto kSize = static_cast<uint32_t>(sizeof word);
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

WIDEST_VECTORS void PortableRamps(uint8_t* segment, const Ramps& r, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    uint8_t* out = segment + r.out[i];
    const auto n = static_cast<uint32_t>(r.n[i]);
    const PortableRamp ramp{.twice_d = static_cast<uint32_t>(r.twice_d[i]),
                            .minus = static_cast<uint32_t>(r.minus[i]),
                            .m = kReciprocals.m[n],
                            .shift = static_cast<uint32_t>(kReciprocals.shift[n]),
                            .base = static_cast<uint32_t>(r.base[i]),
                            .falling = r.falling[i] != 0};
    if (n < 16) {
      uint8_t bytes[16];
      ramp.Chunk(0, bytes);
      StoreShort(out, bytes, n);
      continue;
    }
    // Whole chunks, then the last 16 bytes again: a byte written twice gets
    // the same value both times.
    for (uint32_t j = 0; j + 16 <= n; j += 16) {
      ramp.Chunk(j, out + j);
    }
    ramp.Chunk(n - 16, out + n - 16);
  }
}

#ifdef FILLTRI_AVX512
#define AVX512_TARGET __attribute__((target("avx512bw,avx512vl,bmi2")))
#define AVX512_INLINE __attribute__((target("avx512bw,avx512vl,bmi2"), always_inline)) inline

// One row in chunks of 32 bytes: the numerators of 32 bytes side by side,
// every chunk but the last stored whole, the last through a mask so that no
// byte past the span is touched. The numerators of the masked-off lanes may
// wrap; they are never stored.
template <bool kFalling>
AVX512_INLINE __m512i Avx512Colors(__m512i numer, __m512i minus, __m512i m, __m128i shift, __m512i base) {
  const __m512i steps = _mm512_srl_epi16(_mm512_mulhi_epu16(_mm512_subs_epu16(numer, minus), m), shift);
  return kFalling ? _mm512_sub_epi16(base, steps) : _mm512_add_epi16(base, steps);
}

template <bool kFalling>
AVX512_INLINE void Avx512Ramp(uint8_t* out, uint32_t n, __m512i numer, __m512i next, __m512i minus, __m512i m,
                              __m128i shift, __m512i base) {
  // The words narrowed to bytes in a register, then stored: a narrowing
  // store straight to memory costs the host more.
  uint32_t j = 0;
  for (; j + 32 < n; j += 32) {
    const __m256i bytes = _mm512_maskz_cvtepi16_epi8(~0u, Avx512Colors<kFalling>(numer, minus, m, shift, base));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), bytes);
    numer = _mm512_add_epi16(numer, next);
  }
  const __m256i bytes = _mm512_maskz_cvtepi16_epi8(~0u, Avx512Colors<kFalling>(numer, minus, m, shift, base));
  _mm256_mask_storeu_epi8(out + j, _bzhi_u32(~0u, n - j), bytes);
}

AVX512_TARGET void Avx512Ramps(uint8_t* segment, const Ramps& r, size_t first, size_t last) {
  const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12,
                                         11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i one = _mm512_set1_epi16(1);
  for (size_t i = first; i < last; ++i) {
    const auto n = static_cast<uint32_t>(r.n[i]);
    // Each per-row quantity broadcast straight from memory.
    const __m512i twice_d = _mm512_set1_epi16(static_cast<int16_t>(r.twice_d[i]));
    const __m512i numer = _mm512_add_epi16(_mm512_mullo_epi16(lanes, twice_d), one);
    const __m512i next = _mm512_slli_epi16(twice_d, 5);
    const __m512i minus = _mm512_set1_epi16(static_cast<int16_t>(r.minus[i]));
    const __m512i m = _mm512_set1_epi16(static_cast<int16_t>(kReciprocals.m[n]));
    const __m128i shift = _mm_loadu_si32(&kReciprocals.shift[n]);
    const __m512i base = _mm512_set1_epi16(static_cast<int16_t>(r.base[i]));
    uint8_t* out = segment + r.out[i];
    // A triangle's rows mostly step the same way: a branch the predictor keeps.
    if (r.falling[i] != 0) {
      Avx512Ramp<true>(out, n, numer, next, minus, m, shift, base);
    } else {
      Avx512Ramp<false>(out, n, numer, next, minus, m, shift, base);
    }
  }
}
#endif

// Steps after a advances. With none, the numerator is 1 or -1, which
// truncates to 0 either way.
[[gnu::always_inline]] inline int32_t StepsAfter(int32_t twice_d, int32_t first, float per, int32_t a) {
  return static_cast<int32_t>(static_cast<float>(a * twice_d + first) * per);
}
[[gnu::always_inline]] inline int32_t StepsAfter(const EdgeForm& f, int32_t a) {
  return StepsAfter(f.twice_d, f.first, f.per, a);
}

// The left and right colours of each row, for those ramps that are not exact.
struct Ends {
  std::array<int32_t, kRowSlots> left_c, right_c;
};

// The edges at every row of the triangle and the span between them, its
// ramp set up (the slots past `count`, to a whole number of vectors, are
// filled but not used). False when a span leaves the segment; `exact` false
// when some ramp is not exact in 16-bit lanes. Every quantity is a 32-bit
// local, the colours' 16 bits kept by a mask, and the short edge's legs are
// chosen lane by lane, so that the loop vectorises in one width.
WIDEST_VECTORS bool PortableSpans(const Triangle& t, const EdgeForm& lower_x, int32_t count, Ramps& r, Ends& ends,
                                  bool& exact) {
  const int32_t upper = t.upper_rows, row_bytes = t.row_bytes;
  const int32_t slots = (count + 15) / 16 * 16;
  const EdgeForm lx = t.long_x, lc = t.long_c, ux = t.upper_x, uc = t.upper_c, dx = lower_x, dc = t.lower_c;
  int32_t outside = 0, inexact = 0;
  for (int32_t g = 0; g < slots; ++g) {
    const auto i = static_cast<size_t>(g);
    const int32_t long_x = lx.value + g * row_bytes + lx.step * StepsAfter(lx, g);
    const int32_t long_c = (lc.value + lc.step * StepsAfter(lc, g)) & 0xFFFF;
    // The short edge's upper leg down to the middle corner's row, then its lower leg.
    const bool up = g < upper;
    const int32_t rg = up ? g : g - upper;
    const int32_t short_x = (up ? ux.value : dx.value) + rg * row_bytes +
                            (up ? ux.step : dx.step) * StepsAfter(up ? ux.twice_d : dx.twice_d,
                                                                  up ? ux.first : dx.first, up ? ux.per : dx.per, rg);
    const int32_t short_c =
        ((up ? uc.value : dc.value) + (up ? uc.step : dc.step) * StepsAfter(up ? uc.twice_d : dc.twice_d,
                                                                            up ? uc.first : dc.first,
                                                                            up ? uc.per : dc.per, rg)) &
        0xFFFF;
    // The long edge's colour on the left when the offsets are equal.
    const bool swap = short_x < long_x;
    const int32_t left = swap ? short_x : long_x, right = swap ? long_x : short_x;
    const int32_t left_c = swap ? short_c : long_c, right_c = swap ? long_c : short_c;
    const int32_t n = right - left + 1;
    const bool falling = right_c < left_c;
    // D as the 16-bit stepper has it: |right - left| + 1 as a signed word.
    const int32_t d = (((falling ? left_c - right_c : right_c - left_c) + 1) ^ 0x8000) - 0x8000;
    const int32_t in = static_cast<int32_t>(g < count);
    outside |= in & (static_cast<int32_t>(left < 0) | static_cast<int32_t>(right > 0xFFFF));
    // (N held to just past the range first: the product of two wide ones would overflow.)
    inexact |= in & (static_cast<int32_t>(d <= 0) | static_cast<int32_t>(n > kMaxRampBytes) |
                     static_cast<int32_t>(std::min(n, kMaxRampBytes + 1) * d > kMaxRampProduct));
    r.out[i] = left;
    r.n[i] = n;
    r.twice_d[i] = (2 * d) & 0xFFFF;
    r.minus[i] = d > n ? 2 : 0;
    r.falling[i] = falling ? 1 : 0;
    r.base[i] = left_c;
    ends.left_c[i] = left_c;
    ends.right_c[i] = right_c;
  }
  exact = inexact == 0;
  return outside == 0;
}

#ifdef FILLTRI_AVX512
// The same, sixteen rows a vector in the host's widest registers.
struct Avx512Edge {
  __m512i value, step, twice_d, first;
  __m512 per;
};

AVX512_INLINE Avx512Edge Avx512EdgeOf(const EdgeForm& f) {
  return {_mm512_set1_epi32(f.value), _mm512_set1_epi32(f.step), _mm512_set1_epi32(f.twice_d),
          _mm512_set1_epi32(f.first), _mm512_set1_ps(f.per)};
}

// The edge's quantity (offset or colour) after `a` advances, before the
// rows' offsets are added.
AVX512_INLINE __m512i Avx512EdgeAt(const Avx512Edge& e, __m512i a) {
  const __m512 numer = _mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_mullo_epi32(a, e.twice_d), e.first));
  return _mm512_add_epi32(e.value, _mm512_mullo_epi32(e.step, _mm512_cvttps_epi32(_mm512_mul_ps(numer, e.per))));
}

AVX512_TARGET bool Avx512Spans(const Triangle& t, const EdgeForm& lower_x, int32_t count, Ramps& r, Ends& ends,
                               bool& exact) {
  const Avx512Edge lx = Avx512EdgeOf(t.long_x), lc = Avx512EdgeOf(t.long_c), ux = Avx512EdgeOf(t.upper_x),
                   uc = Avx512EdgeOf(t.upper_c), dx = Avx512EdgeOf(lower_x), dc = Avx512EdgeOf(t.lower_c);
  const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i row_bytes = _mm512_set1_epi32(t.row_bytes), upper = _mm512_set1_epi32(t.upper_rows);
  const __m512i words = _mm512_set1_epi32(0xFFFF), one = _mm512_set1_epi32(1), zero = _mm512_setzero_si512();
  const __m512i sign = _mm512_set1_epi32(0x8000);
  __mmask16 outside = 0, inexact = 0;
  for (int32_t block = 0; block < count; block += 16) {
    const __m512i g = _mm512_add_epi32(lanes, _mm512_set1_epi32(block));
    const __mmask16 in = _mm512_cmplt_epi32_mask(g, _mm512_set1_epi32(count));
    const __m512i long_x = _mm512_add_epi32(Avx512EdgeAt(lx, g), _mm512_mullo_epi32(g, row_bytes));
    const __m512i long_c = _mm512_and_si512(Avx512EdgeAt(lc, g), words);
    // The short edge's upper leg down to the middle corner's row, then its lower leg.
    const __mmask16 up = _mm512_cmplt_epi32_mask(g, upper);
    const __m512i rg = _mm512_mask_sub_epi32(g, static_cast<__mmask16>(~up), g, upper);
    const __m512i short_x = _mm512_add_epi32(_mm512_mask_blend_epi32(up, Avx512EdgeAt(dx, rg), Avx512EdgeAt(ux, rg)),
                                             _mm512_mullo_epi32(rg, row_bytes));
    const __m512i short_c =
        _mm512_and_si512(_mm512_mask_blend_epi32(up, Avx512EdgeAt(dc, rg), Avx512EdgeAt(uc, rg)), words);
    // The long edge's colour on the left when the offsets are equal.
    const __mmask16 swap = _mm512_cmplt_epi32_mask(short_x, long_x);
    const __m512i left = _mm512_mask_blend_epi32(swap, long_x, short_x);
    const __m512i right = _mm512_mask_blend_epi32(swap, short_x, long_x);
    const __m512i left_c = _mm512_mask_blend_epi32(swap, long_c, short_c);
    const __m512i right_c = _mm512_mask_blend_epi32(swap, short_c, long_c);
    const __m512i n = _mm512_add_epi32(_mm512_sub_epi32(right, left), one);
    const __mmask16 falling = _mm512_cmplt_epi32_mask(right_c, left_c);
    // D as the 16-bit stepper has it: |right - left| + 1 as a signed word.
    const __m512i distance = _mm512_add_epi32(_mm512_abs_epi32(_mm512_sub_epi32(right_c, left_c)), one);
    const __m512i d = _mm512_sub_epi32(_mm512_xor_si512(distance, sign), sign);
    outside |= in & (_mm512_cmplt_epi32_mask(left, zero) | _mm512_cmpgt_epi32_mask(right, words));
    inexact |= in & (_mm512_cmple_epi32_mask(d, zero) | _mm512_cmpgt_epi32_mask(n, _mm512_set1_epi32(kMaxRampBytes)) |
                     _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(n, d), _mm512_set1_epi32(kMaxRampProduct)));
    const auto at = static_cast<size_t>(block);
    _mm512_storeu_si512(r.out.data() + at, left);
    _mm512_storeu_si512(r.n.data() + at, n);
    _mm512_storeu_si512(r.twice_d.data() + at, _mm512_and_si512(_mm512_add_epi32(d, d), words));
    _mm512_storeu_si512(r.minus.data() + at,
                        _mm512_maskz_mov_epi32(_mm512_cmpgt_epi32_mask(d, n), _mm512_set1_epi32(2)));
    _mm512_storeu_si512(r.falling.data() + at, _mm512_maskz_mov_epi32(falling, one));
    _mm512_storeu_si512(r.base.data() + at, left_c);
    _mm512_storeu_si512(ends.left_c.data() + at, left_c);
    _mm512_storeu_si512(ends.right_c.data() + at, right_c);
  }
  exact = inexact == 0;
  return outside == 0;
}

// The steps of Avx512EdgeAt, sixteen advances at a time.
AVX512_TARGET void Avx512Steps(const EdgeForm& form, std::span<int32_t> out) {
  const Avx512Edge e = Avx512EdgeOf(form);
  const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const auto n = static_cast<int32_t>(out.size());
  for (int32_t block = 0; block < n; block += 16) {
    const __m512i steps = Avx512EdgeAt(e, _mm512_add_epi32(lanes, _mm512_set1_epi32(block)));
    _mm512_mask_storeu_epi32(out.data() + block, static_cast<__mmask16>(_bzhi_u32(0xFFFF, std::min(n - block, 16))),
                             steps);
  }
}
#endif

bool FindSpans(const Triangle& t, const EdgeForm& lower_x, int32_t count, Ramps& r, Ends& ends, bool& exact) {
#ifdef FILLTRI_AVX512
  if (g_kernel == Kernel::Avx512) {
    return Avx512Spans(t, lower_x, count, r, ends, exact);
  }
#endif
  return PortableSpans(t, lower_x, count, r, ends, exact);
}

// 1 / (2H) for every H of a closed edge, worked out when the program is
// built (the same correctly rounded quotient as at run time).
constexpr auto kHalfReciprocals = [] {
  std::array<float, kMaxEdgeRows + 1> table{};
  for (int32_t h = 1; h <= kMaxEdgeRows; ++h) {
    table[static_cast<size_t>(h)] = 1.0f / static_cast<float>(2 * h);
  }
  return table;
}();

}  // namespace

EdgeForm EdgeFormOf(uint16_t value, int32_t step, int32_t d, int32_t h) {
  return {.value = value,
          .step = step,
          .twice_d = 2 * d,
          .first = d > h ? -1 : 1,
          .per = kHalfReciprocals[static_cast<size_t>(h)]};
}

void EdgeSteps(const EdgeForm& form, std::span<int32_t> out) {
  EdgeForm steps = form;
  steps.value = 0;
  steps.step = 1;
  const auto n = static_cast<int32_t>(out.size());
#ifdef FILLTRI_AVX512
  if (g_kernel == Kernel::Avx512) {
    Avx512Steps(steps, out);
    return;
  }
#endif
  for (int32_t a = 0; a < n; ++a) {
    out[static_cast<size_t>(a)] = StepsAfter(steps, a);
  }
}

bool RampIsExact(uint16_t n, uint16_t left_c, uint16_t right_c) {
  const int32_t d = ColorDistance(left_c, right_c);
  return d > 0 && n > 0 && n <= kMaxRampBytes && int32_t{n} * d <= kMaxRampProduct;
}

void SetRamp(Ramps& r, size_t i, uint16_t out, uint16_t n, uint16_t left_c, uint16_t right_c) {
  const bool falling = right_c < left_c;
  const int32_t d = ColorDistance(left_c, right_c);
  r.out[i] = out;
  r.n[i] = n;
  r.twice_d[i] = (2 * d) & 0xFFFF;
  r.minus[i] = d > n ? 2 : 0;
  r.falling[i] = falling ? 1 : 0;
  r.base[i] = left_c;
}

void WriteRamps(uint8_t* segment, const Ramps& ramps, size_t first, size_t last) {
#ifdef FILLTRI_AVX512
  if (g_kernel == Kernel::Avx512) {
    Avx512Ramps(segment, ramps, first, last);
    return;
  }
#endif
  PortableRamps(segment, ramps, first, last);
}

bool Draw(const Triangle& t, std::span<uint8_t> segment) {
  const int32_t upper = t.upper_rows, lower = t.lower_rows, count = upper + lower;
  if (count > kMaxRows || segment.size() < 0x10000) {
    return false;
  }
  // The lower leg carries on from the upper leg's offset after its last advance.
  EdgeForm lower_x = t.lower_x;
  const int32_t carry = t.upper_x.value + upper * t.row_bytes + t.upper_x.step * StepsAfter(t.upper_x, upper);
  if (carry < 0 || carry > 0xFFFF) {
    return false;
  }
  lower_x.value = static_cast<uint16_t>(carry);
  Ramps ramps;
  Ends ends;
  bool exact = false;
  if (!FindSpans(t, lower_x, count, ramps, ends, exact)) {
    return false;
  }
  if (exact) {
    WriteRamps(segment.data(), ramps, 0, static_cast<size_t>(count));
    return true;
  }
  // Some span's colours are too far apart for 16-bit lanes: row by row, in
  // order, those by the plain stepper.
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    const auto n = static_cast<uint16_t>(ramps.n[i]);
    const auto left_c = static_cast<uint16_t>(ends.left_c[i]), right_c = static_cast<uint16_t>(ends.right_c[i]);
    if (RampIsExact(n, left_c, right_c)) {
      WriteRamps(segment.data(), ramps, i, i + 1);
    } else {
      SteppedRamp(segment.data() + ramps.out[i], n, left_c, right_c);
    }
  }
  return true;
}

bool Enabled() { return g_enabled; }
void SetEnabled(bool on) { g_enabled = on; }

bool Available(Kernel k) {
#ifdef FILLTRI_AVX512
  return k == Kernel::Portable || HostHasAvx512();
#else
  return k == Kernel::Portable;
#endif
}

Kernel Current() { return g_kernel; }

void Use(Kernel k) {
  if (Available(k)) {
    g_kernel = k;
  }
}

}  // namespace gfx13::fast
