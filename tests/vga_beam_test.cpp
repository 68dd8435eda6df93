// The beam's walk over a frame: a stretch of scan lines drawn, then a
// register or video memory changed, then the rest drawn. What the card shows
// from the change on is worked out here from the registers' documentation:
// mode 13h scans each 320-byte row of memory twice (400 scan lines, 200 frame
// lines), pel panning 2 moves a 256-colour line one pixel left, the offset
// register counts the words (here doublewords of four pixels) from one row to
// the next, the line compare restarts the address at 0 after its scan line.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/vga_rig.h"

namespace pc {
namespace {

constexpr int kWidth = 320;

// Every byte of the first 64 KiB of the window different from its row
// neighbours, so a line tells which address it came from.
uint8_t Byte(uint32_t address) { return static_cast<uint8_t>(address * 7 + (address >> 8) * 13); }

class VgaBeam : public VgaTest {
 protected:
  VgaBeam() { Reset(); }
  // Mode 13h with the address bytes in the window, and a frame begun.
  void Reset() {
    vga_.SetMode(0x13, false);
    for (uint32_t a = 0; a < 0x10000; ++a) {
      ram_[kWindow + a] = Byte(a);
    }
    frame_ = Frame{};
    vga_.BeginScan(beam_, 0);
  }
  void ScanTo(int line) { vga_.ScanTo(beam_, frame_, line); }
  // Frame line y shows memory from `address`, moved `shift` pixels left.
  ::testing::AssertionResult Shows(int y, uint32_t address, int shift = 0) const {
    for (int x = 0; x < frame_.width; ++x) {
      const uint8_t want = Byte((address + static_cast<uint32_t>(x + shift)) & 0xFFFF);
      if (frame_.At(x, y) != want) {
        return ::testing::AssertionFailure() << "frame line " << y << " x " << x << ": " << int{frame_.At(x, y)}
                                             << ", expected " << int{want} << " (from " << address << ")";
      }
    }
    return ::testing::AssertionSuccess();
  }

