// The emulated VGA on its own: a Vga on a local RAM vector, driven through its
// ports and BIOS entry points, its pictures decoded by Render.

#include "platform/vga/vga.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/tweakmode.h"
#include "platform/bios/font_data.h"
#include "platform/ports.h"

namespace pc {
namespace {

// Drives a Vga through its I/O ports and BIOS-like calls and checks what comes back, either from
// register reads or from frames that Render decodes. Graphics tests in chain-4 and text tests
// write straight into a local RAM vector, which the adapter shares as its memory window; planar
// tests go through PlanarWrite and the map mask instead. A test generally sets a mode first, since
// that loads registers, palette and fonts, and then changes registers one by one. Blinking depends
// on the refresh number given to Render, so tests choose it to put the cursor or the characters in
// a known phase.
constexpr uint32_t kWindow = 0xA0000;
constexpr uint32_t kColourText = 0xB8000;
constexpr uint32_t kMonoText = 0xB0000;

// Gives each test its own RAM and adapter, so nothing carries over between tests.
class VgaTest : public ::testing::Test {
 protected:
  VgaTest() : ram_(0x110000, 0), vga_(ram_.data()) {}

  void Seq(uint8_t index, uint8_t value) {
    vga_.Out(kSeqIndex, index);
    vga_.Out(kSeqData, value);
  }
  // Writes at the colour address, so it has no effect while misc output selects the monochrome
  // one, as in mode 7.
  void Crtc(uint8_t index, uint8_t value) {
    vga_.Out(kCrtcIndex, index);
    vga_.Out(kCrtcData, value);
  }
  void Gc(uint8_t index, uint8_t value) {
    vga_.Out(kGcIndex, index);
    vga_.Out(kGcData, value);
  }
  // The third data write moves the index on, so the adapter is left pointing at index + 1.
  void SetDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    vga_.Out(kDacWriteIndex, index);
    vga_.Out(kDacData, r);
    vga_.Out(kDacData, g);
    vga_.Out(kDacData, b);
  }
  // Refresh 0 is the phase in which the cursor and blinking characters are visible; 8 turns the
  // cursor off and leaves the characters.
  Frame Render(uint64_t refresh = 0) {
    Frame f;
    vga_.Render(f, refresh);
    return f;
  }

  // Must stay declared before vga_, which takes its data pointer during construction, and must not
  // be resized while the adapter uses it.
  std::vector<uint8_t> ram_;
  Vga vga_;
};

// ---------------------------------------------------------------------------
// DAC

TEST_F(VgaTest, DacIndexAdvancesOnlyAfterBlue) {
  vga_.Out(kDacWriteIndex, 10);
  vga_.Out(kDacData, 1);
  vga_.Out(kDacData, 2);
  // Two of three components are in, so the index still names the entry being written.
  EXPECT_EQ(vga_.DacWriteIndex(), 10);
  EXPECT_EQ(vga_.In(kDacWriteIndex), 10);
  vga_.Out(kDacData, 3);
  EXPECT_EQ(vga_.In(kDacWriteIndex), 11);
  vga_.Out(kDacData, 4);
  vga_.Out(kDacData, 5);
  vga_.Out(kDacData, 6);
  EXPECT_EQ(vga_.Dac(10), (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga_.Dac(11), (Rgb6{4, 5, 6}));
}

TEST_F(VgaTest, DacWriteIndexWrapsFrom255To0) {
  SetDac(255, 1, 2, 3);
  // The index is 8 bits wide: after entry 255 it continues at 0, and the next three writes land
  // there.
  EXPECT_EQ(vga_.In(kDacWriteIndex), 0);
  vga_.Out(kDacData, 7);
  vga_.Out(kDacData, 8);
  vga_.Out(kDacData, 9);
  EXPECT_EQ(vga_.Dac(0), (Rgb6{7, 8, 9}));
}

TEST_F(VgaTest, DacKeepsSixBitsOfEachComponent) {
  // Components are cut to six bits, not scaled: 7Fh and FFh become 3Fh, and 40h becomes 0.
  SetDac(5, 0x7F, 0xFF, 0x40);
  EXPECT_EQ(vga_.Dac(5), (Rgb6{0x3F, 0x3F, 0x00}));
  vga_.Out(kDacReadIndex, 5);
  EXPECT_EQ(vga_.In(kDacData), 0x3F);
}

TEST_F(VgaTest, DacReadIndexCyclesThroughComponentsAndAdvances) {
  SetDac(20, 10, 11, 12);
  // This leaves the write index at 22, which the last check relies on.
  SetDac(21, 13, 14, 15);
  vga_.Out(kDacReadIndex, 20);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; ++i) {
    read.push_back(vga_.In(kDacData));
  }
  EXPECT_EQ(read, (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  // Reading does not disturb the write index.
  EXPECT_EQ(vga_.In(kDacWriteIndex), 22);
}

TEST_F(VgaTest, DacStateTellsWhichIndexWasSetLast) {
  vga_.Out(kDacReadIndex, 3);
  // Read back, the read index port gives a state rather than an index: 3 after a read index was
  // set, 0 after a write index.
  EXPECT_EQ(vga_.In(kDacReadIndex), 3);
  vga_.Out(kDacWriteIndex, 3);
  EXPECT_EQ(vga_.In(kDacReadIndex), 0);
}

TEST_F(VgaTest, WriteIndexRestartsAtRedAfterAPartialEntry) {
  vga_.Out(kDacWriteIndex, 40);
  vga_.Out(kDacData, 9);  // red only, then a new index
  // Setting an index drops the half-written entry's position, so the next value is red again
  // rather than green.
  vga_.Out(kDacWriteIndex, 41);
  vga_.Out(kDacData, 1);
  vga_.Out(kDacData, 2);
  vga_.Out(kDacData, 3);
  EXPECT_EQ(vga_.Dac(41), (Rgb6{1, 2, 3}));
}

TEST_F(VgaTest, PixelMaskIsAndedAtScanOutAndResetByModeSet) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow + 0] = 0xAB;
  vga_.Out(kDacMask, 0x0F);
  EXPECT_EQ(vga_.In(kDacMask), 0x0F);
  // The mask applies on the way out only: ABh and 0Fh give 0Bh while memory keeps ABh.
  EXPECT_EQ(Render().At(0, 0), 0x0B);
  // Memory is kept by this mode set, so the old byte can show that only the mask was reset.
  ASSERT_TRUE(vga_.SetMode(0x13, true));
  EXPECT_EQ(vga_.PixelMask(), 0xFF);
  EXPECT_EQ(Render().At(0, 0), 0xAB);
}

// ---------------------------------------------------------------------------
// Attribute controller

TEST_F(VgaTest, AttributePortAlternatesIndexAndData) {
  // Puts the port in a known state, since one address takes index and data in turn and a wrong
  // start would swap them.
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);  // register 10h, display on
  vga_.Out(kAttrIndexData, 0x41);
  vga_.Out(kAttrIndexData, 0x31);  // an index again: register 11h
  vga_.Out(kAttrIndexData, 0x05);
  EXPECT_EQ(vga_.Attr(0x10), 0x41);
  EXPECT_EQ(vga_.Attr(0x11), 0x05);
  // Reading the index port returns the index with the display-on bit, 20h, still in it.
  EXPECT_EQ(vga_.In(kAttrIndexData), 0x31);
  EXPECT_EQ(vga_.In(kAttrDataRead), 0x05);
}

