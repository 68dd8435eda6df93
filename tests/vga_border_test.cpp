// The overscan border each frame carries: its size on each side from the
// CRTC's blanking registers (as the register reference defines them) and
// its colour from the attribute controller's overscan register.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaBorder = VgaMachineTest;

// Worked out from each mode's register values: horizontally, blanking
// starts at 02h and ends at the first clock whose low six bits equal 03h
// bits 0-4 with 05h bit 7 as bit 5; the line is 00h + 5 clocks. Vertically,
// from 15h (bit 8 in 07h bit 3) to the first line whose low byte equals
// 16h; the frame is the vertical total + 2 lines. E.g. mode 13h: 100 clocks
// a line, 80 displayed, blanking from 80 (50h) to 98 (the low bits 22h):
// nothing on the right, 2 clocks (8 pixels) on the left; 449 lines, 400
// displayed, blanking from 406 (196h) to 441 (1B9h): 6 lines (3 rows of
// two) below, 8 (4 rows) above.
TEST_F(VgaBorder, EveryModeCarriesTheBorderItsBlankingLeaves) {
  struct Case {
    uint8_t mode;
    int left, right, top, bottom;  // frame pixels and rows
    int height;
  } cases[] = {
      {0x03, 18, 0, 8, 6, 400},  // 9-dot clocks
      {0x01, 18, 0, 8, 6, 400}, {0x13, 8, 0, 4, 3, 200},
      {0x0D, 16, 0, 4, 3, 200},                            // 50 clocks, blanking from 40 to 48
      {0x04, 16, 0, 4, 3, 200}, {0x12, 16, 0, 9, 7, 480},  // 525 lines: blanking from 487 (1E7h) to 516 (204h)
      {0x10, 16, 0, 7, 5, 350},                            // 350 of 449 lines: blanking from 355 (163h) to 442 (1BAh)
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    Regs r;
    r.ax = 0x1001;
    r.bx = 0x2C00;  // the overscan colour 2Ch
    Int(kVideoBios, r);
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.border.left, c.left) << "mode " << int{c.mode};
    EXPECT_EQ(f.border.right, c.right) << "mode " << int{c.mode};
    EXPECT_EQ(f.border.top, c.top) << "mode " << int{c.mode};
    EXPECT_EQ(f.border.bottom, c.bottom) << "mode " << int{c.mode};
    ASSERT_EQ(f.height, c.height) << "mode " << int{c.mode};
    ASSERT_EQ(f.border.index.size(), static_cast<size_t>(c.top + c.height + c.bottom)) << "mode " << int{c.mode};
    for (const uint8_t i : f.border.index) {
      ASSERT_EQ(i, 0x2C) << "mode " << int{c.mode};
    }
    EXPECT_EQ(f.BorderColor(0), f.palette[0x2C]) << "mode " << int{c.mode};
  }
}

// A program that moves the blanking moves the border: start horizontal
// blanking two clocks after the display end gives a right border.
TEST_F(VgaBorder, MovingTheBlankingChangesTheBorder) {
  SetMode(0x13);
  OutIndexed(kCrtcIndex, kCrtcVerticalRetraceEnd, 0x0E);  // unlock 00h-07h
  OutIndexed(kCrtcIndex, kCrtcStartHorizontalBlank, 0x52);
  OutIndexed(kCrtcIndex, kCrtcStartVerticalBlank, 0xA0);  // 416: 16 lines, 8 rows below
  const Frame f = m_.Snapshot();
  EXPECT_EQ(f.border.right, 8);
  EXPECT_EQ(f.border.left, 8);
  EXPECT_EQ(f.border.bottom, 8);
  EXPECT_EQ(f.border.top, 4);
}