  Vga::Beam beam_;
  Frame frame_;
};

// A change made when the beam has drawn scan lines 0..S-1 (S even: a whole
// number of rows) shows from frame line S / 2 on; the lines above keep what
// they were drawn with.
TEST_F(VgaBeam, ChangesShowFromTheLineTheBeamIsOn) {
  struct Case {
    std::string what;
    int scan_line;
    std::function<void()> change;
    // Frame line y's memory address and pan once the change has shown.
    uint32_t (*address)(int y, int row);
    int shift;
  };
  const Case cases[] = {
      {"pel panning 2: one pixel", 120, [this] { Attr(kAttrHorizontalPanning, 2); },
       [](int y, int) { return 320u * static_cast<uint32_t>(y); }, 1},
      {"pel panning 6: three pixels", 2, [this] { Attr(kAttrHorizontalPanning, 6); },
       [](int y, int) { return 320u * static_cast<uint32_t>(y); }, 3},
      {"offset 14h: half a row a row", 200, [this] { Crtc(kCrtcOffset, 0x14); },
       [](int y, int row) { return 320u * static_cast<uint32_t>(row) + 160u * static_cast<uint32_t>(y - row); }, 0},
      {"line compare 301: split below scan line 301", 100,
       [this] {
         Crtc(kCrtcLineCompare, 301 & 0xFF);
         Crtc(kCrtcOverflow, static_cast<uint8_t>(vga_.Crtc(kCrtcOverflow) | kCrtcLineCompareBit8));
         Crtc(kCrtcMaxScanLine, static_cast<uint8_t>(vga_.Crtc(kCrtcMaxScanLine) & ~kCrtcLineCompareBit9));
       },
       // Scan lines 302, 303 are the split's row 0: frame line 151 on.
       [](int y, int) { return y < 151 ? 320u * static_cast<uint32_t>(y) : 320u * static_cast<uint32_t>(y - 151); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    ScanTo(c.scan_line);
    c.change();
    ScanTo(INT_MAX);
    const int row = c.scan_line / 2;
    ASSERT_EQ(frame_.height, 200);
    ASSERT_TRUE(frame_.OnePalette());
    for (int y = 0; y < 200; ++y) {
      if (y < row) {
        ASSERT_TRUE(Shows(y, 320u * static_cast<uint32_t>(y)));
      } else {
        ASSERT_TRUE(Shows(y, c.address(y, row), c.shift));
      }
    }
  }
}

// Video memory written while the beam is at frame line 100: the rows below
// show the new bytes in this frame, the rows above only in the next.
TEST_F(VgaBeam, MemoryWrittenMidFrameShowsBelowTheBeamNow) {
  ScanTo(200);
  for (uint32_t a = 0; a < 64000; ++a) {
    ram_[kWindow + a] = 0x5A;
  }
  ScanTo(INT_MAX);
  for (int y = 0; y < 200; ++y) {
    if (y < 100) {
      ASSERT_TRUE(Shows(y, 320u * static_cast<uint32_t>(y)));
    } else {
      for (int x = 0; x < kWidth; ++x) {
        ASSERT_EQ(frame_.At(x, y), 0x5A) << x << "," << y;
      }
    }
  }
  vga_.BeginScan(beam_, 1);
  ScanTo(INT_MAX);
  EXPECT_EQ(frame_.At(0, 0), 0x5A) << "the next frame";
}

// A DAC entry written at frame line 50 and another at line 120: the frame
// holds three palettes, each from its line down; the pixels are untouched.
TEST_F(VgaBeam, DacWritesPartWayDownGiveAPaletteFromThatLine) {
  const Rgb6 first = vga_.Dac(7);
  ScanTo(100);
  SetDac(7, 63, 0, 0);
  ScanTo(240);
  SetDac(7, 0, 63, 0);
  SetDac(9, 1, 2, 3);
  ScanTo(INT_MAX);
  ASSERT_EQ(frame_.palette_changes.size(), 2u);
  EXPECT_EQ(frame_.palette[7], first);
  EXPECT_EQ(frame_.palette_changes[0].row, 50);
  EXPECT_EQ(frame_.palette_changes[0].palette[7], (Rgb6{63, 0, 0}));
  EXPECT_EQ(frame_.palette_changes[1].row, 120);
  EXPECT_EQ(frame_.palette_changes[1].palette[7], (Rgb6{0, 63, 0}));
  EXPECT_EQ(frame_.palette_changes[1].palette[9], (Rgb6{1, 2, 3}));
  EXPECT_EQ(frame_.PaletteOfRow(49)[7], first);
  EXPECT_EQ(frame_.PaletteOfRow(119)[7], (Rgb6{63, 0, 0}));
  EXPECT_EQ(frame_.PaletteOfRow(199)[7], (Rgb6{0, 63, 0}));
  EXPECT_TRUE(Shows(199, 320u * 199));
}

// Palette writes that leave the colours as they were, or are undone before
// the beam draws another line, give no new palette; writes before the first
// line set the frame's own.
TEST_F(VgaBeam, APaletteThatEndsUpTheSameIsNoChange) {
  SetDac(3, 10, 20, 30);
  ScanTo(60);
  const Rgb6 now = vga_.Dac(3);
  SetDac(3, now.r, now.g, now.b);
  ScanTo(80);
  SetDac(3, 63, 63, 63);
  ScanTo(80);
  SetDac(3, now.r, now.g, now.b);
  ScanTo(INT_MAX);
  EXPECT_TRUE(frame_.OnePalette());
  EXPECT_EQ(frame_.palette[3], (Rgb6{10, 20, 30}));
}

// A change between the two scan lines of one row: the frame becomes one of
// all 400 scan lines, each row above drawn twice, the change from its scan
// line on; a palette written there starts at that scan line too.
TEST_F(VgaBeam, AChangeInsideARowGivesAFrameOfEveryScanLine) {
  ScanTo(61);
  Attr(kAttrHorizontalPanning, 2);
  SetDac(1, 5, 6, 7);
  ScanTo(INT_MAX);
  ASSERT_EQ(frame_.width, kWidth);
  ASSERT_EQ(frame_.height, 400);
  for (int y = 0; y < 400; ++y) {
    ASSERT_TRUE(Shows(y, 320u * static_cast<uint32_t>(y / 2), y < 61 ? 0 : 1));
  }
  ASSERT_EQ(frame_.palette_changes.size(), 1u);
  EXPECT_EQ(frame_.palette_changes[0].row, 61);
  EXPECT_EQ(frame_.palette_changes[0].palette[1], (Rgb6{5, 6, 7}));
}

// A row begun before the program ran and finished after it is checked: if
// nothing that shows changed, the frame keeps its 200 lines.
TEST_F(VgaBeam, ARowSplitByAWaitWithNoChangeStaysOneLine) {
  for (int s = 1; s <= 400; s += 2) {
    ScanTo(s);
    Crtc(kCrtcCursorStart, static_cast<uint8_t>(s));  // nothing a graphics line shows
  }
  ScanTo(INT_MAX);
  EXPECT_EQ(frame_.height, 200);
  EXPECT_TRUE(Shows(123, 320u * 123));
}

// Screen off (sequencer 01h bit 5) from frame line 40 to line 90: those lines
// are black whatever the DAC says, through a palette of black.
TEST_F(VgaBeam, ScreenOffPartWayBlacksOutItsLines) {
  ram_[kWindow + 0] = 15;
  ScanTo(80);
  Seq(kSeqClockingMode, static_cast<uint8_t>(vga_.Seq(kSeqClockingMode) | kSeqScreenOff));
  ScanTo(180);
  Seq(kSeqClockingMode, static_cast<uint8_t>(vga_.Seq(kSeqClockingMode) & ~kSeqScreenOff));
  ScanTo(INT_MAX);
  ASSERT_EQ(frame_.palette_changes.size(), 2u);
  EXPECT_EQ(frame_.palette_changes[0].row, 40);
  EXPECT_EQ(frame_.palette_changes[1].row, 90);
  for (int y : {40, 64, 89}) {
    EXPECT_EQ(frame_.ColorAt(5, y), (Rgb6{0, 0, 0})) << y;
    EXPECT_EQ(frame_.At(5, y), 0) << y;
  }
  EXPECT_EQ(frame_.ColorAt(0, 0), vga_.Dac(15));
  EXPECT_TRUE(Shows(90, 320u * 90));
}

}  // namespace
}  // namespace pc