TEST_F(VgaTest, ResetAttributeFlipFlopReturnsToIndexState) {
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x32);  // index 12h; the flip-flop now expects data
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x33);  // so this is an index, not data for 12h
  vga_.Out(kAttrIndexData, 0x07);
  EXPECT_EQ(vga_.Attr(0x12), 0x0F);  // as mode 3 left it
  EXPECT_EQ(vga_.Attr(0x13), 0x07);
}

TEST_F(VgaTest, ReadingTheAttributeDataPortDoesNotToggleTheFlipFlop) {
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  // If this read toggled the flip-flop, the next write would be taken as an index and register 10h
  // would keep its old value.
  const uint8_t v = vga_.In(kAttrDataRead);
  vga_.Out(kAttrIndexData, static_cast<uint8_t>(v | 0x20));
  EXPECT_EQ(vga_.Attr(0x10), v | 0x20);
}

// ---------------------------------------------------------------------------
// CRT controller

TEST_F(VgaTest, CrtcProtectBitLocksRegisters0To7ExceptLineCompareBit8) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  ASSERT_NE(vga_.Crtc(kCrtcVerticalRetraceEnd) & 0x80, 0);  // the BIOS leaves them locked
  Crtc(kCrtcHorizontalTotal, 0x12);
  Crtc(kCrtcVerticalTotal, 0x34);
  Crtc(kCrtcOverflow, 0x00);
  Crtc(kCrtcMaxScanLine, 0x47);  // above 07h: not protected
  // The mode's own values are still there, so the writes were dropped.
  EXPECT_EQ(vga_.Crtc(kCrtcHorizontalTotal), 0x5F);
  EXPECT_EQ(vga_.Crtc(kCrtcVerticalTotal), 0xBF);
  EXPECT_EQ(vga_.Crtc(kCrtcOverflow), 0x0F);  // 1Fh with only bit 4 cleared
  EXPECT_EQ(vga_.Crtc(kCrtcMaxScanLine), 0x47);
  // 0Eh has bit 7 clear, which lifts the lock. Register 11h is above the locked range, so it can
  // always be written.
  Crtc(kCrtcVerticalRetraceEnd, 0x0E);
  Crtc(kCrtcHorizontalTotal, 0x12);
  EXPECT_EQ(vga_.Crtc(kCrtcHorizontalTotal), 0x12);
}

