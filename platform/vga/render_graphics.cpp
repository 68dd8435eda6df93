// One scan line of the graphics layouts, from the plane bytes at the line's
// memory address: 256 colours (four planes' bytes a character clock, chained
// or not) and 16 colours (one bit of each plane a pixel, through the
// attribute palette). The beam's walk that gives each line its address is in
// render.cpp.

#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

// Chain-4 writes reach only plane offsets that are multiples of 4; those are
// the window's bytes. The rest keep what the planes held.
uint8_t Vga::PlaneByte(int plane, uint32_t offset) const {
  offset &= kPlaneSize - 1;
  if (Chained() && (offset & 3) == 0) {
    return ram_[kWindowBase + offset + static_cast<uint32_t>(plane)];
  }
  return planes_[static_cast<size_t>(plane) * kPlaneSize + offset];
}

uint32_t Vga::PlaneAddress(uint32_t ma) const {
  ma &= 0xFFFF;
  if ((crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0) {
    return (ma << 2) & (kPlaneSize - 1);
  }
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  if ((control & kCrtcByteMode) == 0) {
    const uint32_t wrap = (control & kCrtcAddressWrap) != 0 ? (ma >> 15) & 1 : (ma >> 13) & 1;
    return ((ma << 1) | wrap) & (kPlaneSize - 1);
  }
  return ma;
}

// 256 colours: each character clock fetches one byte from each plane, four
// pixels in plane order.
void Vga::DrawLine256(uint8_t* dst, uint32_t ma, int clocks) const {
  const uint32_t first = PlaneAddress(ma);
  const auto span = static_cast<uint32_t>(clocks) * 4;
  const bool doubleword = (crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0;
  if (Chained() && doubleword && first + span <= kPlaneSize) {
    // Chained doubleword lines (mode 13h) are consecutive window bytes.
    std::memcpy(dst, ram_ + kWindowBase + first, span);
    return;
  }
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(ma + static_cast<uint32_t>(n));
    for (int k = 0; k < 4; ++k) {
      dst[n * 4 + k] = PlaneByte(k, a);
    }
  }
}

// 16 colours: one bit from each plane makes a pixel's colour, which goes
// through the attribute palette (`dac`) to the DAC.
void Vga::DrawLine16(uint8_t* dst, uint32_t ma, int clocks, const std::array<uint8_t, 16>& dac) const {
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(ma + static_cast<uint32_t>(n));
    const uint8_t b0 = PlaneByte(0, a), b1 = PlaneByte(1, a), b2 = PlaneByte(2, a), b3 = PlaneByte(3, a);
    for (int bit = 7; bit >= 0; --bit) {
      const auto c = static_cast<uint8_t>(((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1) | (((b2 >> bit) & 1) << 2) |
                                          (((b3 >> bit) & 1) << 3));
      *dst++ = dac[c];
    }
  }
}

}  // namespace pc
