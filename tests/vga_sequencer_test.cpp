// The emulated VGA's the sequencer: chain-4 and the planes behind the window, the map mask, the routing of window
// accesses, written through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "tests/support/run.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaSequencer = VgaTest;

TEST_F(VgaSequencer, Chain4OffMovesTheWindowIntoThePlanesAndBack) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  std::vector<bool> changes;
  vga_.OnPlanarChange([&](bool planar) { changes.push_back(planar); });
  for (uint32_t a = 0; a < 0x10000; ++a) {
    ram_[kWindow + a] = static_cast<uint8_t>(a * 5 + (a >> 8));
  }
  EXPECT_FALSE(vga_.Planar());
  Seq(kSeqMemoryMode, 0x06);
  EXPECT_TRUE(vga_.Planar());
  for (uint32_t a = 0; a < 0x10000; a += 97) {
    ASSERT_EQ(vga_.Plane(static_cast<int>(a & 3))[a & ~3u], static_cast<uint8_t>(a * 5 + (a >> 8))) << a;
  }
  // Bytes that chain-4 cannot reach: offsets that are not multiples of 4.
  Seq(kSeqMapMask, 0x0F);
  vga_.PlanarWrite(0x1001, 0xC3);
  std::fill(ram_.begin() + kWindow, ram_.begin() + kWindow + 0x10000, uint8_t{0xEE});  // plain RAM now
  Seq(kSeqMemoryMode, 0x0E);
  EXPECT_FALSE(vga_.Planar());
  for (uint32_t a = 0; a < 0x10000; a += 89) {
    ASSERT_EQ(ram_[kWindow + a], static_cast<uint8_t>(a * 5 + (a >> 8))) << a;
  }
  Seq(kSeqMemoryMode, 0x06);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(vga_.Plane(p)[0x1001], 0xC3) << p;
  }
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

// Odd/even (the text modes): window byte a is plane a & 1's byte at a & ~1.
// Turning it off leaves the planes holding the window's bytes so; the odd
// plane offsets, which odd/even cannot reach, keep what they held; turning
// it back on shows the planes' even offsets in the window again.
TEST_F(VgaSequencer, OddEvenOffMovesTheTextWindowIntoThePlanesAndBack) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Seq(kSeqMemoryMode, 0x06);  // odd/even off: the planes as they are
  Seq(kSeqMapMask, 0x0F);
  for (int p = 0; p < 2; ++p) {
    for (uint32_t o = 1; o < 0x8000; o += 2) {
      vga_.PlaneWrite(p, o, static_cast<uint8_t>(o * 3 + p));
    }
  }
  Seq(kSeqMemoryMode, 0x02);
  for (uint32_t a = 0; a < 0x8000; ++a) {
    ram_[kColorText + a] = static_cast<uint8_t>(a * 7 + (a >> 9));
  }
  Seq(kSeqMemoryMode, 0x06);
  for (uint32_t a = 0; a < 0x8000; ++a) {
    const uint32_t o = a & ~1u;
    ASSERT_EQ(vga_.Plane(static_cast<int>(a & 1))[o], static_cast<uint8_t>(a * 7 + (a >> 9))) << a;
    ASSERT_EQ(vga_.Plane(static_cast<int>(a & 1))[o + 1], static_cast<uint8_t>((o + 1) * 3 + (a & 1))) << a;
  }
  for (uint32_t o = 0; o < 0x8000; o += 2) {
    vga_.PlaneWrite(0, o, static_cast<uint8_t>(o >> 3));
    vga_.PlaneWrite(1, o, static_cast<uint8_t>(~o));
  }
  Seq(kSeqMemoryMode, 0x02);
  for (uint32_t a = 0; a < 0x8000; a += 2) {
    ASSERT_EQ(ram_[kColorText + a], static_cast<uint8_t>(a >> 3)) << a;
    ASSERT_EQ(ram_[kColorText + a + 1], static_cast<uint8_t>(~a)) << a;
  }
}

TEST_F(VgaSequencer, ModeSetReportsThePlanarRoutingOnceWithNoPassingStates) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  std::vector<bool> changes;
  vga_.OnPlanarChange([&](bool planar) { changes.push_back(planar); });
  ASSERT_TRUE(vga_.SetMode(0x03, false));  // chained graphics to odd/even text: neither is planar
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  EXPECT_TRUE(changes.empty());
  Seq(kSeqMemoryMode, 0x06);
  ASSERT_TRUE(vga_.SetMode(0x03, false));  // planar to text: one change
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(vga_.Planar());
}

