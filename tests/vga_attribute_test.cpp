// The emulated VGA's the attribute controller: its index/data flip-flop, the palette address source bit, written
// through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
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
TEST_F(VgaAttributeBlank, PaletteAddressSourceClearShowsTheOverscanColour) {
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
    EXPECT_EQ(f.pixels, shown.pixels) << "mode " << int{c.mode};
  }
}

}  // namespace
}  // namespace pc