// The border shows the overscan register as the DAC index, through the
// pixel mask; 0Bh sets it in the CGA's colours.
TEST_F(VgaBorder, BorderIndexIsTheOverscanRegisterThroughThePixelMask) {
  SetMode(0x03);
  Regs r;
  r.ax = 0x0B00;
  r.bx = 0x0004;  // red
  Int(kVideoBios, r);
  EXPECT_EQ(m_.Snapshot().border.index.front(), 0x04);
  EXPECT_EQ(m_.Snapshot().BorderColor(0), (Rgb6{42, 0, 0}));
  SetMode(0x13);
  AttrOut(kAttrOverscan, 0xF7);
  Out(kDacMask, 0x0F);
  EXPECT_EQ(m_.Snapshot().border.index.back(), 0x07);
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

using VgaBorderBeam = VgaTest;

// Each line of the border has the overscan colour as it stood when the beam
// drew that line: a change after 100 of mode 13h's 400 scan lines shows from
// frame row 50 down (and in the bottom border), the top border and the rows
// above keep the old one. A change inside a scan-doubled row makes a frame
// of every scan line: the border is then counted in scan lines too.
TEST_F(VgaBorderBeam, OverscanChangedPartWayDownColorsTheLinesFromThereOn) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  Attr(kAttrOverscan, 0x11);
  Frame f;
  Vga::Beam beam;
  vga_.BeginScan(beam, 0);
  vga_.ScanTo(beam, f, 100);
  Attr(kAttrOverscan, 0x22);
  vga_.ScanTo(beam, f, 400);
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.border.index.size(), 4u + 200 + 3);
  for (size_t line = 0; line < f.border.index.size(); ++line) {
    ASSERT_EQ(f.border.index[line], line < 4 + 50 ? 0x11 : 0x22) << line;
  }

  Attr(kAttrOverscan, 0x11);
  Frame g;
  vga_.BeginScan(beam, 1);
  vga_.ScanTo(beam, g, 101);  // inside row 50
  SetDac(0, 1, 2, 3);         // a palette change there splits the rows
  Attr(kAttrOverscan, 0x22);
  vga_.ScanTo(beam, g, 400);
  ASSERT_EQ(g.height, 400);
  EXPECT_EQ(g.border.top, 8);
  EXPECT_EQ(g.border.bottom, 6);
  ASSERT_EQ(g.border.index.size(), 8u + 400 + 6);
  for (size_t line = 0; line < g.border.index.size(); ++line) {
    ASSERT_EQ(g.border.index[line], line < 8 + 101 ? 0x11 : 0x22) << line;
  }
}

}  // namespace
}  // namespace pc

namespace pc {
namespace {

// Keeps the frame of one refresh.
class KeepFrame final : public FrameSink {
 public:
  explicit KeepFrame(uint64_t refresh) : refresh_(refresh) {}
  bool Wants(uint64_t refresh) const override { return refresh == refresh_; }
  void Present(const Frame& frame) override {
    frame_ = frame;
    kept_ = true;
  }
  const Frame& frame() const { return frame_; }
  bool kept() const { return kept_; }

 private:
  uint64_t refresh_;
  Frame frame_;
  bool kept_ = false;
};

// The period's meter of a frame's work: the border set to a colour when the
// work begins and back when it ends shows as a band of that colour down the
// border beside the lines the beam drew meanwhile. From the end of a
// retrace, input status 1 bit 0 pulses once a scan line: after 100 lines
// (mode 13h's frame row 50) the border goes red through INT 10h 1001h,
// after 300 (row 150) black again.
TEST(BorderMeter, OverscanSetPartWayDownColorsTheBorderFromThatLine) {
  Machine m;
  MachineScope scope(m);
  Regs r;
  r.ax = 0x0013;
  Int(kVideoBios, r);
  auto count_lines = [](int n) {
    for (int lines = 0; lines < n; ++lines) {
      while ((In(kInputStatus1) & kStatusDisplayDisabled) != 0) {
      }
      while ((In(kInputStatus1) & kStatusDisplayDisabled) == 0) {
      }
    }
  };
  auto border = [](uint8_t index) {
    Regs b;
    b.ax = 0x1001;
    b.SetBH(index);
    Int(kVideoBios, b);
  };
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  while ((In(kInputStatus1) & kStatusVerticalRetrace) != 0) {
  }
  KeepFrame keep(m.Refresh() + 1);
  m.AddSink(&keep);
  count_lines(100);
  border(0x04);
  count_lines(200);
  border(0x00);
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  ASSERT_TRUE(keep.kept());
  const Frame& f = keep.frame();
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.border.top, 4);
  ASSERT_EQ(f.border.index.size(), 4u + 200 + 3);
  for (size_t line = 0; line < f.border.index.size(); ++line) {
    const bool red = line >= 4 + 50 && line < 4 + 150;
    ASSERT_EQ(f.border.index[line], red ? 0x04 : 0x00) << "border line " << line;
  }
  EXPECT_EQ(f.BorderColor(4 + 60), (Rgb6{42, 0, 0}));
}

}  // namespace
}  // namespace pc
