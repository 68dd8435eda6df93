// starfield: its rotation, projection and colour examples, the z wrap, and
// whole runs headless whose captured frames are compared with frames worked
// out here from the cloud's rules.

#include "programs/starfield/starfield.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

using starfield::Point;

TEST(Starfield, SineTableSamplesAndTheNegatedCosineLookup) {
  EXPECT_EQ((std::array<int16_t, 5>{starfield::SineTable[0], starfield::SineTable[1], starfield::SineTable[2],
                                    starfield::SineTable[3], starfield::SineTable[4]}),
            (std::array<int16_t, 5>{0, 3, 6, 9, 13}));
  EXPECT_EQ(starfield::SinLookup(64), 128);
  EXPECT_EQ(starfield::SineTable[128], 0);
  EXPECT_EQ(starfield::SineTable[192], -128);
  EXPECT_EQ(starfield::SineTable[255], -3);
  EXPECT_EQ(starfield::CosLookup(0), -128);
  EXPECT_EQ(starfield::CosLookup(63), -3);
  EXPECT_EQ(starfield::CosLookup(64), 0);
}

TEST(Starfield, EverySineTableEntryIsTheRoundedSine) {
  // The frame model below looks its sines up in the program's own table, so
  // a wrong entry would show in neither: check all 256 against the sine.
  for (int i = 0; i < 256; ++i) {
    const double v = 128.0 * std::sin(2.0 * std::numbers::pi * i / 256.0);
    const auto want = static_cast<int16_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
    EXPECT_EQ(starfield::SineTable[static_cast<size_t>(i)], want) << "entry " << i;
  }
}

TEST(Starfield, AngleZeroLeavesThePointAndProjectsTheExample) {
  const Point p = starfield::Rotate(Point{10, 20, 30}, 0);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 20);
  EXPECT_EQ(p.z, 30);
  int16_t x = 0, y = 0;
  starfield::Project(p, x, y);
  EXPECT_EQ(x, 171);
  EXPECT_EQ(y, 122);
  EXPECT_EQ(starfield::DepthColor(p.z), 33);
}

TEST(Starfield, DepthColorRoundsTowardsMinusInfinity) {
  EXPECT_EQ(starfield::DepthColor(-1), 29);
  EXPECT_EQ(starfield::DepthColor(-8), 29);
  EXPECT_EQ(starfield::DepthColor(-9), 28);
  EXPECT_EQ(starfield::DepthColor(7), 30);
}

// The frame loop worked out independently: the turn by the plain formulas in
// int arithmetic (nothing wraps for coordinates within +-125), the eye at
// (0, 0, 250), erase and draw interleaved point by point.
struct Model {
  std::array<Point, starfield::kPointCount> points{};
  std::array<int, starfield::kPointCount> dx{}, dy{};
  std::vector<uint8_t> screen = std::vector<uint8_t>(320 * 200, 0);
  int angle = 0;

  static int Div(int v) { return v / 128; }  // truncating, as the 16-bit division
  void Frame() {
    const int s = starfield::SineTable[angle & 255], c = starfield::SineTable[(angle + 192) & 255];
    for (int i = 0; i < starfield::kPointCount; ++i) {
      auto on = [](int x, int y) { return x >= 0 && x < 320 && y >= 0 && y < 200; };
      if (on(dx[i], dy[i])) {
        screen[static_cast<size_t>(dy[i] * 320 + dx[i])] = 0;
      }
      Point& p = points[i];
      const int t1 = Div(c * p.x - s * p.z), t2 = Div(c * p.y - s * t1), t3 = Div(s * p.x + c * p.z);
      const int x = Div(s * p.y + c * t1), y = Div(s * t3 + c * t2), z = Div(c * t3 - s * t2);
      dx[i] = x * 250 / (250 - z) + 160;
      dy[i] = y * 250 / (250 - z) + 100;
      if (on(dx[i], dy[i])) {
        const int floor8 = z >= 0 ? z / 8 : -((-z + 7) / 8);
        screen[static_cast<size_t>(dy[i] * 320 + dx[i])] = static_cast<uint8_t>(floor8 + 30);
      }
      p.z = static_cast<int16_t>(p.z + 2 > 125 ? -125 : p.z + 2);
    }
    ++angle;
  }
};