TEST_F(VgaTest, CrtcAnswersOnlyAtTheAddressMiscOutputSelects) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Crtc(kCrtcOffset, 0x30);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x30);
  // Mode 3 selects the colour address, so a write at the monochrome one must change nothing.
  vga_.Out(kCrtcIndexMono, kCrtcOffset);
  vga_.Out(kCrtcDataMono, 0x11);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x30);
  ASSERT_TRUE(vga_.SetMode(0x07, false));
  // The helper uses the colour address, which mode 7 does not answer at: the offset stays at the
  // 28h the mode set loaded.
  Crtc(kCrtcOffset, 0x30);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x28);
  vga_.Out(kCrtcIndexMono, kCrtcOffset);
  vga_.Out(kCrtcDataMono, 0x11);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x11);
  EXPECT_EQ(vga_.In(kCrtcDataMono), 0x11);
}

// ---------------------------------------------------------------------------
// Mode 13h

TEST_F(VgaTest, Mode13hRefreshesAt70086HzWithRetraceOnLines412And413) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  const Vga::Timing t = vga_.GetTiming();
  EXPECT_DOUBLE_EQ(t.dot_clock_hz, 25'175'000.0);
  EXPECT_EQ(t.dots_per_line, 800);
  EXPECT_EQ(t.lines, 449);
  EXPECT_EQ(t.display_lines, 400);
  EXPECT_EQ(t.retrace_start, 412);
  EXPECT_EQ(t.retrace_end, 414);
  // 25,175,000 / (800 * 449) is about 70.086.
  EXPECT_NEAR(t.RefreshHz(), 70.086, 0.0005);
}

TEST_F(VgaTest, TextMode3RefreshesAt70087HzFrom28MHzAnd9DotCharacters) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  const Vga::Timing t = vga_.GetTiming();
  EXPECT_DOUBLE_EQ(t.dot_clock_hz, 28'322'000.0);
  EXPECT_EQ(t.dots_per_line, 900);
  EXPECT_EQ(t.lines, 449);
  EXPECT_NEAR(t.RefreshHz(), 28'322'000.0 / (900.0 * 449.0), 1e-9);
  ASSERT_TRUE(vga_.SetMode(0x01, false));  // half the clock, half the characters
  EXPECT_DOUBLE_EQ(vga_.GetTiming().dot_clock_hz, 14'161'000.0);
  EXPECT_EQ(vga_.GetTiming().dots_per_line, 450);
}

TEST_F(VgaTest, RetraceEndIsTheNextLineWhoseLowBitsMatch) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  // Only four bits of the end line are stored. The start, 412, is 19Ch, so a C matches again 16
  // lines later and a D on the very next line.
  Crtc(kCrtcVerticalRetraceEnd, 0x0C);  // low bits C equal the start's: a full 16 lines
  EXPECT_EQ(vga_.GetTiming().retrace_end, 412 + 16);
  Crtc(kCrtcVerticalRetraceEnd, 0x0D);
  EXPECT_EQ(vga_.GetTiming().retrace_end, 413);
}

TEST_F(VgaTest, Mode13hShowsTheWindowBytesAt320x200) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The sum wraps at 256, and its differing factors for x and y make a swapped or shifted row
      // visible.
      ram_[kWindow + static_cast<uint32_t>(y * 320 + x)] = static_cast<uint8_t>(x * 3 + y * 7);
    }
  }
  const Frame f = Render();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(f.At(x, y), static_cast<uint8_t>(x * 3 + y * 7)) << x << "," << y;
    }
  }
  EXPECT_EQ(f.palette, vga_.DacPalette());
}

TEST_F(VgaTest, Mode13hStartAddressScrollsByFourPixelsPerStep) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  for (uint32_t a = 0; a < 0x10000; ++a) {
    ram_[kWindow + a] = static_cast<uint8_t>(a ^ (a >> 8));
  }
  Crtc(kCrtcStartAddressHigh, 0x3F);  // near the top: rows wrap at 64 KiB
  Crtc(kCrtcStartAddressLow, 0x10);
  const Frame f = Render();
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 320; x += 3) {
      // Chain-4 shows four bytes per address step, so the picture begins at FC40h. The window ends
      // 960 bytes later, and row 3 starts again at offset 0.
      const uint32_t a = (0x3F10u * 4 + static_cast<uint32_t>(y * 320 + x)) & 0xFFFF;
      ASSERT_EQ(f.At(x, y), static_cast<uint8_t>(a ^ (a >> 8))) << x << "," << y;
    }
  }
}

TEST_F(VgaTest, Mode13hLoadsTheDefaultPaletteAndClearsTheWindow) {
  // Dirt placed before the mode set, one byte of it the last in the window, to show that the full
  // 64 KiB is cleared.
  ram_[kWindow + 1234] = 9;
  ram_[kWindow + 0xFFFF] = 9;
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  EXPECT_EQ(ram_[kWindow + 1234], 0);
  EXPECT_EQ(ram_[kWindow + 0xFFFF], 0);
  struct Sample {
    int index;
    Rgb6 rgb;
  };
  const Sample samples[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},    {6, {42, 21, 0}},   {7, {42, 42, 42}},  {8, {21, 21, 21}},
      {15, {63, 63, 63}},  {16, {0, 0, 0}},    {23, {24, 24, 24}}, {31, {63, 63, 63}}, {32, {0, 0, 63}},
      {36, {63, 0, 63}},   {40, {63, 0, 0}},   {44, {63, 63, 0}},  {48, {0, 63, 0}},   {52, {0, 63, 63}},
      {55, {0, 16, 63}},   {56, {31, 31, 63}}, {80, {45, 45, 63}}, {104, {0, 0, 28}},  {176, {0, 0, 16}},
      {247, {11, 12, 16}}, {248, {0, 0, 0}},   {255, {0, 0, 0}},
  };
  for (const Sample& s : samples) {
    EXPECT_EQ(vga_.Dac(static_cast<uint8_t>(s.index)), s.rgb) << "entry " << s.index;
  }
  for (int i = 248; i < 256; ++i) {
    EXPECT_EQ(vga_.Dac(static_cast<uint8_t>(i)), (Rgb6{0, 0, 0})) << i;
  }
}

