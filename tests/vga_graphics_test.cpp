// The emulated VGA's the graphics controller: read map select, write modes through the latches, 16-colour planar
// scan-out, written through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaGraphics = VgaTest;

TEST_F(VgaGraphics, ReadMapSelectNamesThePlaneAReadComesFrom) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  for (int p = 0; p < 4; ++p) {
    Seq(kSeqMapMask, static_cast<uint8_t>(1 << p));
    vga_.PlanarWrite(0xFFFF, static_cast<uint8_t>(0x10 + p));
  }
  for (int p = 0; p < 4; ++p) {
    Gc(kGcReadMapSelect, static_cast<uint8_t>(p));
    EXPECT_EQ(vga_.PlanarRead(0xFFFF), 0x10 + p);
  }
}

TEST_F(VgaGraphics, WriteModesCombineWithTheLatches) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  Seq(kSeqMapMask, 0x0F);
  vga_.PlanarWrite(8, 0xF0);
  vga_.PlanarRead(8);  // load the latches with F0h in every plane
  struct Case {
    const char* name;
    uint8_t mode, set_reset, enable, rotate, bit_mask, value;
    uint8_t expect[4];
  };
  const Case cases[] = {
      {"bit mask keeps latched bits", 0x40, 0, 0, 0x00, 0x0F, 0x33, {0xF3, 0xF3, 0xF3, 0xF3}},
      {"set/reset per plane", 0x40, 0x05, 0x0F, 0x00, 0xFF, 0x33, {0xFF, 0x00, 0xFF, 0x00}},
      {"xor with latch", 0x40, 0, 0, 0x18, 0xFF, 0xFF, {0x0F, 0x0F, 0x0F, 0x0F}},
      {"write mode 1 copies latches", 0x41, 0, 0, 0x00, 0x00, 0x00, {0xF0, 0xF0, 0xF0, 0xF0}},
      {"write mode 2 colour per plane", 0x42, 0, 0, 0x00, 0xFF, 0x06, {0x00, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    Gc(kGcMode, c.mode);
    Gc(0x00, c.set_reset);
    Gc(0x01, c.enable);
    Gc(0x03, c.rotate);
    Gc(0x08, c.bit_mask);
    vga_.PlanarWrite(200, c.value);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga_.Plane(p)[200], c.expect[p]) << c.name << " plane " << p;
    }
  }
}

TEST_F(VgaGraphics, SixteenColourGraphicsTakesOneBitFromEachPlane) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  Crtc(kCrtcUnderlineLocation, 0x00);
  Crtc(kCrtcModeControl, 0xE3);
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  vga_.Out(kAttrIndexData, 0x01);  // graphics, 16 colours
  vga_.Out(kAttrIndexData, 0x25);  // palette register 5 -> DAC 2Ah
  vga_.Out(kAttrIndexData, 0x2A);
  const uint8_t planes[4] = {0x81, 0x80, 0x01, 0x40};  // dot 0: 3, dot 1: 8, dot 7: 5
  for (int p = 0; p < 4; ++p) {
    Seq(kSeqMapMask, static_cast<uint8_t>(1 << p));
    vga_.PlanarWrite(80 + 1, planes[p]);  // row 1, character clock 1
  }
  const Frame f = Render();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 200);
  EXPECT_EQ(f.At(8, 1), 3);
  EXPECT_EQ(f.At(9, 1), 8);
  EXPECT_EQ(f.At(15, 1), 0x2A);
  EXPECT_EQ(f.At(10, 1), 0);
  EXPECT_EQ(f.At(8, 0), 0);
}

}  // namespace
}  // namespace pc