// The cloud a run starts from, worked out from its rules: the generator is
// seeded with the DOS time of day as INT 21h 2Ch gives it (CX:DX, hour and
// minute over second and hundredths) and steps seed * 134775813 + 1; a draw
// in 0 .. range - 1 is the seed's high 32 bits of seed * range; each point
// takes x, y, z in that order, each a draw in 0..249 less 125.
std::array<Point, starfield::kPointCount> ModelCloud(uint32_t clock_seconds) {
  pc::MachineConfig c;
  c.clock_seconds = clock_seconds;
  pc::Machine m(c);
  pc::MachineScope scope(m);
  pc::Regs t;
  t.SetAH(pc::dos::kGetTime);
  pc::Int(pc::kDos, t);
  // The hundredths come from the BIOS tick count; the rest is the clock as set.
  EXPECT_EQ(t.CH() * 3600u + t.CL() * 60u + t.DH(), clock_seconds) << "the DOS time of day at the start";
  EXPECT_LT(t.DL(), 100);
  uint32_t seed = static_cast<uint32_t>(t.cx) << 16 | t.dx;
  auto draw = [&seed] {
    seed = seed * 134775813u + 1u;
    return static_cast<int16_t>(static_cast<int>((static_cast<uint64_t>(seed) * 250) >> 32) - 125);
  };
  std::array<Point, starfield::kPointCount> cloud{};
  for (Point& p : cloud) {
    p.x = draw();
    p.y = draw();
    p.z = draw();
  }
  return cloud;
}

Model StartingModel(uint32_t clock_seconds) {
  Model model;
  model.points = ModelCloud(clock_seconds);
  model.dx.fill(-1);
  model.dy.fill(-1);
  return model;
}

struct ClockCase {
  const char* clock;  // DEMO_CLOCK
  uint32_t seconds;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << "DEMO_CLOCK=" << c.clock; }

constexpr ClockCase kClockCases[] = {
    {"00:00:00", 0},
    {"07:30:15", 7 * 3600 + 30 * 60 + 15},
    {"12:00:00", 12 * 3600},
    {"12:00:01", 12 * 3600 + 1},
    {"23:59:59", 23 * 3600 + 59 * 60 + 59},
};

class StarfieldClock : public testing::TestWithParam<ClockCase> {};

TEST(StarfieldClocks, EveryClockOfTheTableSeedsACloudOfItsOwn) {
  for (size_t i = 0; i < std::size(kClockCases); ++i) {
    for (size_t j = i + 1; j < std::size(kClockCases); ++j) {
      const auto a = ModelCloud(kClockCases[i].seconds), b = ModelCloud(kClockCases[j].seconds);
      EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin(),
                              [](const Point& p, const Point& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }))
          << kClockCases[i].clock << " and " << kClockCases[j].clock;
    }
  }
}

