// Time inside a frame, as a program sees it: input status 1 bit 0 pulses once
// a scan line, and a register or video memory changed while the beam is at a
// line shows from that line. The programs here poll the way raster effects
// do (a loop for each edge of bit 0); the expected lines come from the CRTC
// values each mode's documentation gives (vertical display end + 1 lines;
// mode 13h scans each row twice) and from the line counts the loops make.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "lib/tweakmode.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {
namespace {

// Keeps the frame of one refresh.
class Keep final : public FrameSink {
 public:
  explicit Keep(uint64_t refresh) : refresh_(refresh) {}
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

void SetMode(uint8_t mode) {
  Regs r;
  r.ax = mode;
  Int(kVideoBios, r);
}

// Input status 1 is at 3DAh with colour addressing, 3BAh in mode 7.
void WaitRetraceEnd(uint16_t status = kInputStatus1) {
  while ((In(status) & kStatusVerticalRetrace) == 0) {
  }
  while ((In(status) & kStatusVerticalRetrace) != 0) {
  }
}

// From the end of a vertical retrace, the display's scan lines one by one:
// wait for the line's display period, then for its horizontal blanking. The
// count stops at `limit` lines or at the next retrace. Returns with the beam
// in the horizontal blanking of the last line counted.
int CountLines(int limit = 100000, uint16_t status = kInputStatus1) {
  int lines = 0;
  while (lines < limit) {
    uint8_t v = 0;
    while (((v = In(status)) & kStatusDisplayDisabled) != 0 && (v & kStatusVerticalRetrace) == 0) {
    }
    if ((v & kStatusVerticalRetrace) != 0) {
      break;
    }
    while ((In(status) & kStatusDisplayDisabled) == 0) {
    }
    ++lines;
  }
  return lines;
}

// The pulses of bit 0 between two vertical retraces: every displayed line,
// from the CRTC's vertical display end (12h with bits 8 and 9 in 07h).
TEST(RasterTiming, BitZeroPulsesOnceAScanLine) {
  struct Case {
    std::string what;
    std::function<void()> set;
    int lines;
    uint16_t status = kInputStatus1;
  };
  const Case cases[] = {
      {"mode 13h: 12h 8Fh, 07h bit 1", [] { SetMode(0x13); }, 400},
      {"text mode 3", [] { SetMode(0x03); }, 400},
      {"mode 7, at 3BAh: 12h 8Fh, 07h bit 1", [] { SetMode(0x07); }, 400, kInputStatus1Mono},
      {"320x240 tweaked: 12h DFh, 07h 3Eh", [] { tweakmode::SetTweakMode(1, 320); }, 480},
      {"376x282 tweaked: 12h 33h, 07h F0h", [] { tweakmode::SetTweakMode(4, 376); }, 564},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    MachineScope scope(m);
    SetMode(0x13);
    c.set();
    for (int frame = 0; frame < 3; ++frame) {
      WaitRetraceEnd(c.status);
      const uint64_t refresh = m.Refresh();
      EXPECT_EQ(CountLines(100000, c.status), c.lines) << "frame " << frame;
      EXPECT_EQ(m.Refresh(), refresh + 1) << "the count ends at the next frame's retrace";
      EXPECT_NE(In(c.status) & kStatusVerticalRetrace, 0);
    }
  }
}

// Bit 0's edges are where the CRTC puts them: the display period of each
// line is 01h + 1 character clocks of the 00h + 5 of a line, so in mode 13h
// (a line of 800 dots at 25.175 MHz, 640 displayed) it lasts 25.42 us of
// 31.78 us. A poll loop is moved to each edge, not past it.
TEST(RasterTiming, EdgesOfBitZeroAreAtTheHorizontalDisplayEnd) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  CountLines(10);  // in the blanking of line 9
  const double blank = m.Seconds();
  while ((In(kInputStatus1) & kStatusDisplayDisabled) != 0) {
  }
  const double line10 = m.Seconds();
  while ((In(kInputStatus1) & kStatusDisplayDisabled) == 0) {
  }
  const double end10 = m.Seconds();
  constexpr double kLine = 800 / 25.175e6, kDisplay = 640 / 25.175e6;
  EXPECT_NEAR(line10 - blank, kLine - kDisplay, 1e-9);
  EXPECT_NEAR(end10 - line10, kDisplay, 1e-9);
}

// A loop that reads 3DAh at one place and tests only bit 3 is a wait for the
// retrace: it sees the retrace start at its line, whatever bit 0 does under it.
TEST(RasterTiming, AWaitOnBitThreeAloneEndsAtTheRetrace) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  while ((In(kInputStatus1) & kStatusDisplayDisabled) != 0) {
  }
  const double top = m.Seconds();  // line 0's display begins
  const uint64_t refresh = m.Refresh();
  CountLines(5);
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  EXPECT_EQ(m.Refresh(), refresh);
  // Vertical retrace start 9Ch (07h bit 2 set: 19Ch) = line 412 of the frame.
  EXPECT_NEAR(m.Seconds() - top, 412 * 800 / 25.175e6, 1e-9);
}

