// The scan-out's inner loops (render_kernels.h): plain loops for any host,
// and on x86-64 the host's vector registers, 32 pixels of 16 colours or 64
// of mode X a step.

#include "platform/vga/render_kernels.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define RENDER_X86 1
#endif

namespace pc::render {

namespace {

void Planar16Portable(const PlaneRun& run, size_t from, const std::array<uint8_t, 16>& dac, uint8_t* dst) {
  const uint8_t *p0 = run.planes[0], *p1 = run.planes[1], *p2 = run.planes[2], *p3 = run.planes[3];
  for (size_t n = from; n < run.clocks; ++n) {
    const uint64_t c = kBits[p0[n]] | (kBits[p1[n]] << 1) | (kBits[p2[n]] << 2) | (kBits[p3[n]] << 3);
    uint8_t* out = dst + n * 8;
    for (int k = 0; k < 8; ++k) {
      out[k] = dac[(c >> (8 * k)) & 0x0F];
    }
  }
}

void Interleave4Portable(const PlaneRun& run, size_t from, uint8_t* dst) {
  const uint8_t *p0 = run.planes[0], *p1 = run.planes[1], *p2 = run.planes[2], *p3 = run.planes[3];
  for (size_t n = from; n < run.clocks; ++n) {
    uint8_t* out = dst + n * 4;
    out[0] = p0[n];
    out[1] = p1[n];
    out[2] = p2[n];
    out[3] = p3[n];
  }
}

#ifdef RENDER_X86

// Four clocks a step: each plane's four bytes spread over the 32 pixel
// lanes (a byte to the eight lanes of its clock), each lane's bit tested
// and put in place as colour bit p; the 16 colours through the DAC indices
// by a byte shuffle.
__attribute__((target("avx2"))) void Planar16Avx2(const PlaneRun& run, const std::array<uint8_t, 16>& dac,
                                                  uint8_t* dst) {
  const __m256i table = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dac.data())));
  // A shuffle looks only inside its 128-bit half; a broadcast doubleword has
  // the four bytes in each half.
  const __m256i pick =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(0x0102040810204080);  // 80h first: the leftmost dot
  size_t n = 0;
  for (; n + 4 <= run.clocks; n += 4) {
    __m256i c = _mm256_setzero_si256();
    for (int p = 0; p < 4; ++p) {
      int32_t w;
      std::memcpy(&w, run.planes[static_cast<size_t>(p)] + n, 4);
      const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(w), pick);
      const __m256i lit = _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
      c = _mm256_or_si256(c, _mm256_and_si256(lit, _mm256_set1_epi8(static_cast<char>(1 << p))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n * 8), _mm256_shuffle_epi8(table, c));
  }
  Planar16Portable(run, n, dac, dst);
}

// Sixteen clocks a step: bytes of planes 0 and 1, and of 2 and 3, paired,
// then the pairs paired.
void Interleave4Sse2(const PlaneRun& run, uint8_t* dst) {
  size_t n = 0;
  for (; n + 16 <= run.clocks; n += 16) {
    __m128i v[4];
    for (size_t p = 0; p < 4; ++p) {
      v[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.planes[p] + n));
    }
    const __m128i lo01 = _mm_unpacklo_epi8(v[0], v[1]), hi01 = _mm_unpackhi_epi8(v[0], v[1]);
    const __m128i lo23 = _mm_unpacklo_epi8(v[2], v[3]), hi23 = _mm_unpackhi_epi8(v[2], v[3]);
    auto* out = reinterpret_cast<__m128i*>(dst + n * 4);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(lo01, lo23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(lo01, lo23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(hi01, hi23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(hi01, hi23));
  }
  Interleave4Portable(run, n, dst);
}

bool HostHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

Kernel& Chosen() {
#ifdef RENDER_X86
  static Kernel k = HostHasAvx2() ? Kernel::Avx2 : Kernel::Portable;
#else
  static Kernel k = Kernel::Portable;
#endif
  return k;
}

}  // namespace

void Planar16(const PlaneRun& run, const std::array<uint8_t, 16>& dac, uint8_t* dst) {
#ifdef RENDER_X86
  if (Chosen() == Kernel::Avx2) {
    Planar16Avx2(run, dac, dst);
    return;
  }
#endif
  Planar16Portable(run, 0, dac, dst);
}

void Interleave4(const PlaneRun& run, uint8_t* dst) {
#ifdef RENDER_X86
  if (Chosen() == Kernel::Avx2) {
    Interleave4Sse2(run, dst);
    return;
  }
#endif
  Interleave4Portable(run, 0, dst);
}

bool Available(Kernel k) {
#ifdef RENDER_X86
  return k == Kernel::Portable || HostHasAvx2();
#else
  return k == Kernel::Portable;
#endif
}

Kernel Current() { return Chosen(); }

void Use(Kernel k) {
  if (Available(k)) {
    Chosen() = k;
  }
}

}  // namespace pc::render