TEST_F(VgaTest, KeepMemoryModeSetLeavesTheWindowAlone) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow + 77] = 5;
  ASSERT_TRUE(vga_.SetMode(0x13, true));
  EXPECT_EQ(ram_[kWindow + 77], 5);
}

TEST_F(VgaTest, UnknownModeIsRefusedAndChangesNothing) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow] = 3;
  SetDac(7, 1, 2, 3);
  for (uint8_t mode : {0x04, 0x0D, 0x12, 0x14, 0x6A, 0xFF}) {
    EXPECT_FALSE(vga_.SetMode(mode, false)) << int{mode};
  }
  EXPECT_EQ(vga_.Misc(), 0x63);
  EXPECT_EQ(vga_.Seq(kSeqMemoryMode), 0x0E);
  EXPECT_EQ(vga_.Crtc(kCrtcUnderlineLocation), 0x40);
  EXPECT_EQ(vga_.Attr(kAttrModeControl), 0x41);
  EXPECT_EQ(vga_.Dac(7), (Rgb6{1, 2, 3}));
  EXPECT_EQ(ram_[kWindow], 3);
}

// ---------------------------------------------------------------------------
// Chain-4 and the planes

TEST_F(VgaTest, Chain4OffMovesTheWindowIntoThePlanesAndBack) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  std::vector<bool> changes;
  vga_.OnPlanarChange([&](bool planar) { changes.push_back(planar); });
  for (uint32_t a = 0; a < 0x10000; ++a) {
    ram_[kWindow + a] = static_cast<uint8_t>(a * 5 + (a >> 8));
  }
  EXPECT_FALSE(vga_.Planar());
  Seq(kSeqMemoryMode, 0x06);
  EXPECT_TRUE(vga_.Planar());
  // An odd stride reaches all four planes. Window byte 97, for example, belongs to plane 1 at
  // offset 96.
  for (uint32_t a = 0; a < 0x10000; a += 97) {
    ASSERT_EQ(vga_.Plane(static_cast<int>(a & 3))[a & ~3u], static_cast<uint8_t>(a * 5 + (a >> 8))) << a;
  }
  // Bytes that chain-4 cannot reach: offsets that are not multiples of 4.
  Seq(kSeqMapMask, 0x0F);
  // Offset 1001h survives the return to chain-4 and is checked after chain-4 is switched off
  // again.
  vga_.PlanarWrite(0x1001, 0xC3);
  std::fill(ram_.begin() + kWindow, ram_.begin() + kWindow + 0x10000, uint8_t{0xEE});  // plain RAM now
  Seq(kSeqMemoryMode, 0x0E);
  EXPECT_FALSE(vga_.Planar());
  // The original bytes are back instead of EEh, so switching chain-4 on copies the planes over
  // whatever RAM held.
  for (uint32_t a = 0; a < 0x10000; a += 89) {
    ASSERT_EQ(ram_[kWindow + a], static_cast<uint8_t>(a * 5 + (a >> 8))) << a;
  }
  Seq(kSeqMemoryMode, 0x06);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga_.Plane(p)[0x1001], 0xC3) << p;
  }
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(VgaTest, ModeSetReportsThePlanarRoutingOnceWithNoPassingStates) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  std::vector<bool> changes;
  vga_.OnPlanarChange([&](bool planar) { changes.push_back(planar); });
  ASSERT_TRUE(vga_.SetMode(0x03, false));  // chained graphics to odd/even text: neither is planar
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  // Both modes route the window to RAM, so the callback must not see the states passed through
  // while registers load.
  EXPECT_TRUE(changes.empty());
  Seq(kSeqMemoryMode, 0x06);
  ASSERT_TRUE(vga_.SetMode(0x03, false));  // planar to text: one change
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(vga_.Planar());
}

TEST_F(VgaTest, SixteenColourGraphicsTakesOneBitFromEachPlane) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  Crtc(kCrtcUnderlineLocation, 0x00);
  // Byte addressing with the row scan kept out of the address, so each plane byte covers eight
  // neighbouring dots.
  Crtc(kCrtcModeControl, 0xE3);
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  vga_.Out(kAttrIndexData, 0x01);  // graphics, 16 colours
  vga_.Out(kAttrIndexData, 0x25);  // palette register 5 -> DAC 2Ah
  vga_.Out(kAttrIndexData, 0x2A);
  // Each dot takes one bit per plane, plane 0 lowest. Bit 7 is set in planes 0 and 1, giving 3;
  // bit 6 in plane 3 only, giving 8; bit 0 in planes 0 and 2, giving 5.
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
  // Colour 5 goes through the palette register changed above.
  EXPECT_EQ(f.At(15, 1), 0x2A);
  EXPECT_EQ(f.At(10, 1), 0);
  EXPECT_EQ(f.At(8, 0), 0);
}

