#pragma once
// A Vga on a RAM vector of its own, for the per-chip VGA tests: the register
// writes a program makes (index port, then data port) and the scan-out.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

inline constexpr uint32_t kWindow = 0xA0000;
inline constexpr uint32_t kColourText = 0xB8000;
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

// A whole machine bound for the pc:: calls, for what only a program sees: the
// BIOS mode set, window accesses routed through the VGA, time and the retrace.
class VgaMachineTest : public ::testing::Test {
 protected:
  static void SetMode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    Int(0x10, r);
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

  Machine m_;
  MachineScope scope_{m_};
};

}  // namespace pc
