// The emulated VGA's the CRT controller: write protection, its port pair, the frame timing its registers give, the
// start address, written through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaCrtc = VgaTest;

TEST_F(VgaCrtc, CrtcProtectBitLocksRegisters0To7ExceptLineCompareBit8) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  ASSERT_NE(vga_.Crtc(kCrtcVerticalRetraceEnd) & 0x80, 0);  // the BIOS leaves them locked
  Crtc(kCrtcHorizontalTotal, 0x12);
  Crtc(kCrtcVerticalTotal, 0x34);
  Crtc(kCrtcOverflow, 0x00);
  Crtc(kCrtcMaxScanLine, 0x47);  // above 07h: not protected
  EXPECT_EQ(vga_.Crtc(kCrtcHorizontalTotal), 0x5F);
  EXPECT_EQ(vga_.Crtc(kCrtcVerticalTotal), 0xBF);
  EXPECT_EQ(vga_.Crtc(kCrtcOverflow), 0x0F);  // 1Fh with only bit 4 cleared
  EXPECT_EQ(vga_.Crtc(kCrtcMaxScanLine), 0x47);
  Crtc(kCrtcVerticalRetraceEnd, 0x0E);
  Crtc(kCrtcHorizontalTotal, 0x12);
  EXPECT_EQ(vga_.Crtc(kCrtcHorizontalTotal), 0x12);
}

TEST_F(VgaCrtc, CrtcAnswersOnlyAtTheAddressMiscOutputSelects) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Crtc(kCrtcOffset, 0x30);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x30);
  vga_.Out(kCrtcIndexMono, kCrtcOffset);
  vga_.Out(kCrtcDataMono, 0x11);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x30);
  ASSERT_TRUE(vga_.SetMode(0x07, false));
  Crtc(kCrtcOffset, 0x30);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x28);
  vga_.Out(kCrtcIndexMono, kCrtcOffset);
  vga_.Out(kCrtcDataMono, 0x11);
  EXPECT_EQ(vga_.Crtc(kCrtcOffset), 0x11);
  EXPECT_EQ(vga_.In(kCrtcDataMono), 0x11);
}

TEST_F(VgaCrtc, Mode13hRefreshesAt70086HzWithRetraceOnLines412And413) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  const Vga::Timing t = vga_.GetTiming();
  EXPECT_DOUBLE_EQ(t.dot_clock_hz, 25'175'000.0);
  EXPECT_EQ(t.dots_per_line, 800);
  EXPECT_EQ(t.lines, 449);
  EXPECT_EQ(t.display_lines, 400);
  EXPECT_EQ(t.retrace_start, 412);
  EXPECT_EQ(t.retrace_end, 414);
  EXPECT_NEAR(t.RefreshHz(), 70.086, 0.0005);
}

TEST_F(VgaCrtc, TextMode3RefreshesAt70087HzFrom28MHzAnd9DotCharacters) {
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

TEST_F(VgaCrtc, RetraceEndIsTheNextLineWhoseLowBitsMatch) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Crtc(kCrtcVerticalRetraceEnd, 0x0C);  // low bits C equal the start's: a full 16 lines
  EXPECT_EQ(vga_.GetTiming().retrace_end, 412 + 16);
  Crtc(kCrtcVerticalRetraceEnd, 0x0D);
  EXPECT_EQ(vga_.GetTiming().retrace_end, 413);
}

TEST_F(VgaCrtc, Mode13hStartAddressScrollsByFourPixelsPerStep) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  for (uint32_t a = 0; a < 0x10000; ++a) {
    ram_[kWindow + a] = static_cast<uint8_t>(a ^ (a >> 8));
  }
  Crtc(kCrtcStartAddressHigh, 0x3F);  // near the top: rows wrap at 64 KiB
  Crtc(kCrtcStartAddressLow, 0x10);
  vga_.BeginVerticalRetrace();  // taken at the next retrace
  const Frame f = Render();
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 320; x += 3) {
      const uint32_t a = (0x3F10u * 4 + static_cast<uint32_t>(y * 320 + x)) & 0xFFFF;
      ASSERT_EQ(f.At(x, y), static_cast<uint8_t>(a ^ (a >> 8))) << x << "," << y;
    }
  }
}

using VgaCrtcBios = VgaMachineTest;

// Every BIOS mode leaves 11h bit 7 set: a program that reprograms the timing
// without clearing it first changes nothing in 00h..07h.
TEST_F(VgaCrtcBios, ModeSetLeavesRegisters0To7WriteProtected) {
  struct Case {
    uint8_t mode;
    uint16_t crtc;        // the index port the mode's misc output selects
    uint8_t retrace_end;  // what 11h reads back
  };
  for (const Case& c : {Case{0x13, kCrtcIndex, 0x8E}, Case{0x03, kCrtcIndex, 0x8E}, Case{0x01, kCrtcIndex, 0x8E},
                        Case{0x07, kCrtcIndexMono, 0x85}}) {
    SetMode(c.mode);
    EXPECT_EQ(InIndexed(c.crtc, kCrtcVerticalRetraceEnd), c.retrace_end) << "mode " << int{c.mode};
    const uint8_t total = InIndexed(c.crtc, kCrtcVerticalTotal);
    const double hz = m_.vga().GetTiming().RefreshHz();
    OutIndexed(c.crtc, kCrtcVerticalTotal, 0x0D);  // another total: refused
    EXPECT_EQ(InIndexed(c.crtc, kCrtcVerticalTotal), total) << "mode " << int{c.mode};
    EXPECT_EQ(m_.vga().GetTiming().RefreshHz(), hz) << "mode " << int{c.mode};
    OutIndexed(c.crtc, kCrtcVerticalRetraceEnd, c.retrace_end & 0x7F);
    OutIndexed(c.crtc, kCrtcVerticalTotal, 0x0D);
    EXPECT_EQ(InIndexed(c.crtc, kCrtcVerticalTotal), 0x0D) << "mode " << int{c.mode};
    EXPECT_NE(m_.vga().GetTiming().RefreshHz(), hz) << "mode " << int{c.mode};
  }
}

}  // namespace
}  // namespace pc