TEST_F(VgaTest, MapMaskSelectsThePlanesAWriteReaches) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  for (uint8_t mask = 0; mask < 16; ++mask) {
    Seq(kSeqMapMask, 0x0F);
    // Zeroes all planes first, so a plane that the mask leaves out shows 0 rather than the
    // previous round's value.
    vga_.PlanarWrite(100, 0x00);
    Seq(kSeqMapMask, mask);
    vga_.PlanarWrite(100, 0x5A);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga_.Plane(p)[100], ((mask >> p) & 1) ? 0x5A : 0x00) << "mask " << int{mask} << " plane " << p;
    }
  }
}

TEST_F(VgaTest, ReadMapSelectNamesThePlaneAReadComesFrom) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  for (int p = 0; p < 4; ++p) {
    Seq(kSeqMapMask, static_cast<uint8_t>(1 << p));
    // FFFFh is the last plane offset, so this also covers the top of the range.
    vga_.PlanarWrite(0xFFFF, static_cast<uint8_t>(0x10 + p));
  }
  for (int p = 0; p < 4; ++p) {
    Gc(kGcReadMapSelect, static_cast<uint8_t>(p));
    EXPECT_EQ(vga_.PlanarRead(0xFFFF), 0x10 + p);
  }
}

TEST_F(VgaTest, WriteModesCombineWithTheLatches) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  Seq(kSeqMapMask, 0x0F);
  vga_.PlanarWrite(8, 0xF0);
  // The read is made for its side effect. The latches keep F0h for every case below, because none
  // of them reads again.
  vga_.PlanarRead(8);  // load the latches with F0h in every plane
  struct Case {
    const char* name;
    uint8_t mode, set_reset, enable, rotate, bit_mask, value;
    uint8_t expect[4];
  };
  // Worked through with latches F0h: bit mask 0Fh takes 3 from the data and F from the latch,
  // giving F3h; set/reset 05h fills planes 0 and 2; FFh xor F0h gives 0Fh; mode 1 ignores even a
  // zero bit mask; mode 2 spreads value 6 over planes 1 and 2.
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
    // Written away from offset 8, so the byte behind the latches stays as it was.
    vga_.PlanarWrite(200, c.value);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga_.Plane(p)[200], c.expect[p]) << c.name << " plane " << p;
    }
  }
}

// The sixteen tweaked layouts as the tweaked-mode unit holds them: misc output
// (0: not written), the CRTC words (index low, value high), and what the
// picture must measure.
using TweakRecord = tweakmode::TweakModeRecord;
const std::array<TweakRecord, tweakmode::kTweakModeCount>& TweakRecords() { return tweakmode::TweakModeTable; }

// Program the adapter the way the tweaked-mode unit does: mode 13h, chain-4
// off for the planar layouts, misc output, unlock, the CRTC words, offset.
void ApplyTweak(Vga& vga, const TweakRecord& rec, bool chained, int logical_width) {
  ASSERT_TRUE(vga.SetMode(0x13, false));
  if (!chained) {
    vga.Out(kSeqIndex, kSeqMemoryMode);
    vga.Out(kSeqData, 0x06);
  }
  if ((rec.misc & 0xFF) != 0) {
    vga.Out(kMiscOutputWrite, static_cast<uint8_t>(rec.misc));
  }
  // The lock in 11h bit 7 has to go before the table is written, or its entries for registers 0 to
  // 7 would be dropped.
  vga.Out(kCrtcIndex, kCrtcVerticalRetraceEnd);
  const uint8_t protect = vga.In(kCrtcData);
  vga.Out(kCrtcData, protect & 0x7F);
  for (size_t i = 0; i < rec.n; ++i) {
    // A word of 4109h, for example, would write 41h to register 09h.
    vga.Out(kCrtcIndex, static_cast<uint8_t>(rec.crtc[i]));
    vga.Out(kCrtcData, static_cast<uint8_t>(rec.crtc[i] >> 8));
  }
  vga.Out(kSeqIndex, kSeqMapMask);
  vga.Out(kSeqData, 0x0F);
  vga.Out(kCrtcIndex, kCrtcOffset);
  // Written after the table, so it overrides any offset there. One unit is two addresses of four
  // pixels, so 320 pixels need 40.
  vga.Out(kCrtcData, static_cast<uint8_t>(logical_width / 8));
}

// The x >> 5 term keeps far columns apart: 7x alone repeats every 256 pixels, but with it x and x
// + 256 differ by 8.
uint8_t PatternAt(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13 + (x >> 5)); }

