// copper, the example effect timed inside a frame: a whole headless run whose
// captured frames are compared, pixel by pixel, with pictures worked out
// here from what the effect promises (examples/copper/copper.h) and from the
// card's and the timer's documented timing, not from its code: the bars'
// colours on each row, the logo's pan on each row, and the colour cycle
// stepped by a 50 Hz timer interrupt at the scan line the beam was on. Then
// the timer's steps per second as the pictures show them, and the time of
// day, which its handler keeps by chaining to the BIOS's.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "examples/copper/copper.h"
#include "lib/demolib.h"
#include "lib/testing.h"
#include "platform/bios/font_data.h"
#include "platform/display/capture.h"
#include "platform/machine.h"
#include "tests/support/run.h"

namespace {

using Rgb = std::array<int, 3>;

constexpr int kW = 320;
constexpr char kLogo[] = "RASTER";
constexpr int kLogoX = (320 - 6 * 32) / 2, kLogoY = 84;

const std::array<Rgb, 3> kBars = {{{63, 24, 0}, {0, 40, 63}, {40, 0, 63}}};
const std::array<Rgb, 16> kRamp = {{{63, 0, 0},
                                    {63, 24, 0},
                                    {63, 48, 0},
                                    {56, 63, 0},
                                    {32, 63, 0},
                                    {8, 63, 0},
                                    {0, 63, 16},
                                    {0, 63, 40},
                                    {0, 63, 63},
                                    {0, 40, 63},
                                    {0, 16, 63},
                                    {8, 0, 63},
                                    {32, 0, 63},
                                    {56, 0, 63},
                                    {63, 0, 48},
                                    {63, 0, 24}}};
const std::array<int, 16> kWobble = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0};

int PingPong(int n, int limit) {
  const int t = n % (2 * limit);
  return t <= limit ? t : 2 * limit - t;
}

// Row r's background in pass p: each bar lights 12 rows either side of its
// centre at level 63 - 5d, the larger component winning.
Rgb Background(int r, int p) {
  Rgb c{};
  for (int k = 0; k < 3; ++k) {
    const int d = std::abs(r - (12 + PingPong(3 * p + 50 * k, 175)));
    if (d <= 12) {
      for (size_t i = 0; i < 3; ++i) {
        c[i] = std::max(c[i], kBars[static_cast<size_t>(k)][i] * (63 - 5 * d) / 63);
      }
    }
  }
  return c;
}

// The logo's DAC entry at screen pixel (x, y), 0 where it does not draw.
int LogoEntry(int x, int y) {
  const int u = (x - kLogoX) / 4, v = (y - kLogoY) / 4;
  if (x < kLogoX || y < kLogoY || u >= 48 || v >= 8) {
    return 0;
  }
  const uint8_t bits = pc::kRomFont8x8[static_cast<uint8_t>(kLogo[u / 8]) * 8 + v];
  return ((bits << (u % 8)) & 0x80) != 0 ? 1 + (u + v) % 16 : 0;
}

// The timing: frame 0 runs at text mode 3's (the machine starts there: 900
// dots a line at 28.322 MHz), every later one at mode 13h's (800 dots at
// 25.175 MHz), 449 lines each; a scan line is drawn when its display period
// ends (640 of its 800 dots). The timer was given 23,864 at time 0: its
// interrupts come every 23,864 / 1,193,182 s.
constexpr double kLine13 = 800 / 25.175e6, kLineText = 900 / 28.322e6;
int64_t Ps(double seconds) { return std::llround(seconds * 1e12); }
int64_t FrameStart(int n) { return n == 0 ? 0 : Ps(449 * kLineText) + (n - 1) * Ps(449 * kLine13); }
int64_t LineDrawn(int n, int s) {
  return FrameStart(n) + static_cast<int64_t>(s * kLine13 * 1e12 + 0.5) + Ps(kLine13 * 640 / 800);
}
const int64_t kTick = std::llround(23864 / 1193182.0 * 1e12);
// Interrupts before scan line s of frame n was drawn: the colour cycle's step there.
int Ticks(int n, int s) {
  const int64_t at = LineDrawn(n, s);
  return static_cast<int>((at - 1) / kTick);
}

Rgb Expected(int n, int x, int s) {
  const int r = s / 2, p = n - 1;
  const int pan = kWobble[static_cast<size_t>((r + 2 * p) % 16)];
  const int address = r * kW + x + pan;  // a panned line reads on into the next row's bytes
  const int entry = LogoEntry(address % kW, address / kW);
  return entry == 0 ? Background(r, p) : kRamp[static_cast<size_t>((entry - 1 + Ticks(n, s)) % 16)];
}

int Expand(int v) { return (v << 2) | (v >> 4); }

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture Load(const std::string& dir, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "/%06d.png", n);
  Picture p;
  std::string error;
  EXPECT_TRUE(pc::ReadPngColors(dir + name, p.width, p.height, p.rgb, &error)) << error;
  return p;
}

