// The emulated VGA's the attribute controller: its index/data flip-flop, the palette address source bit, written
// through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "tests/support/run.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaAttribute = VgaTest;

TEST_F(VgaAttribute, AttributePortAlternatesIndexAndData) {
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);  // register 10h, display on
  vga_.Out(kAttrIndexData, 0x41);
  vga_.Out(kAttrIndexData, 0x31);  // an index again: register 11h
  vga_.Out(kAttrIndexData, 0x05);
  EXPECT_EQ(vga_.Attr(0x10), 0x41);
  EXPECT_EQ(vga_.Attr(0x11), 0x05);
  EXPECT_EQ(vga_.In(kAttrIndexData), 0x31);
  EXPECT_EQ(vga_.In(kAttrDataRead), 0x05);
}

TEST_F(VgaAttribute, ResetAttributeFlipFlopReturnsToIndexState) {
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x32);  // index 12h; the flip-flop now expects data
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x33);  // so this is an index, not data for 12h
  vga_.Out(kAttrIndexData, 0x07);
  EXPECT_EQ(vga_.Attr(0x12), 0x0F);  // as mode 3 left it
  EXPECT_EQ(vga_.Attr(0x13), 0x07);
}

TEST_F(VgaAttribute, ReadingTheAttributeDataPortDoesNotToggleTheFlipFlop) {
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  const uint8_t v = vga_.In(kAttrDataRead);
  vga_.Out(kAttrIndexData, static_cast<uint8_t>(v | 0x20));
  EXPECT_EQ(vga_.Attr(0x10), v | 0x20);
}

using VgaAttributeBlank = VgaMachineTest;

// With the palette address source bit clear the CPU owns the palette and the
// screen shows only the overscan colour, in graphics and text alike; setting
// the bit again brings the picture back.
TEST_F(VgaAttributeBlank, PaletteAddressSourceClearShowsTheOverscanColor) {
  struct Case {
    uint8_t mode;
    uint16_t seg;
    uint16_t fill;  // a byte of the picture: a pixel, or a space on blue
  };
  for (const Case& c : {Case{0x13, 0xA000, 0x0505}, Case{0x03, 0xB800, 0x1F20}}) {
    SetMode(c.mode);
    for (uint16_t a = 0; a < 4000; a += 2) {
      PokeW(c.seg, a, c.fill);
    }
    AttrOut(kAttrOverscan, 0x2C);
    const Frame shown = m_.Snapshot();
    EXPECT_NE(shown.At(0, 0), 0x2C) << "mode " << int{c.mode};
    In(kInputStatus1);
    Out(kAttrIndexData, 0x00);  // index 0, bit 5 clear: the palette is the CPU's
    Frame f = m_.Snapshot();
    EXPECT_EQ(f.width, shown.width);
    EXPECT_EQ(f.height, shown.height);
    EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0x2C), static_cast<long>(f.pixels.size()))
        << "mode " << int{c.mode};
    EXPECT_EQ(In(kAttrIndexData) & kAttrPaletteAddressSource, 0);
    Out(kAttrIndexData, 0x00);  // the data write for palette register 0
    Out(kAttrIndexData, kAttrPaletteAddressSource);
    f = m_.Snapshot();
    EXPECT_TRUE(testing_support::FramesMatch(f, shown, "mode-" + std::to_string(c.mode)));
  }
}

using VgaAttributePanning = VgaMachineTest;

// Pel panning (13h) moves every line left by a few pixels, the next bytes of
// memory coming in at the right; in 256 colours a pixel is two dots, so only
// the even values 0..6 move it, by 0..3 pixels. 13h is not latched: it shows
// in the frame being scanned.
TEST_F(VgaAttributePanning, PelPanningMovesModeXLinesLeft) {
  SetModeX();
  FillPlanes([](uint8_t p, uint32_t o) { return PlaneValue(p, o); });
  struct Case {
    uint8_t pan;
    int shift;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{4, 2}, Case{6, 3}, Case{7, 3}, Case{8, 0}}) {
    AttrOut(kAttrHorizontalPanning, c.pan);
    const Frame f = m_.Snapshot();
    for (int y : {0, 1, 99, 199}) {
      ASSERT_TRUE(LineShows(f, y, 80u * static_cast<uint32_t>(y), c.shift)) << "pan " << int{c.pan};
    }
  }
}