TEST_F(VgaTest, EveryUnchainedTweakedLayoutShowsEachPixelWhereTheLayoutPutsIt) {
  const auto& records = TweakRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    const TweakRecord& rec = records[i];
    ApplyTweak(vga_, rec, false, rec.width);
    ASSERT_TRUE(vga_.Planar()) << "record " << i;
    // Bytes per row in one plane, as each plane holds every fourth pixel.
    const int plane_width = rec.width / 4;
    for (int y = 0; y < rec.height; ++y) {
      for (int x = 0; x < rec.width; ++x) {
        // Pixel x lives in plane x % 4, so the mask changes with every pixel written.
        Seq(kSeqMapMask, static_cast<uint8_t>(1 << (x % 4)));
        vga_.PlanarWrite(static_cast<uint16_t>(y * plane_width + x / 4), PatternAt(x, y));
      }
    }
    if (i == 15) {
      // Record 15 keeps doubleword addressing even unchained: each character
      // clock steps four plane bytes, so the picture samples every fourth one.
      const Frame f = Render();
      ASSERT_EQ(f.width, 256);
      ASSERT_EQ(f.height, 256);
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          const int a = y * 64 * 4 + (x / 4) * 4;  // plane offset
          // Turns the plane offset sampled back into the pixel that was written there. Frame row 1
          // starts at offset 256, which with 64 bytes per row is pattern row 4.
          const int px = (a % plane_width) * 4 + x % 4, py = a / plane_width;
          // Rows past the layout's height were never written and show the zeros left by the mode
          // set.
          ASSERT_EQ(f.At(x, y), py < rec.height ? PatternAt(px, py) : 0) << x << "," << y;
        }
      }
      continue;
    }
    const Frame f = Render();
    ASSERT_EQ(f.width, rec.width) << "record " << i;
    ASSERT_EQ(f.height, rec.height) << "record " << i;
    for (int y = 0; y < rec.height; ++y) {
      for (int x = 0; x < rec.width; ++x) {
        ASSERT_EQ(f.At(x, y), PatternAt(x, y)) << "record " << i << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(VgaTest, UnchainedLayoutHonoursALogicalWidthWiderThanTheScreen) {
  const TweakRecord& rec = TweakRecords()[0];
  // The 640 here only sets the offset register; the picture stays 320 wide and shows part of each
  // row.
  ApplyTweak(vga_, rec, false, 640);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      Seq(kSeqMapMask, static_cast<uint8_t>(1 << (x % 4)));
      vga_.PlanarWrite(static_cast<uint16_t>(y * 160 + x / 4), PatternAt(x, y));
    }
  }
  // Start address 2 = 8 pixels to the right.
  Crtc(kCrtcStartAddressLow, 2);
  const Frame f = Render();
  ASSERT_EQ(f.width, 320);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(f.At(x, y), PatternAt(x + 8, y)) << x << "," << y;
    }
  }
}

TEST_F(VgaTest, Chained256x256LayoutShowsTheWholeWindowAsSquareLines) {
  // Chain-4 stays on, so the 256 * 256 pixels fill the 64 KiB window exactly and can be written as
  // plain RAM.
  ApplyTweak(vga_, TweakRecords()[15], true, 256);
  EXPECT_FALSE(vga_.Planar());
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      ram_[kWindow + static_cast<uint32_t>(y * 256 + x)] = PatternAt(x, y);
    }
  }
  const Frame f = Render();
  ASSERT_EQ(f.width, 256);
  ASSERT_EQ(f.height, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      ASSERT_EQ(f.At(x, y), PatternAt(x, y)) << x << "," << y;
    }
  }
}

TEST_F(VgaTest, Record15RefreshRateFollowsItsRegisters) {
  ApplyTweak(vga_, TweakRecords()[15], true, 256);
  // Misc E3h: 25.175 MHz; 8-dot characters; horizontal total 5Fh + 5;
  // vertical total 23h with 07h = B2h giving bit 9 (bit 5) and not bit 8.
  const double dots = (0x5F + 5) * 8.0;
  const double lines = (0x23 + 0x200) + 2.0;
  const Vga::Timing t = vga_.GetTiming();
  EXPECT_EQ(t.dots_per_line, 800);
  EXPECT_EQ(t.lines, 549);
  EXPECT_EQ(t.display_lines, 0xFF + 0x100 + 1);
  EXPECT_EQ(t.retrace_start, 0x0A + 0x200);  // 07h bit 7 is bit 9
  // The start is 20Ah, and the end is the first later line whose low four bits match register 11h.
  EXPECT_EQ(t.retrace_end, 0x20C);
  EXPECT_NEAR(t.RefreshHz(), 25'175'000.0 / (dots * lines), 1e-9);
}

// ---------------------------------------------------------------------------
// Text modes

// The DAC index a text attribute nibble shows as after a BIOS text mode set.
uint8_t TextDac(int nibble) {
  // Not the identity: nibble 6 goes to 14h and nibbles 8-15 to 38h-3Fh, so a frame holds these DAC
  // indices rather than attribute colours.
  static const uint8_t kPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  return kPalette[nibble & 15];
}

