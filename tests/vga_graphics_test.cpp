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
      {"rotate right by 3", 0x40, 0, 0, 0x03, 0xFF, 0x81, {0x30, 0x30, 0x30, 0x30}},
      {"and with latch", 0x40, 0, 0, 0x08, 0xFF, 0x3C, {0x30, 0x30, 0x30, 0x30}},
      {"or with latch", 0x40, 0, 0, 0x10, 0xFF, 0x0C, {0xFC, 0xFC, 0xFC, 0xFC}},
      {"set/reset enabled on planes 0 and 1 only", 0x40, 0x01, 0x03, 0x00, 0xFF, 0x55, {0xFF, 0x00, 0x55, 0x55}},
      {"write mode 2 through the bit mask", 0x42, 0, 0, 0x00, 0x0F, 0x05, {0xFF, 0xF0, 0xFF, 0xF0}},
      {"write mode 3: rotated data ands the bit mask, set/reset is the colour",
       0x43,
       0x09,
       0,
       0x00,
       0xF0,
       0x3C,
       {0xF0, 0xC0, 0xC0, 0xF0}},
      {"write mode 3 rotates before masking", 0x43, 0x0F, 0, 0x04, 0xFF, 0x03, {0xF0, 0xF0, 0xF0, 0xF0}},
  };
  for (const Case& c : cases) {
    Gc(kGcMode, c.mode);
    Gc(kGcSetReset, c.set_reset);
    Gc(kGcEnableSetReset, c.enable);
    Gc(kGcDataRotate, c.rotate);
    Gc(kGcBitMask, c.bit_mask);
    vga_.PlanarWrite(200, c.value);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga_.Plane(p)[200], c.expect[p]) << c.name << " plane " << p;
    }
  }
}

TEST_F(VgaGraphics, SixteenColorGraphicsTakesOneBitFromEachPlane) {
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

// Read mode 1: each bit of the byte read is set where the pixel's colour
// matches the colour compare register in the planes colour don't care selects.
TEST_F(VgaGraphics, ReadMode1ComparesColorsInTheCaredPlanes) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  const uint8_t planes[4] = {0xF0, 0xCC, 0xAA, 0x00};  // colours by bit 7..0: 7 3 5 1 6 2 4 0
  for (int p = 0; p < 4; ++p) {
    Seq(kSeqMapMask, static_cast<uint8_t>(1 << p));
    vga_.PlanarWrite(300, planes[p]);
  }
  struct Case {
    uint8_t compare, care, expect;
  };
  for (const Case& c : {Case{7, 0x0F, 0x80}, Case{0, 0x0F, 0x01}, Case{6, 0x0F, 0x08}, Case{3, 0x03, 0xC0},
                        Case{5, 0x04, 0xAA}, Case{9, 0x00, 0xFF}, Case{0x0F, 0x0F, 0x00}}) {
    Gc(kGcMode, 0x48);  // read mode 1, write mode 0
    Gc(kGcColorCompare, c.compare);
    Gc(kGcColorDontCare, c.care);
    EXPECT_EQ(vga_.PlanarRead(300), c.expect) << "compare " << int{c.compare} << " care " << int{c.care};
  }
}

using VgaGraphicsLatches = VgaMachineTest;

// The mode X screen-to-screen copy: a read loads all four latches, and a
// write in write mode 1 stores them, four pixels a byte, through the map mask.
TEST_F(VgaGraphicsLatches, WriteMode1CopiesFourPixelsAByte) {
  SetModeX();
  FillPlanes([](uint8_t p, uint32_t o) { return PlaneValue(p, o); });
  OutIndexed(kGcIndex, kGcMode, 0x41);
  for (uint16_t o = 0; o < 80; ++o) {
    Peek(0xA000, static_cast<uint16_t>(80 * 150 + o));       // line 150 into the latches
    Poke(0xA000, static_cast<uint16_t>(80 * 10 + o), 0x00);  // ...and out on line 10
  }
  OutIndexed(kSeqIndex, kSeqMapMask, 0x05);  // planes 0 and 2 only: pixels 0, 2 of each four
  Peek(0xA000, 80 * 150);
  Poke(0xA000, 80 * 11, 0x00);
  OutIndexed(kGcIndex, kGcMode, 0x40);
  const Frame f = m_.Snapshot();
  EXPECT_TRUE(LineShows(f, 10, 80 * 150));
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(f.At(x, 11), (x % 2 == 0) ? ModeXPixel(80 * 150, x, 0) : ModeXPixel(80 * 11, x, 0)) << x;
  }
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

using VgaGraphicsOddEven = VgaMachineTest;

// The CGA modes' odd/even addressing goes through the graphics controller
// like any other: an even byte at B800h is plane 0, an odd one plane 1, at
// the address with bit 0 clear, and the bit mask keeps the latches' bits.
TEST_F(VgaGraphicsOddEven, BitMaskAppliesToOddEvenWrites) {
  SetMode(0x04);
  Poke(0xB800, 0x0101, 0xA5);  // plane 1 at 100h
  Poke(0xB800, 0x0100, 0x11);  // plane 0 at 100h
  OutIndexed(kGcIndex, kGcBitMask, 0x0F);
  EXPECT_EQ(Peek(0xB800, 0x0101), 0xA5);  // loads the latches: A5h in plane 1
  Poke(0xB800, 0x0101, 0x3C);
  OutIndexed(kGcIndex, kGcBitMask, 0xFF);
  EXPECT_EQ(Peek(0xB800, 0x0101), 0xAC);  // 3Ch's low nibble, A5h's high one
  EXPECT_EQ(Peek(0xB800, 0x0100), 0x11);  // the even plane untouched
  EXPECT_EQ(m_.vga().Plane(1)[0x100], 0xAC);
  EXPECT_EQ(m_.vga().Plane(0)[0x100], 0x11);
  // Chain odd/even reads: the read map select's pair, address bit 0 the plane of it.
  OutIndexed(kGcIndex, kGcReadMapSelect, 0x00);
  EXPECT_EQ(Peek(0xB800, 0x0101), 0xAC);
}

// With odd/even off (mode 06h) the map mask alone picks the planes, at the
// address itself.
TEST_F(VgaGraphicsOddEven, SequentialAddressingReachesThePlaneAtTheAddress) {
  SetMode(0x06);
  Poke(0xB800, 0x0101, 0x81);
  EXPECT_EQ(m_.vga().Plane(0)[0x101], 0x81);
  EXPECT_EQ(m_.vga().Plane(1)[0x100], 0x00);
  EXPECT_EQ(Peek(0xB800, 0x0101), 0x81);
}

}  // namespace
}  // namespace pc
