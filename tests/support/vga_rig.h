#pragma once
// A Vga on a RAM vector of its own, for the per-chip VGA tests: the register
// writes a program makes (index port, then data port) and the scan-out.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "platform/vga/vga.h"

namespace pc {

inline constexpr uint32_t kWindow = 0xA0000;
inline constexpr uint32_t kColorText = 0xB8000;
inline constexpr uint32_t kMonoText = 0xB0000;

class VgaTest : public ::testing::Test {
 protected:
  VgaTest() : ram_(0x110000, 0), vga_(ram_.data()) {}

  void Seq(uint8_t index, uint8_t value) {
    vga_.Out(kSeqIndex, index);
    vga_.Out(kSeqData, value);
  }
  void Crtc(uint8_t index, uint8_t value) {
    vga_.Out(kCrtcIndex, index);
    vga_.Out(kCrtcData, value);
  }
  void Gc(uint8_t index, uint8_t value) {
    vga_.Out(kGcIndex, index);
    vga_.Out(kGcData, value);
  }
  // Attribute register `index` := value, from the flip-flop's index state,
  // leaving the display on (palette address source set).
  void Attr(uint8_t index, uint8_t value) {
    vga_.ResetAttributeFlipFlop();
    vga_.Out(kAttrIndexData, static_cast<uint8_t>(index | kAttrPaletteAddressSource));
    vga_.Out(kAttrIndexData, value);
  }
  void SetDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    vga_.Out(kDacWriteIndex, index);
    vga_.Out(kDacData, r);
    vga_.Out(kDacData, g);
    vga_.Out(kDacData, b);
  }
  // The picture as the card scans it out now.
  Frame Render(uint64_t refresh = 0) {
    Frame f;
    vga_.Render(f, refresh);
    return f;
  }

  std::vector<uint8_t> ram_;
  Vga vga_;
};

// Mode X pictures in which every plane byte holds a value of its own, so a
// picture tells which address each line came from.
inline uint8_t PlaneValue(uint32_t plane, uint32_t offset) {
  return static_cast<uint8_t>((offset >> 2) ^ (offset * 5) ^ (plane * 0x47));
}

// Pixel x of a mode X line whose first character clock is plane offset `row`,
// moved `shift` pixels to the left by pel panning.
inline uint8_t ModeXPixel(uint32_t row, int x, int shift) {
  const auto q = static_cast<uint32_t>(x + shift);
  return PlaneValue(q & 3, (row + q / 4) & 0xFFFF);
}

// Whether frame line y shows the mode X line at plane offset `row`.
inline ::testing::AssertionResult LineShows(const Frame& f, int y, uint32_t row, int shift = 0) {
  for (int x = 0; x < f.width; ++x) {
    if (f.At(x, y) != ModeXPixel(row, x, shift)) {
      return ::testing::AssertionFailure() << "line " << y << " x " << x << ": " << int{f.At(x, y)} << ", expected "
                                           << int{ModeXPixel(row, x, shift)} << " (row at " << row << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// A whole machine bound for the pc:: calls, for what only a program sees: the
// BIOS mode set, window accesses routed through the VGA, time and the retrace.
class VgaMachineTest : public ::testing::Test {
 protected:
  static void SetMode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    Int(kVideoBios, r);
  }
  static void OutIndexed(uint16_t index_port, uint8_t index, uint8_t value) {
    Out(index_port, index);
    Out(static_cast<uint16_t>(index_port + 1), value);
  }
  static uint8_t InIndexed(uint16_t index_port, uint8_t index) {
    Out(index_port, index);
    return In(static_cast<uint16_t>(index_port + 1));
  }
  // Attribute register `index` := value; reading 3DAh first puts the flip-flop
  // in its index state. `display_on` is the palette address source bit.
  static void AttrOut(uint8_t index, uint8_t value, bool display_on = true) {
    In(kInputStatus1);
    Out(kAttrIndexData, static_cast<uint8_t>(index | (display_on ? kAttrPaletteAddressSource : 0)));
    Out(kAttrIndexData, value);
  }

  // Mode 13h unchained, the way mode X programs set it up: chain-4 off,
  // byte addressing, 80 bytes a line in each plane, all planes cleared.
  static void SetModeX() {
    SetMode(0x13);
    OutIndexed(kSeqIndex, kSeqMemoryMode, 0x06);
    OutIndexed(kCrtcIndex, kCrtcUnderlineLocation, 0x00);
    OutIndexed(kCrtcIndex, kCrtcModeControl, 0xE3);
    OutIndexed(kSeqIndex, kSeqMapMask, 0x0F);
    Fill({0, 0xA000}, 0, 0x10000);
  }
  // Plane byte at `offset` of each plane p := value(p, offset), for all of them.
  template <typename Value>
  static void FillPlanes(Value value) {
    for (uint8_t p = 0; p < 4; ++p) {
      OutIndexed(kSeqIndex, kSeqMapMask, static_cast<uint8_t>(1 << p));
      for (uint32_t o = 0; o < 0x10000; ++o) {
        Poke(0xA000, static_cast<uint16_t>(o), value(p, o));
      }
    }
    OutIndexed(kSeqIndex, kSeqMapMask, 0x0F);
  }
  // The polls a program makes: the machine moves on to each edge.
  static void WaitRetraceStart() {
    while ((In(kInputStatus1) & kStatusVerticalRetrace) != 0) {
    }
    while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
    }
  }
  static void WaitRetraceEnd() {
    while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
    }
    while ((In(kInputStatus1) & kStatusVerticalRetrace) != 0) {
    }
  }

  Machine m_;
  MachineScope scope_{m_};
};

}  // namespace pc
