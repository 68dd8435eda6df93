// Scan-out of the graphics modes, decoded from the registers the way the CRTC
// walks video memory: start address, line offset, row height with scan
// doubling, byte/word/doubleword addressing, chained or planar memory.

#include <algorithm>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

constexpr uint8_t kDoubleword = 0x40;    // CRTC 14h bit 6
constexpr uint8_t kByteMode = 0x40;      // CRTC 17h bit 6
constexpr uint8_t kAddressWrap = 0x20;   // CRTC 17h bit 5: word mode rotates in MA bit 15, else 13
constexpr uint8_t kScanDouble = 0x80;    // CRTC 09h bit 7
constexpr uint8_t kAttrGraphics = 0x01;  // attribute mode control bit 0
constexpr uint8_t kAttr256 = 0x40;       // attribute mode control bit 6

}  // namespace

void Vga::Render(Frame& out, uint64_t refresh) const {
  out.palette = dac_.entries;
  out.refresh = refresh;
  out.refresh_hz = GetTiming().RefreshHz();
  const uint8_t mode = attr_.reg[kAttrModeControl];
  if ((mode & kAttrGraphics) == 0) {
    RenderText(out, refresh);
  } else if ((mode & kAttr256) != 0) {
    RenderGraphics256(out);
  } else {
    RenderGraphics16(out);
  }
  if (!attr_.palette_source) {
    // With palette address source clear the CPU owns the palette registers and
    // the attribute controller sends only the overscan colour to the DAC.
    std::fill(out.pixels.begin(), out.pixels.end(), static_cast<uint8_t>(attr_.reg[kAttrOverscan] & dac_.pixel_mask));
  }
}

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
  if ((crtc_.reg[kCrtcUnderlineLocation] & kDoubleword) != 0) {
    return (ma << 2) & (kPlaneSize - 1);
  }
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  if ((control & kByteMode) == 0) {
    const uint32_t wrap = (control & kAddressWrap) != 0 ? (ma >> 15) & 1 : (ma >> 13) & 1;
    return ((ma << 1) | wrap) & (kPlaneSize - 1);
  }
  return ma;
}

void Vga::RenderGraphics256(Frame& out) const {
  const int row_height = CharHeight() * ((crtc_.reg[kCrtcMaxScanLine] & kScanDouble) != 0 ? 2 : 1);
  const int clocks = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  const int rows = (DisplayEnd() + 1) / row_height;
  const uint32_t start = StartAddress();
  const uint32_t stride = static_cast<uint32_t>(crtc_.reg[kCrtcOffset]) * 2;
  // Each character clock fetches one byte from each plane: 4 pixels.
  out.width = static_cast<uint16_t>(clocks * 4);
  out.height = static_cast<uint16_t>(rows);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  const uint8_t mask = dac_.pixel_mask;
  const bool doubleword = (crtc_.reg[kCrtcUnderlineLocation] & kDoubleword) != 0;
  const uint8_t* window = ram_ + kWindowBase;
  uint8_t* dst = out.pixels.data();
  for (int r = 0; r < rows; ++r) {
    const uint32_t ma = start + static_cast<uint32_t>(r) * stride;
    const uint32_t first = PlaneAddress(ma);
    const uint32_t span = static_cast<uint32_t>(clocks) * 4;
    if (Chained() && doubleword && first + span <= kPlaneSize) {
      // Chained doubleword rows (mode 13h) are consecutive window bytes.
      std::memcpy(dst, window + first, span);
    } else {
      for (int n = 0; n < clocks; ++n) {
        const uint32_t a = PlaneAddress(ma + static_cast<uint32_t>(n));
        for (int k = 0; k < 4; ++k) {
          dst[n * 4 + k] = PlaneByte(k, a);
        }
      }
    }
    dst += span;
  }
  if (mask != 0xFF) {
    for (uint8_t& p : out.pixels) {
      p &= mask;
    }
  }
}

// 16-colour planar graphics: one bit from each plane makes a pixel's colour,
// which goes through the attribute palette to the DAC.
void Vga::RenderGraphics16(Frame& out) const {
  const int row_height = CharHeight() * ((crtc_.reg[kCrtcMaxScanLine] & kScanDouble) != 0 ? 2 : 1);
  const int clocks = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  const int rows = (DisplayEnd() + 1) / row_height;
  const uint32_t start = StartAddress();
  const uint32_t stride = static_cast<uint32_t>(crtc_.reg[kCrtcOffset]) * 2;
  out.width = static_cast<uint16_t>(clocks * 8);
  out.height = static_cast<uint16_t>(rows);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  std::array<uint8_t, 16> dac{};
  for (uint8_t c = 0; c < 16; ++c) {
    dac[c] = AttrToDac(c) & dac_.pixel_mask;
  }
  uint8_t* dst = out.pixels.data();
  for (int r = 0; r < rows; ++r) {
    const uint32_t ma = start + static_cast<uint32_t>(r) * stride;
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
}

}  // namespace pc