// A cell is two bytes, character then attribute. With 80 columns, row 2 column 5 is cell 165 and
// starts at byte 330.
void PutCell(std::vector<uint8_t>& ram, uint32_t base, int cols, int row, int col, uint8_t ch, uint8_t attr) {
  const uint32_t at = base + static_cast<uint32_t>((row * cols + col) * 2);
  ram[at] = ch;
  ram[at + 1] = attr;
}

// Check one cell against the glyph, colours, and what the ninth column shows.
void ExpectCell(const Frame& f, int col, int row, int cell_w, int cell_h, const uint8_t* glyph, uint8_t fg, uint8_t bg,
                bool ninth_repeats) {
  for (int line = 0; line < cell_h; ++line) {
    for (int x = 0; x < cell_w; ++x) {
      bool on = false;
      if (x < 8) {
        // Shifting left by x brings the dot's bit to the top, so bit 7 is the leftmost dot.
        on = ((glyph[line] << x) & 0x80) != 0;
      } else {
        on = ninth_repeats && (glyph[line] & 1) != 0;
      }
      ASSERT_EQ(f.At(col * cell_w + x, row * cell_h + line), on ? fg : bg)
          << "cell " << col << "," << row << " line " << line << " x " << x;
    }
  }
}

TEST_F(VgaTest, TextMode3RendersGlyphsInTheAttributeColours) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  // A mode set fills text memory with blanks in attribute 07h, not with zeros; the check at 7FFFh
  // covers the end of the window.
  EXPECT_EQ(ram_[kColourText], 0x20);
  EXPECT_EQ(ram_[kColourText + 1], 0x07);
  EXPECT_EQ(ram_[kColourText + 0x7FFF], 0x07);
  PutCell(ram_, kColourText, 80, 2, 5, 'A', 0x1E);
  PutCell(ram_, kColourText, 80, 24, 79, 0xC4, 0x4F);  // line-drawing: ninth column repeats the eighth
  PutCell(ram_, kColourText, 80, 0, 0, 0xB3, 0x07);    // not in C0h..DFh: ninth column is background
  const Frame f = Render(8);                           // the cursor at cell 0 in its dark phase
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  EXPECT_EQ(f.palette[0x3E], (Rgb6{63, 63, 21}));  // yellow
  ExpectCell(f, 5, 2, 9, 16, kFont8x16 + 'A' * 16, TextDac(0xE), TextDac(1), false);
  ExpectCell(f, 79, 24, 9, 16, kFont8x16 + 0xC4 * 16, TextDac(0xF), TextDac(4), true);
  ExpectCell(f, 0, 0, 9, 16, kFont8x16 + 0xB3 * 16, TextDac(7), TextDac(0), false);
  // An untouched neighbour still shows a blank, so the cell written before it did not spill over.
  ExpectCell(f, 6, 2, 9, 16, kFont8x16 + ' ' * 16, TextDac(7), TextDac(0), false);
}

TEST_F(VgaTest, BlinkBitHidesTheForegroundEvery16RefreshesAndLimitsTheBackground) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Crtc(kCrtcCursorStart, 0x20);                     // cursor off, so only the blink attribute matters
  PutCell(ram_, kColourText, 80, 1, 1, 'B', 0xCE);  // blinking yellow on red (bg 12 -> 4)
  const uint8_t* glyph = kFont8x16 + 'B' * 16;
  ExpectCell(Render(0), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  ExpectCell(Render(15), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  // While hidden, the glyph is drawn in the background colour, so the whole cell is one colour.
  ExpectCell(Render(16), 1, 1, 9, 16, glyph, TextDac(4), TextDac(4), false);
  ExpectCell(Render(32), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  // Blink off: bit 7 is background intensity.
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  // 04h keeps text mode and line graphics and clears bit 3, the blink enable.
  vga_.Out(kAttrIndexData, 0x04);
  // The same refresh that hid the character now shows it, and the background is the full nibble,
  // 12.
  ExpectCell(Render(16), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(0xC), false);
}

TEST_F(VgaTest, CursorShowsOnItsScanLinesAndBlinksEvery8Refreshes) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  PutCell(ram_, kColourText, 80, 3, 10, 'c', 0x12);
  vga_.SetCursorLocation(3 * 80 + 10);
  EXPECT_EQ((vga_.Crtc(kCrtcCursorLocationHigh) << 8) | vga_.Crtc(kCrtcCursorLocationLow), 250);
  const uint8_t* glyph = kFont8x16 + 'c' * 16;
  // Every dot of lines [first, last] in the foreground, the glyph elsewhere.
  auto expect_cursor = [&](const Frame& f, int first, int last) {
    for (int line = 0; line < 16; ++line) {
      // Only the first eight dots are compared, so the ninth column plays no part here.
      for (int x = 0; x < 8; ++x) {
        const bool on = (line >= first && line <= last) || ((glyph[line] << x) & 0x80) != 0;
        ASSERT_EQ(f.At(10 * 9 + x, 3 * 16 + line), on ? TextDac(2) : TextDac(1))
            << "line " << line << " x " << x << " refresh " << f.refresh;
      }
    }
  };
  expect_cursor(Render(0), 0x0D, 0x0E);  // mode 3's cursor: lines 0Dh..0Eh
  expect_cursor(Render(7), 0x0D, 0x0E);
  // A range from 1 to 0 is empty, which is how these calls ask for the bare glyph.
  expect_cursor(Render(8), 1, 0);  // dark phase
  expect_cursor(Render(16), 0x0D, 0x0E);
  vga_.SetCursorShape(0x20, 0x0E);  // bit 5: no cursor
  expect_cursor(Render(0), 1, 0);
  vga_.SetCursorShape(0x00, 0x0F);  // a full block
  expect_cursor(Render(0), 0, 15);
  vga_.SetCursorShape(0x05, 0x03);  // start below end: nothing
  expect_cursor(Render(0), 1, 0);
}

TEST_F(VgaTest, EightByEightFontGives50RowsOnThe400LineScreen) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  vga_.LoadFont8x8();
  // Rows of 8 scan lines instead of 16 fit 50 times into the unchanged 400 lines.
  EXPECT_EQ(vga_.Crtc(kCrtcMaxScanLine) & 0x1F, 7);
  EXPECT_EQ(vga_.Crtc(kCrtcCursorStart) & 0x1F, 6);
  EXPECT_EQ(vga_.Crtc(kCrtcCursorEnd) & 0x1F, 7);
  EXPECT_EQ(vga_.GetTiming().display_lines, 400);
  PutCell(ram_, kColourText, 80, 49, 3, 'Z', 0x0A);
  Crtc(kCrtcCursorStart, 0x20);
  const Frame f = Render();
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  ExpectCell(f, 3, 49, 9, 8, kRomFont8x8 + 'Z' * 8, TextDac(0xA), TextDac(0), false);
}

