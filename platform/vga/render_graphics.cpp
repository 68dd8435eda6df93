// One scan line of the graphics layouts, from the plane bytes at the line's
// memory address: 256 colours (four planes' bytes a character clock, chained
// or not), 16 colours (one bit of each plane a pixel, through the attribute
// palette) and the CGA's 4 colours (2-bit pixels from planes 0 and 1). The beam's walk that gives each line its address
// is in render.cpp.

#include <algorithm>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/render_kernels.h"
#include "platform/vga/vga.h"

namespace pc {

// The address the CRTC puts out for character clock `ma` on row scan
// `row_scan`: doubleword (ma * 4), word (ma * 2, with address bit 13 or 15
// rotated into bit 0) or byte addressing; then, for the CGA's interleaved
// lines, row scan bits 0 and 1 in place of address bits 13 and 14.
uint32_t Vga::PlaneAddress(uint32_t ma, int row_scan) const {
  ma &= 0xFFFF;
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  uint32_t a = ma;
  if ((crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0) {
    a = ma << 2;
  } else if ((control & kCrtcByteMode) == 0) {
    const uint32_t wrap = (control & kCrtcAddressWrap) != 0 ? (ma >> 15) & 1 : (ma >> 13) & 1;
    a = (ma << 1) | wrap;
  }
  if ((control & kCrtcMapMa13) == 0) {
    a = (a & ~0x2000u) | (static_cast<uint32_t>(row_scan & 1) << 13);
  }
  if ((control & kCrtcMapMa14) == 0) {
    a = (a & ~0x4000u) | (static_cast<uint32_t>(row_scan & 2) << 13);
  }
  return a & (kPlaneSize - 1);
}

// The plane bytes of `clocks` character clocks from `ma` on: straight from
// the planes when the CRTC addresses bytes one after another and no view
// keeps plane bytes in RAM (the 16-colour modes, mode X), else gathered clock
// by clock into `aside` through the CRTC's addressing. Returns the clocks of
// the first run; a run that reaches the end of the planes stops there and
// the caller asks again from that clock.
size_t Vga::FetchPlanes(const ScanLine& line, size_t from, size_t clocks, render::PlaneRun& run,
                        PlaneBytes& aside) const {
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  const uint8_t mapped = kCrtcMapMa13 | kCrtcMapMa14;
  const bool sequential = (crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) == 0 &&
                          (control & kCrtcByteMode) != 0 && (control & mapped) == mapped;
  if (sequential && view_.kind == ViewKind::None) {
    const uint32_t first = (line.ma + static_cast<uint32_t>(from)) & (kPlaneSize - 1);
    const size_t n = std::min<size_t>(clocks - from, kPlaneSize - first);
    for (size_t p = 0; p < 4; ++p) {
      run.planes[p] = planes_.data() + p * kPlaneSize + first;
    }
    run.clocks = n;
    return n;
  }
  const size_t n = clocks - from;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(from + i), line.row_scan);
    for (int p = 0; p < 4; ++p) {
      aside[static_cast<size_t>(p)][i] = PlaneByte(p, a);
    }
  }
  for (size_t p = 0; p < 4; ++p) {
    run.planes[p] = aside[p].data();
  }
  run.clocks = n;
  return n;
}

// 256 colours: each character clock fetches one byte from each plane, four
// pixels in plane order.
void Vga::DrawLine256(uint8_t* dst, const ScanLine& line, int clocks) const {
  const uint32_t first = PlaneAddress(line.ma, line.row_scan);
  const auto span = static_cast<uint32_t>(clocks) * 4;
  const uint8_t mapped = kCrtcMapMa13 | kCrtcMapMa14;
  const bool linear =
      (crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0 && (crtc_.reg[kCrtcModeControl] & mapped) == mapped;
  if (view_.kind == ViewKind::Chain4 && linear && first + span <= view_.size) {
    // Chained doubleword lines (mode 13h) are consecutive window bytes.
    std::memcpy(dst, ram_ + view_.base + first, span);
    return;
  }
  PlaneBytes aside;
  render::PlaneRun run;
  const auto total = static_cast<size_t>(clocks);
  for (size_t n = 0; n < total;) {
    const size_t got = FetchPlanes(line, n, total, run, aside);
    render::Interleave4(run, dst + n * 4);
    n += got;
  }
}

// 16 colours: one bit from each plane makes a pixel's colour, which goes
// through the attribute palette to the DAC.
void Vga::DrawLine16(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const {
  PlaneBytes aside;
  render::PlaneRun run;
  const auto total = static_cast<size_t>(clocks);
  for (size_t n = 0; n < total;) {
    const size_t got = FetchPlanes(line, n, total, run, aside);
    render::Planar16(run, dac, dst + n * 8);
    n += got;
  }
}

// The shift registers interleaved (the CGA's 4-colour modes): planes 0 and 1
// make one 16-bit stream of 2-bit pixels, plane 0's byte (the even CPU
// address) first, each pixel's bits the pair from the left; planes 2 and 3
// give colour bits 2 and 3 the same way.
void Vga::DrawLineCga4(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const {
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    const uint8_t low[2] = {PlaneByte(0, a), PlaneByte(1, a)};
    const uint8_t high[2] = {PlaneByte(2, a), PlaneByte(3, a)};
    for (int half = 0; half < 2; ++half) {
      for (int shift = 6; shift >= 0; shift -= 2) {
        const auto c = static_cast<uint8_t>(((low[half] >> shift) & 3) | (((high[half] >> shift) & 3) << 2));
        *dst++ = dac[c];
      }
    }
  }
}

}  // namespace pc
