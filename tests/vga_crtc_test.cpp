// The emulated VGA's the CRT controller: write protection, its port pair, the frame timing its registers give, the
// start address, written through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "platform/services.h"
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
                        Case{0x07, kCrtcIndexMono, 0x8E}, Case{0x04, kCrtcIndex, 0x8E},
                        Case{0x0F, kCrtcIndexMono, 0x85}, Case{0x12, kCrtcIndex, 0x8C}}) {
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

// ---------------------------------------------------------------------------
// Scan-out through the CRTC in mode X: every plane byte holds a value of its
// own, so a picture tells which address each line came from.

class VgaCrtcScan : public VgaMachineTest {
 protected:
  void SetUp() override {
    SetModeX();
    FillPlanes([](uint8_t p, uint32_t o) { return PlaneValue(p, o); });
  }
  static void SetStart(uint16_t start) {
    OutIndexed(kCrtcIndex, kCrtcStartAddressHigh, static_cast<uint8_t>(start >> 8));
    OutIndexed(kCrtcIndex, kCrtcStartAddressLow, static_cast<uint8_t>(start));
  }
  // Every line of the 320x200 picture from start address `start`, 80 bytes a line.
  static ::testing::AssertionResult PageShows(const Frame& f, uint32_t start) {
    for (int y = 0; y < 200; ++y) {
      auto r = LineShows(f, y, start + 80u * static_cast<uint32_t>(y));
      if (!r) {
        return r;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// The CRTC takes the start address once a frame, at the start of vertical
// retrace: both bytes written before it flip the page cleanly for the next
// frame; a retrace that falls between the two writes shows the half-written
// address for one frame.
TEST_F(VgaCrtcScan, StartAddressIsTakenAtTheStartOfVerticalRetrace) {
  constexpr uint16_t kPage1 = 16000;  // 3E80h: the second 320x200 page
  WaitRetraceEnd();
  SetStart(kPage1);
  EXPECT_TRUE(PageShows(m_.Snapshot(), 0)) << "before the retrace";
  WaitRetraceStart();
  EXPECT_TRUE(PageShows(m_.Snapshot(), kPage1)) << "after the retrace";

  WaitRetraceEnd();
  OutIndexed(kCrtcIndex, kCrtcStartAddressHigh, 0x00);
  WaitRetraceStart();
  OutIndexed(kCrtcIndex, kCrtcStartAddressLow, 0x00);
  EXPECT_TRUE(PageShows(m_.Snapshot(), 0x0080)) << "high byte new, low byte old";
  WaitRetraceStart();
  EXPECT_TRUE(PageShows(m_.Snapshot(), 0)) << "the next frame";
}

// Line compare (18h, with bit 8 in 07h bit 4 and bit 9 in 09h bit 6) counts
// the 400 scan lines: after line L the address restarts at 0, so frame line y
// (scan lines 2y, 2y + 1) shows split row (2y - L - 1) / 2 once 2y > L.
TEST_F(VgaCrtcScan, LineCompareRestartsTheAddressAtZeroBelowTheSplit) {
  constexpr uint16_t kStart = 4000;
  struct Case {
    int compare;
    int first_split_line;  // the first frame line from address 0
  };
  for (const Case& c :
       {Case{199, 100}, Case{300, 151}, Case{0, 1}, Case{256 + 100, 179}, Case{399, 200}, Case{0x3FF, 200}}) {
    SetStart(kStart);
    OutIndexed(kCrtcIndex, kCrtcLineCompare, static_cast<uint8_t>(c.compare));
    const uint8_t overflow = InIndexed(kCrtcIndex, kCrtcOverflow);
    OutIndexed(kCrtcIndex, kCrtcOverflow,
               static_cast<uint8_t>((overflow & ~kCrtcLineCompareBit8) | ((c.compare >> 4) & kCrtcLineCompareBit8)));
    OutIndexed(kCrtcIndex, kCrtcMaxScanLine, static_cast<uint8_t>(0x01 | ((c.compare >> 3) & kCrtcLineCompareBit9)));
    WaitRetraceStart();
    const Frame f = m_.Snapshot();
    ASSERT_EQ(f.height, 200);
    for (int y = 0; y < 200; ++y) {
      const uint32_t row = y < c.first_split_line ? kStart + 80u * static_cast<uint32_t>(y)
                                                  : 80u * static_cast<uint32_t>((2 * y - c.compare - 1) / 2);
      ASSERT_TRUE(LineShows(f, y, row)) << "line compare " << c.compare;
    }
  }
}

// Byte panning (08h bits 5-6) skips whole character clocks at the start of
// the frame, four pixels each here; like the start address it is taken at the
// vertical retrace, and the split screen below line compare keeps address 0.
TEST_F(VgaCrtcScan, BytePanningSkipsCharacterClocksAboveTheSplit) {
  OutIndexed(kCrtcIndex, kCrtcLineCompare, 99);
  OutIndexed(kCrtcIndex, kCrtcMaxScanLine, 0x01);
  const uint8_t overflow = InIndexed(kCrtcIndex, kCrtcOverflow);
  OutIndexed(kCrtcIndex, kCrtcOverflow, static_cast<uint8_t>(overflow & ~kCrtcLineCompareBit8));
  for (uint8_t pan = 0; pan < 4; ++pan) {
    OutIndexed(kCrtcIndex, kCrtcPresetRowScan, static_cast<uint8_t>(pan << kCrtcBytePanShift));
    const Frame before = m_.Snapshot();
    WaitRetraceStart();
    const Frame f = m_.Snapshot();
    EXPECT_TRUE(LineShows(f, 0, pan)) << "byte pan " << int{pan};
    EXPECT_TRUE(LineShows(f, 49, 49u * 80 + pan)) << "byte pan " << int{pan};
    EXPECT_TRUE(LineShows(f, 50, 0)) << "byte pan " << int{pan} << ", below the split";
    if (pan > 0) {
      EXPECT_TRUE(LineShows(before, 0, pan - 1u)) << "byte pan " << int{pan} << " before the retrace";
    }
  }
}

// Input status 1 as the CRTC's counters give it, sampled at chosen dots of
// chosen lines: bit 0 is set from the horizontal display end (01h + 1
// character clocks) to the end of the line and on every line past the
// vertical display end, bit 3 from the retrace start line (10h) to the line
// whose low four bits match 11h.
TEST(VgaInputStatus, DisplayEnableAndRetraceAtTheirDotsAndLines) {
  struct Sample {
    int line, dot;
    uint8_t expect;
  };
  struct Case {
    const char* name;
    uint8_t horizontal_display_end;  // CRTC 01h, written with the protect bit cleared
    std::vector<Sample> samples;
  };
  // Mode 13h: 800 dots a line at 25.175 MHz, 640 displayed, 449 lines, 400
  // displayed, retrace on lines 412 and 413.
  const Case cases[] = {
      {"mode 13h",
       0x4F,
       {{0, 0, 0x00},
        {0, 639, 0x00},
        {0, 640, 0x01},
        {0, 799, 0x01},
        {1, 0, 0x00},
        {399, 639, 0x00},
        {399, 640, 0x01},
        {400, 0, 0x01},
        {411, 799, 0x01},
        {412, 0, 0x09},
        {413, 799, 0x09},
        {414, 0, 0x01},
        {448, 799, 0x01},
        {449, 0, 0x00}}},
      {"64 character clocks displayed", 0x3F, {{5, 511, 0x00}, {5, 512, 0x01}, {5, 640, 0x01}, {6, 0, 0x00}}},
  };
  for (const Case& c : cases) {
    Machine m;
    MachineScope scope(m);
    Regs r;
    r.ax = 0x13;
    Int(kVideoBios, r);
    Out(kCrtcIndex, kCrtcVerticalRetraceEnd);
    Out(kCrtcData, 0x0E);
    Out(kCrtcIndex, kCrtcHorizontalDisplayEnd);
    Out(kCrtcData, c.horizontal_display_end);
    m.RunRefreshes(1);  // the new timing holds from the next frame on
    const Picos frame = m.Now();
    const double dot_ps = 1e12 / 25'175'000.0;
    for (const Sample& s : c.samples) {
      // The middle of the dot, clear of rounding at its edges.
      m.AdvanceTo(frame + static_cast<Picos>((s.line * 800.0 + s.dot + 0.5) * dot_ps));
      EXPECT_EQ(In(kInputStatus1) & 0x09, s.expect) << c.name << ": line " << s.line << " dot " << s.dot;
      In(kMiscOutputRead);  // not a spin on 3DAh: the machine must not move on by itself
    }
  }
}

}  // namespace
}  // namespace pc
