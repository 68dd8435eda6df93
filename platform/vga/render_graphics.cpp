// One scan line of the graphics layouts, from the plane bytes at the line's
// memory address: 256 colours (four planes' bytes a character clock, chained
// or not), 16 colours (one bit of each plane a pixel, through the attribute
// palette) and the CGA's 4 colours (2-bit pixels from planes 0 and 1). The beam's walk that gives each line its address
// is in render.cpp.

#include <cstring>

#include "platform/ports.h"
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
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    for (int k = 0; k < 4; ++k) {
      dst[n * 4 + k] = PlaneByte(k, a);
    }
  }
}

// 16 colours: one bit from each plane makes a pixel's colour, which goes
// through the attribute palette to the DAC.
void Vga::DrawLine16(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const {
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    const uint8_t b0 = PlaneByte(0, a), b1 = PlaneByte(1, a), b2 = PlaneByte(2, a), b3 = PlaneByte(3, a);
    for (int bit = 7; bit >= 0; --bit) {
      const auto c = static_cast<uint8_t>(((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1) | (((b2 >> bit) & 1) << 2) |
                                          (((b3 >> bit) & 1) << 3));
      *dst++ = dac[c];
    }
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
