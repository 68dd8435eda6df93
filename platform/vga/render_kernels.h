#pragma once
// The scan-out's inner loops, a run of character clocks at a time: the
// beam's walk (render.cpp) works out which plane bytes a line fetches and
// hands them over as one run per plane. Two kernels give the same bytes: the
// host's AVX2 registers, chosen when the program starts on a host that has
// them, and plain loops for every other host. The tests check each against a
// pixel-by-pixel model of the card.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::render {

// Bits of one byte as eight bytes in screen order, a bit's value in each:
// bit 7 (the leftmost dot) in the first byte in memory. kSpread has FFh for a
// set bit, kBits 01h.
constexpr std::array<uint64_t, 256> MakeSpread(uint8_t on) {
  std::array<uint64_t, 256> t{};
  for (size_t b = 0; b < 256; ++b) {
    uint64_t v = 0;
    for (int x = 0; x < 8; ++x) {
      if (((b << x) & 0x80) != 0) {
        v |= uint64_t{on} << (8 * x);
      }
    }
    t[b] = v;
  }
  return t;
}
inline constexpr std::array<uint64_t, 256> kSpread = MakeSpread(0xFF);
inline constexpr std::array<uint64_t, 256> kBits = MakeSpread(0x01);

// One run of `clocks` character clocks: plane p's byte of clock n is
// planes[p][n].
struct PlaneRun {
  std::array<const uint8_t*, 4> planes{};
  size_t clocks = 0;
};

// 16 colours: eight pixels a clock, pixel bit p from plane p (bit 7 of each
// byte the leftmost pixel), each 4-bit colour through `dac`.
void Planar16(const PlaneRun& run, const std::array<uint8_t, 16>& dac, uint8_t* dst);
// 256 colours unchained: four pixels a clock, plane 0's byte first.
void Interleave4(const PlaneRun& run, uint8_t* dst);

enum class Kernel : uint8_t { Portable, Avx2 };
bool Available(Kernel k);
Kernel Current();
void Use(Kernel k);  // one that is Available; for the tests

}  // namespace pc::render