// Every frame from the first pass on: every pixel as the rules give it. A
// frame whose colour cycle stepped between the two scan lines of a row holds
// all 400 scan lines; the rules say which frames those are.
TEST(CopperRun, EveryFrameShowsTheBarsTheWobbleAndTheCycleAtTheirLines) {
  testing_support::ScratchDir out("copper");
  constexpr int kLast = 420;  // six seconds: the bars walk a whole way down and back
  const auto r = testing_support::RunProgram(
      "copper", {{"DEMO_KEYS", "esc@" + std::to_string(kLast + 1)}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int split_frames = 0;
  for (int n = 1; n <= kLast; ++n) {
    const Picture pic = Load(out.path(), n);
    bool split = false;
    for (int y = 0; y < 200; ++y) {
      split = split || Ticks(n, 2 * y) != Ticks(n, 2 * y + 1);
    }
    ASSERT_EQ(pic.width, kW);
    ASSERT_EQ(pic.height, split ? 400 : 200) << "frame " << n;
    split_frames += split ? 1 : 0;
    for (int y = 0; y < pic.height; ++y) {
      const int s = split ? y : 2 * y;
      for (int x = 0; x < kW; ++x) {
        const Rgb want = Expected(n, x, s);
        const Rgb got = pic.At(x, y);
        ASSERT_EQ(got, (Rgb{Expand(want[0]), Expand(want[1]), Expand(want[2])}))
            << "frame " << n << " line " << y << " x " << x << " (ticks " << Ticks(n, s) << ")";
      }
    }
  }
  EXPECT_GT(split_frames, 0) << "no step fell inside a row: the case is not tried";
}

// The cycle's steps as the pictures show them: a logo pixel's colour moves
// one step along the ramp for every interrupt. Over ten seconds of frames
// the steps are 50 a second, within one.
TEST(CopperRun, TheColorCycleStepsFiftyTimesASecond) {
  testing_support::ScratchDir out("copper-rate");
  constexpr int kFrames = 701;  // 10 s
  const auto r = testing_support::RunProgram(
      "copper", {{"DEMO_KEYS", "esc@" + std::to_string(kFrames + 1)}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A lit glyph pixel near the logo's top and one near its bottom: the left
  // screen pixel of its 4x4 block shows it whatever the row's pan (0..3).
  struct Probe {
    int x, y, entry;
  };
  std::vector<Probe> probes;
  for (const int v : {0, 5}) {
    for (int u = 0; u < 48; ++u) {
      const int x = kLogoX + 4 * u, y = kLogoY + 4 * v;
      if (LogoEntry(x, y) != 0) {
        probes.push_back({x, y, LogoEntry(x, y)});
        break;
      }
    }
  }
  ASSERT_EQ(probes.size(), 2u);
  int steps = 0, last = -1;
  for (int n = 1; n <= kFrames; ++n) {
    const Picture pic = Load(out.path(), n);
    const int per = pic.height / 200;
    for (const Probe& pr : probes) {
      const Rgb c = pic.At(pr.x, pr.y * per);
      int step = -1;
      for (int i = 0; i < 16; ++i) {
        const Rgb& e = kRamp[static_cast<size_t>(i)];
        if (c == Rgb{Expand(e[0]), Expand(e[1]), Expand(e[2])}) {
          step = (i - (pr.entry - 1) + 16) % 16;  // entry e shows kRamp[(e - 1 + step) % 16]
        }
      }
      ASSERT_GE(step, 0) << "frame " << n << " line " << pr.y << ": not a colour of the ramp";
      if (last >= 0) {
        steps += (step - last + 16) % 16;  // 50 Hz against 70: at most one step between two probes
      }
      last = step;
    }
  }
  const double seconds = (kFrames - 1) / 70.086;
  EXPECT_NEAR(steps, 50 * seconds, 1.0);
}

// The handler runs the timer at 50 Hz and calls the BIOS's INT 08h whenever
// 65,536 of the timer's counts have gone by: the BIOS counts its 18.2 ticks
// a second and the DOS time of day keeps; at the end the BIOS's vector and
// rate are back.
TEST(CopperRun, TheTimeOfDayKeepsWhileTheTimerRunsFaster) {
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  config.keys = {{0x01, 701, 702}};  // Escape at 10 s
  pc::Machine m(config);
  pc::MachineScope scope(m);
  demolib::Startup({demolib::Unit::Gfx13});
  const uint32_t ticks = m.BiosTicks();
  const pc::FarPtr bios = m.InterruptVector(0x08);
  try {
    copper::Main();
  } catch (const pc::ProgramEnd&) {
  }
  const double seconds = m.Seconds();
  EXPECT_NEAR(static_cast<double>(m.BiosTicks() - ticks), seconds * 1193182.0 / 65536.0, 1.0);
  EXPECT_EQ(m.InterruptVector(0x08), bios);
  // Back at the BIOS's rate: ten more seconds are 182 ticks.
  const uint32_t before = m.BiosTicks();
  m.AdvanceTo(m.Now() + 10'000'000'000'000);
  EXPECT_NEAR(static_cast<double>(m.BiosTicks() - before), 10 * 1193182.0 / 65536.0, 1.0);
  demolib::ResetForTest();
}

}  // namespace