TEST_F(VgaAttributePanning, PelPanningMovesChainedMode13hByPixels) {
  SetMode(0x13);
  for (uint16_t a = 0; a < 64000; ++a) {
    Poke(0xA000, a, static_cast<uint8_t>(a * 7 + (a >> 8)));
  }
  AttrOut(kAttrHorizontalPanning, 0x04);
  const Frame f = m_.Snapshot();
  for (int y = 0; y < 200; y += 11) {
    for (int x = 0; x < 320; ++x) {
      const auto a = static_cast<uint16_t>(y * 320 + x + 2);
      ASSERT_EQ(f.At(x, y), static_cast<uint8_t>(a * 7 + (a >> 8))) << x << "," << y;
    }
  }
}

// With the pel panning compatibility bit (10h bit 5) set, the lines below the
// line compare split are not panned: a status bar stays put while the
// picture above it scrolls.
TEST_F(VgaAttributePanning, CompatibilityBitKeepsTheSplitScreenUnpanned) {
  SetModeX();
  FillPlanes([](uint8_t p, uint32_t o) { return PlaneValue(p, o); });
  OutIndexed(kCrtcIndex, kCrtcLineCompare, 199);  // split from frame line 100
  OutIndexed(kCrtcIndex, kCrtcMaxScanLine, 0x01);
  OutIndexed(kCrtcIndex, kCrtcOverflow,
             static_cast<uint8_t>(InIndexed(kCrtcIndex, kCrtcOverflow) & ~kCrtcLineCompareBit8));
  AttrOut(kAttrHorizontalPanning, 4);
  for (const bool compat : {true, false}) {
    In(kInputStatus1);
    Out(kAttrIndexData, kAttrModeControl | kAttrPaletteAddressSource);
    const uint8_t mode = In(kAttrDataRead);
    Out(kAttrIndexData, static_cast<uint8_t>(compat ? mode | kAttrPanCompat : mode & ~kAttrPanCompat));
    const Frame f = m_.Snapshot();
    EXPECT_TRUE(LineShows(f, 99, 99u * 80, 2)) << "compat " << compat;
    EXPECT_TRUE(LineShows(f, 100, 0, compat ? 0 : 2)) << "compat " << compat;
    EXPECT_TRUE(LineShows(f, 199, 99u * 80, compat ? 0 : 2)) << "compat " << compat;
  }
}

// 9-dot text: 8 is no shift and 0..7 move the picture 1..8 dots; 8-dot
// cells (sequencer 01h bit 0) pan 0..7 dots.
TEST_F(VgaAttributePanning, TextPansByDotsOfItsCells) {
  SetMode(0x03);
  for (uint16_t cell = 0; cell < 80 * 25; ++cell) {
    PokeW(0xB800, static_cast<uint16_t>(cell * 2), static_cast<uint16_t>(0x1700 | (cell & 0xFF)));
  }
  OutIndexed(kCrtcIndex, kCrtcCursorStart, 0x20);          // no cursor
  ASSERT_EQ(m_.vga().Attr(kAttrHorizontalPanning), 0x08);  // as the BIOS leaves mode 3
  const Frame still = m_.Snapshot();
  struct Case {
    uint8_t pan;
    int shift;
  };
  for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{7, 8}, Case{8, 0}}) {
    AttrOut(kAttrHorizontalPanning, c.pan);
    const Frame f = m_.Snapshot();
    for (int y = 0; y < 400; y += 5) {
      for (int x = 0; x + c.shift < 720; ++x) {
        ASSERT_EQ(f.At(x, y), still.At(x + c.shift, y)) << "pan " << int{c.pan} << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace pc