// The cloud fills -125..124 on each axis and is placed by the clock at start:
// the first frames of a run at each DEMO_CLOCK show the cloud its time seeds.
TEST_P(StarfieldClock, CloudSpansItsRangeAndFollowsTheClock) {
  const ClockCase& c = GetParam();
  const auto cloud = ModelCloud(c.seconds);
  int lo = 0, hi = 0;
  for (const Point& p : cloud) {
    for (const int v : {p.x, p.y, p.z}) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  EXPECT_LE(lo, -115) << "303 draws in 250 values reach near both ends";
  EXPECT_GE(hi, 114);
  {
    // The program's own cloud at that time of day, in-process, point for point.
    pc::MachineConfig config;
    config.clock_seconds = c.seconds;
    pc::Machine m(config);
    pc::MachineScope scope(m);
    starfield::InitCloud();
    for (size_t i = 0; i < cloud.size(); ++i) {
      const Point& p = starfield::CloudPoints[i];
      for (const int v : {p.x, p.y, p.z}) {
        ASSERT_TRUE(v >= -125 && v <= 124) << "point " << i << " has " << v;
      }
      ASSERT_TRUE(p.x == cloud[i].x && p.y == cloud[i].y && p.z == cloud[i].z)
          << "point " << i << ": (" << p.x << ", " << p.y << ", " << p.z << "), the clock's draws give (" << cloud[i].x
          << ", " << cloud[i].y << ", " << cloud[i].z << ")";
    }
  }

  testing_support::ScratchDir out("starfield-clock");
  const auto r = testing_support::RunProgram(
      "starfield", {{"DEMO_KEYS", "esc@4"}, {"DEMO_CAPTURE", out.path()}, {"DEMO_CLOCK", c.clock}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Model model = StartingModel(c.seconds);
  for (unsigned n = 0; n <= 4; ++n) {
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    ASSERT_TRUE(testing_support::FrameShows(f, 320, 200, model.screen, "refresh-" + std::to_string(n)));
    model.Frame();
  }
}

INSTANTIATE_TEST_SUITE_P(Clocks, StarfieldClock, testing::ValuesIn(kClockCases), [](const auto& param_info) {
  std::string name = std::string("At") + param_info.param.clock;
  std::erase(name, ':');
  return name;
});

TEST(StarfieldRun, CapturedFramesMatchTheCloudFrameByFrame) {
  testing_support::ScratchDir out("starfield");
  const auto r = testing_support::RunProgram("starfield", {{"DEMO_KEYS", "esc@120"}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(testing_support::CountFrames(out.path()), 121u);  // refreshes 0..120; Escape is seen in 120

  Model model = StartingModel(12 * 3600);  // the default clock
  for (unsigned n = 0; n <= 120; ++n) {
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    ASSERT_TRUE(testing_support::FrameShows(f, 320, 200, model.screen, "refresh-" + std::to_string(n)));
    if (n == 0) {
      for (uint8_t i = 0; i < 64; ++i) {
        EXPECT_EQ(f.palette[i], (pc::Rgb6{0, i, i})) << int(i);
      }
      pc::Machine fresh;
      pc::MachineScope scope(fresh);
      starfield::SetBiosMode(0x13);
      for (int i = 64; i < 256; ++i) {
        EXPECT_EQ(f.palette[i], fresh.vga().Dac(static_cast<uint8_t>(i))) << "entry " << i << " keeps the default";
      }
    }
    model.Frame();  // the frame drawn after this refresh's retrace
  }
}

TEST(StarfieldRun, SameSettingsGiveIdenticalFiles) {
  testing_support::ScratchDir a("sf-a"), b("sf-b");
  for (const auto* dir : {&a, &b}) {
    const auto r = testing_support::RunProgram(
        "starfield", {{"DEMO_KEYS", "esc@40"}, {"DEMO_CAPTURE", dir->path()}, {"DEMO_CAPTURE_FRAMES", "30..40"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(testing_support::CountFrames(a.path()), 11u);
  for (const char* name : {"/000030.png", "/000040.png"}) {
    std::ifstream fa(a.path() + name, std::ios::binary), fb(b.path() + name, std::ios::binary);
    const std::string sa((std::istreambuf_iterator<char>(fa)), {}), sb((std::istreambuf_iterator<char>(fb)), {});
    EXPECT_FALSE(sa.empty());
    EXPECT_EQ(sa, sb) << name;
  }
}

TEST(StarfieldRun, BadSettingIsRefusedBeforeAnythingRuns) {
  testing_support::ScratchDir out("sf-bad");
  const auto r = testing_support::RunProgram(
      "starfield", {{"DEMO_KEYS", "esc@5"}, {"DEMO_CAPTURE", out.path()}, {"DEMO_SPEED", "fast"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "starfield: DEMO_SPEED: 'fast' is not valid; it accepts paced or max\n");
  EXPECT_EQ(testing_support::CountFrames(out.path()), 0u);
  const auto missing = testing_support::RunProgram("starfield", {{"DEMO_CAPTURE", out.File("nowhere")}});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

TEST(StarfieldRun, FirstFrameErasesNothingNotEvenPastTheScreen) {
  // A remembered (-1, -1) is 65535 unsigned and never erased; erased anyway it
  // would land at offset FEBFh, past the 64,000 shown bytes, where no capture
  // sees it. A sentinel over the whole window does.
  pc::MachineConfig c;
  c.keys = {{0x01, 0, 1}};  // Escape from the start: exactly one frame
  pc::Machine m(c);
  pc::MachineScope scope(m);
  starfield::SetBiosMode(0x13);
  starfield::InitCloud();
  pc::Fill(pc::FarPtr{0, 0xA000}, 7, 0x10000);
  starfield::RunCloud();
  int zeros = 0, dots = 0;
  for (uint32_t off = 0; off < 0x10000; ++off) {
    const uint8_t v = pc::Peek(0xA000, static_cast<uint16_t>(off));
    zeros += v == 0;
    dots += v != 7;
  }
  EXPECT_EQ(zeros, 0) << "the first frame wrote colour 0 somewhere";
  EXPECT_GT(dots, 50) << "the frame drew its points";
}

TEST(StarfieldRun, ModelZWrapsFromTheNearEndToTheFarEnd) {
  pc::MachineConfig c;
  c.keys = {{0x01, 0, 1}};  // Escape from the start: exactly one frame
  pc::Machine m(c);
  pc::MachineScope scope(m);
  starfield::SetBiosMode(0x13);
  starfield::CloudPoints.fill(Point{0, 0, 0});
  starfield::CloudPoints[0].z = 124;  // + 2 = 126 > 125: back to the far end
  starfield::CloudPoints[1].z = 123;  // + 2 = 125: stays
  starfield::CloudPoints[2].z = -125;
  starfield::RunCloud();
  EXPECT_EQ(starfield::CloudPoints[0].z, -125);
  EXPECT_EQ(starfield::CloudPoints[1].z, 125);
  EXPECT_EQ(starfield::CloudPoints[2].z, -123);
}

}  // namespace