TEST_F(VgaSequencer, MapMaskSelectsThePlanesAWriteReaches) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Seq(kSeqMemoryMode, 0x06);
  for (uint8_t mask = 0; mask < 16; ++mask) {
    Seq(kSeqMapMask, 0x0F);
    vga_.PlanarWrite(100, 0x00);
    Seq(kSeqMapMask, mask);
    vga_.PlanarWrite(100, 0x5A);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(vga_.Plane(p)[100], ((mask >> p) & 1) ? 0x5A : 0x00) << "mask " << int{mask} << " plane " << p;
    }
  }
}

using VgaSequencerChain4 = VgaMachineTest;

// In chain-4 the low two address bits pick the plane, and the map mask still
// decides whether the write reaches it: single bytes, REP STOSB and REP MOVSB alike.
TEST_F(VgaSequencerChain4, MapMaskDropsWritesToMaskedPlanes) {
  for (const uint8_t mask : {0x0F, 0x05, 0x0A, 0x01, 0x08, 0x00}) {
    SetMode(0x13);
    OutIndexed(kSeqIndex, kSeqMapMask, mask);
    for (uint16_t x = 0; x < 8; ++x) {
      Poke(0xA000, x, static_cast<uint8_t>(0x10 + x));
    }
    Fill({320, 0xA000}, 0x77, 8);
    for (uint16_t x = 0; x < 8; ++x) {
      Poke(0x1000, x, static_cast<uint8_t>(0x20 + x));
    }
    Move({0, 0x1000}, {640, 0xA000}, 8);
    const Frame f = m_.Snapshot();
    for (int x = 0; x < 8; ++x) {
      const bool reaches = ((mask >> (x & 3)) & 1) != 0;
      EXPECT_EQ(f.At(x, 0), reaches ? 0x10 + x : 0) << "mask " << int{mask} << " x " << x;
      EXPECT_EQ(f.At(x, 1), reaches ? 0x77 : 0) << "mask " << int{mask} << " x " << x;
      EXPECT_EQ(f.At(x, 2), reaches ? 0x20 + x : 0) << "mask " << int{mask} << " x " << x;
      EXPECT_EQ(Peek(0xA000, static_cast<uint16_t>(x)), reaches ? 0x10 + x : 0) << "mask " << int{mask};
    }
  }
}

using VgaSequencerScreen = VgaMachineTest;

// Screen off (01h bit 5) blanks the picture to black in any mode and reads
// back; clearing it shows video memory again, which it left alone.
TEST_F(VgaSequencerScreen, ScreenOffBlanksToBlack) {
  struct Case {
    uint8_t mode;
    uint16_t seg;
    uint16_t fill;
  };
  for (const Case& c : {Case{0x13, 0xA000, 0x0F0F}, Case{0x03, 0xB800, 0x4F41}}) {
    SetMode(c.mode);
    for (uint16_t a = 0; a < 4000; a += 2) {
      PokeW(c.seg, a, c.fill);
    }
    const Frame shown = m_.Snapshot();
    const uint8_t clocking = InIndexed(kSeqIndex, kSeqClockingMode);
    OutIndexed(kSeqIndex, kSeqClockingMode, static_cast<uint8_t>(clocking | kSeqScreenOff));
    EXPECT_EQ(InIndexed(kSeqIndex, kSeqClockingMode), clocking | kSeqScreenOff);
    const Frame off = m_.Snapshot();
    EXPECT_EQ(off.width, shown.width);
    EXPECT_EQ(off.height, shown.height);
    for (size_t i = 0; i < off.pixels.size(); ++i) {
      ASSERT_EQ(off.palette[off.pixels[i]], Rgb6{}) << "mode " << int{c.mode} << " pixel " << i;
    }
    OutIndexed(kSeqIndex, kSeqClockingMode, clocking);
    EXPECT_TRUE(testing_support::FramesMatch(m_.Snapshot(), shown, "mode-" + std::to_string(c.mode)));
  }
}

}  // namespace
}  // namespace pc