TEST_F(VgaTest, FortyColumnModeIs360DotsWide) {
  ASSERT_TRUE(vga_.SetMode(0x01, false));
  PutCell(ram_, kColourText, 40, 24, 39, 'Q', 0x71);
  const Frame f = Render(8);  // cursor (at 0,0) in its off phase
  ASSERT_EQ(f.width, 360);
  ASSERT_EQ(f.height, 400);
  // 71h is blue on light grey: foreground nibble 1, background 7.
  ExpectCell(f, 39, 24, 9, 16, kFont8x16 + 'Q' * 16, TextDac(1), TextDac(7), false);
}

TEST_F(VgaTest, MonoMode7ReadsB0000AndUnderlinesAttribute01) {
  ASSERT_TRUE(vga_.SetMode(0x07, false));
  // Misc output bit 0 clear moves the CRTC to its monochrome address.
  EXPECT_EQ(vga_.Misc() & 1, 0);
  EXPECT_EQ(ram_[kMonoText + 1], 0x07);
  PutCell(ram_, kMonoText, 80, 0, 1, 'M', 0x07);
  PutCell(ram_, kMonoText, 80, 0, 2, 'M', 0x01);
  PutCell(ram_, kMonoText, 80, 0, 3, 'M', 0x70);
  PutCell(ram_, kMonoText, 80, 0, 4, 'M', 0x0F);
  const Frame f = Render(8);
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 350);
  // 25 rows of 14 scan lines make the 350 lines, so this mode uses the 8x14 font.
  const uint8_t* glyph = kFont8x14 + 'M' * 14;
  // Attributes do not map one to one here: 07h shows as DAC 08h, 0Fh as 18h, and 70h swaps
  // foreground and background.
  ExpectCell(f, 1, 0, 9, 14, glyph, 0x08, 0x00, false);
  ExpectCell(f, 3, 0, 9, 14, glyph, 0x00, 0x08, false);
  ExpectCell(f, 4, 0, 9, 14, glyph, 0x18, 0x00, false);
  EXPECT_EQ(f.palette[0x08], (Rgb6{42, 42, 42}));
  EXPECT_EQ(f.palette[0x18], (Rgb6{63, 63, 63}));
  // The underline fills all nine dots, including the one that has no glyph bit.
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(f.At(2 * 9 + x, 13), 0x08) << x;  // underline on line 0Dh
  }
  EXPECT_NEAR(vga_.GetTiming().RefreshHz(), 28'322'000.0 / (900.0 * 449.0), 1e-9);
  EXPECT_EQ(vga_.GetTiming().display_lines, 350);
}

TEST_F(VgaTest, TextStartAddressPicksThePageShown) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  // A page offset of 1000h bytes is 800h cells, as the start address counts cells and not bytes.
  PutCell(ram_, kColourText + 0x1000, 80, 0, 0, 'P', 0x0C);  // page 1 starts at cell 800h
  Crtc(kCrtcStartAddressHigh, 0x08);
  Crtc(kCrtcStartAddressLow, 0x00);
  vga_.SetCursorLocation(0);
  ExpectCell(Render(8), 0, 0, 9, 16, kFont8x16 + 'P' * 16, TextDac(0xC), TextDac(0), false);
  // The location given was 0, yet the register reads 08h: the call counts cells from the start
  // address, so the start has to be set first.
  EXPECT_EQ(vga_.Crtc(kCrtcCursorLocationHigh), 0x08);
}

}  // namespace
}  // namespace pc
