// The emulated VGA's the BIOS modes the VGA knows and the tweaked layouts built on mode 13h, scanned out, written
// through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "lib/tweakmode.h"
#include "platform/ports.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaModes = VgaTest;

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
  vga.Out(kCrtcIndex, kCrtcVerticalRetraceEnd);
  const uint8_t protect = vga.In(kCrtcData);
  vga.Out(kCrtcData, protect & 0x7F);
  for (size_t i = 0; i < rec.n; ++i) {
    vga.Out(kCrtcIndex, static_cast<uint8_t>(rec.crtc[i]));
    vga.Out(kCrtcData, static_cast<uint8_t>(rec.crtc[i] >> 8));
  }
  vga.Out(kSeqIndex, kSeqMapMask);
  vga.Out(kSeqData, 0x0F);
  vga.Out(kCrtcIndex, kCrtcOffset);
  vga.Out(kCrtcData, static_cast<uint8_t>(logical_width / 8));
}

uint8_t PatternAt(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13 + (x >> 5)); }

TEST_F(VgaModes, Mode13hShowsTheWindowBytesAt320x200) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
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

TEST_F(VgaModes, Mode13hLoadsTheDefaultPaletteAndClearsTheWindow) {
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

TEST_F(VgaModes, KeepMemoryModeSetLeavesTheWindowAlone) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow + 77] = 5;
  ASSERT_TRUE(vga_.SetMode(0x13, true));
  EXPECT_EQ(ram_[kWindow + 77], 5);
}

// The PCjr's modes 08h-0Ah, the EGA BIOS's internal 0Bh-0Ch and anything
// past 13h are none of the VGA BIOS's: it leaves the card as it was.
TEST_F(VgaModes, UnknownModeIsRefusedAndChangesNothing) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow] = 3;
  SetDac(7, 1, 2, 3);
  for (uint8_t mode : {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x14, 0x6A, 0x7F}) {
    EXPECT_FALSE(vga_.SetMode(mode, false)) << int{mode};
  }
  EXPECT_EQ(vga_.Misc(), 0x63);
  EXPECT_EQ(vga_.Seq(kSeqMemoryMode), 0x0E);
  EXPECT_EQ(vga_.Crtc(kCrtcUnderlineLocation), 0x40);
  EXPECT_EQ(vga_.Attr(kAttrModeControl), 0x41);
  EXPECT_EQ(vga_.Dac(7), (Rgb6{1, 2, 3}));
  EXPECT_EQ(ram_[kWindow], 3);
}

TEST_F(VgaModes, EveryUnchainedTweakedLayoutShowsEachPixelWhereTheLayoutPutsIt) {
  const auto& records = TweakRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    const TweakRecord& rec = records[i];
    ApplyTweak(vga_, rec, false, rec.width);
    ASSERT_TRUE(vga_.Planar()) << "record " << i;
    const int plane_width = rec.width / 4;
    for (int y = 0; y < rec.height; ++y) {
      for (int x = 0; x < rec.width; ++x) {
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
          const int px = (a % plane_width) * 4 + x % 4, py = a / plane_width;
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

TEST_F(VgaModes, UnchainedLayoutHonoursALogicalWidthWiderThanTheScreen) {
  const TweakRecord& rec = TweakRecords()[0];
  ApplyTweak(vga_, rec, false, 640);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) {
      Seq(kSeqMapMask, static_cast<uint8_t>(1 << (x % 4)));
      vga_.PlanarWrite(static_cast<uint16_t>(y * 160 + x / 4), PatternAt(x, y));
    }
  }
  // Start address 2 = 8 pixels to the right.
  Crtc(kCrtcStartAddressLow, 2);
  vga_.BeginVerticalRetrace();
  const Frame f = Render();
  ASSERT_EQ(f.width, 320);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(f.At(x, y), PatternAt(x + 8, y)) << x << "," << y;
    }
  }
}

TEST_F(VgaModes, Chained256x256LayoutShowsTheWholeWindowAsSquareLines) {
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

TEST_F(VgaModes, Record15RefreshRateFollowsItsRegisters) {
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
  EXPECT_EQ(t.retrace_end, 0x20C);
  EXPECT_NEAR(t.RefreshHz(), 25'175'000.0 / (dots * lines), 1e-9);
}

}  // namespace
}  // namespace pc