// A change made when the loop has counted N lines (the beam in the blanking
// after line N - 1) shows from scan line N: frame line N / 2 of mode 13h for
// even N; for odd N, inside a row, the frame has all 400 scan lines.
TEST(RasterTiming, ChangesMadeAtLineNShowFromLineN) {
  struct Case {
    std::string what;
    int n;
    std::function<void()> change;
    // What frame line y (of `rows` lines) shows from the change on, as the
    // address of its first pixel and its pan; before it: 320 (y * 200 / rows).
    uint32_t (*address)(int y, int from);
    int shift;
  };
  auto crtc = [](uint8_t index, uint8_t value) {
    Out(kCrtcIndex, index);
    Out(kCrtcData, value);
  };
  auto attr = [](uint8_t index, uint8_t value) {
    In(kInputStatus1);
    Out(kAttrIndexData, static_cast<uint8_t>(index | kAttrPaletteAddressSource));
    Out(kAttrIndexData, value);
  };
  const Case cases[] = {
      {"pel panning 4", 120, [&] { attr(kAttrHorizontalPanning, 4); },
       [](int y, int) { return 320u * static_cast<uint32_t>(y); }, 2},
      {"pel panning 2, inside a row", 121, [&] { attr(kAttrHorizontalPanning, 2); },
       [](int y, int) { return 320u * static_cast<uint32_t>(y / 2); }, 1},
      {"offset 50h: two rows a row", 200, [&] { crtc(kCrtcOffset, 0x50); },
       [](int y, int from) { return 320u * static_cast<uint32_t>(from + 2 * (y - from)); }, 0},
      {"line compare 299", 100,
       [&] {
         crtc(kCrtcLineCompare, 299 & 0xFF);
         Out(kCrtcIndex, kCrtcOverflow);
         const uint8_t ov = In(kCrtcData);
         Out(kCrtcData, static_cast<uint8_t>(ov | kCrtcLineCompareBit8));
         Out(kCrtcIndex, kCrtcMaxScanLine);
         const uint8_t ms = In(kCrtcData);
         Out(kCrtcData, static_cast<uint8_t>(ms & ~kCrtcLineCompareBit9));
       },
       // after scan line 299 the address restarts at 0: frame line 150 on
       [](int y, int) { return y < 150 ? 320u * static_cast<uint32_t>(y) : 320u * static_cast<uint32_t>(y - 150); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    MachineScope scope(m);
    SetMode(0x13);
    for (uint32_t a = 0; a < 0x10000; ++a) {
      Poke(0xA000, static_cast<uint16_t>(a), static_cast<uint8_t>(a * 7 + (a >> 8) * 13));
    }
    WaitRetraceEnd();
    Keep keep(m.Refresh() + 1);  // the frame whose display comes next
    m.AddSink(&keep);
    ASSERT_EQ(CountLines(c.n), c.n);
    c.change();
    WaitRetraceEnd();
    ASSERT_TRUE(keep.kept());
    const Frame& f = keep.frame();
    const int rows = c.n % 2 == 0 ? 200 : 400;
    ASSERT_EQ(f.height, rows);
    const int from = c.n * rows / 400;
    for (int y = 0; y < rows; ++y) {
      const uint32_t address = y < from ? 320u * static_cast<uint32_t>(y * 200 / rows) : c.address(y, from);
      const int shift = y < from ? 0 : c.shift;
      for (int x = 0; x < 320; ++x) {
        const uint32_t a = (address + static_cast<uint32_t>(x + shift)) & 0xFFFF;
        ASSERT_EQ(f.At(x, y), static_cast<uint8_t>(a * 7 + (a >> 8) * 13)) << "line " << y << " x " << x;
      }
    }
  }
}

// The DAC written at line 100 and again at line 300 (a palette switched
// twice down the screen): three palettes, from rows 50 and 150.
TEST(RasterTiming, TheDacWrittenAtALineGivesItsPaletteFromThatRow) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  Fill({0, 0xA000}, 1, 64000);
  auto set = [](uint8_t r, uint8_t g, uint8_t b) {
    Out(kDacWriteIndex, 1);
    Out(kDacData, r);
    Out(kDacData, g);
    Out(kDacData, b);
  };
  set(0, 0, 63);
  WaitRetraceEnd();
  Keep keep(m.Refresh() + 1);
  m.AddSink(&keep);
  CountLines(100);
  set(63, 0, 0);
  CountLines(200);
  set(0, 63, 0);
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  set(0, 0, 63);  // in the retrace: for the next frame
  ASSERT_TRUE(keep.kept());
  const Frame& f = keep.frame();
  ASSERT_EQ(f.height, 200);
  ASSERT_EQ(f.palette_changes.size(), 2u);
  EXPECT_EQ(f.palette_changes[0].row, 50);
  EXPECT_EQ(f.palette_changes[1].row, 150);
  EXPECT_EQ(f.ColorAt(0, 49), (Rgb6{0, 0, 63}));
  EXPECT_EQ(f.ColorAt(0, 50), (Rgb6{63, 0, 0}));
  EXPECT_EQ(f.ColorAt(319, 149), (Rgb6{63, 0, 0}));
  EXPECT_EQ(f.ColorAt(319, 150), (Rgb6{0, 63, 0}));
  EXPECT_EQ(f.ColorAt(0, 199), (Rgb6{0, 63, 0}));
}

// Video memory written while the beam is at line 200 (frame line 100): the
// rows below show it in this frame, the rows above in the next one only.
TEST(RasterTiming, MemoryWrittenMidFrameShowsBelowTheBeamNowAndAboveItNextFrame) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  Keep now(m.Refresh() + 1), next(m.Refresh() + 2);
  m.AddSink(&now);
  m.AddSink(&next);
  CountLines(200);
  Fill({0, 0xA000}, 9, 64000);
  WaitRetraceEnd();
  WaitRetraceEnd();
  ASSERT_TRUE(now.kept() && next.kept());
  for (int y : {0, 50, 99}) {
    EXPECT_EQ(now.frame().At(160, y), 0) << y;
    EXPECT_EQ(next.frame().At(160, y), 9) << y;
  }
  for (int y : {100, 150, 199}) {
    EXPECT_EQ(now.frame().At(160, y), 9) << y;
  }
}

}  // namespace
}  // namespace pc
