// dotsphere: the sphere's points and the overflow path, the turn of the
// horizontal step, and whole runs headless whose captured frames are compared
// with frames worked out here from the sphere's rules.

#include "programs/dotsphere/dotsphere.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "lib/trig3d.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/run.h"

namespace {

using dotsphere::SpherePoint;

// Console text of in-process runs.
std::string g_console;
void CaptureConsole(std::string_view text) { g_console.append(text); }

// A machine with the program's library units initialised, as at start-up.
struct Program {
  explicit Program(pc::MachineConfig c = pc::MachineConfig::VgaColor()) : machine(std::move(c)), scope(machine) {
    machine.SetConsoleMirror(CaptureConsole);
    g_console.clear();
    demolib::ResetForTest();
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    dotsphere::XStep = 1;  // a static of the program: back to its initial value
  }
  pc::Machine machine;
  pc::MachineScope scope;
};

// The sphere from its description: A = 2 pi - 0.3 j (21 values), B = pi - 0.3 k
// (11 values), grouped by A, coordinates rounded half away from zero.
std::vector<SpherePoint> ExpectedSphere() {
  std::vector<SpherePoint> points;
  for (int j = 0; j < 21; ++j) {
    const double a = 2 * std::numbers::pi - 0.3 * j;
    for (int k = 0; k < 11; ++k) {
      const double b = std::numbers::pi - 0.3 * k;
      points.push_back(SpherePoint{static_cast<int16_t>(std::round(40 * std::cos(a) * std::sin(b))),
                                   static_cast<int16_t>(std::round(40 * std::cos(b))),
                                   static_cast<int16_t>(std::round(40 * std::sin(a) * std::sin(b)))});
    }
  }
  return points;
}

TEST(DotsphereSphere, TwoHundredThirtyOnePointsWithTheExampleValues) {
  std::array<SpherePoint, dotsphere::MaxSpherePoints> table{};
  const auto count = dotsphere::GenerateSpherePoints(dotsphere::SphereStep, table);
  ASSERT_TRUE(count.has_value());
  ASSERT_EQ(*count, 231);
  for (int n = 1; n <= 221; n += 11) {
    EXPECT_EQ(table[n - 1], (SpherePoint{0, -40, 0})) << "point " << n << " is the bottom pole";
  }
  EXPECT_EQ(table[1], (SpherePoint{12, -38, 0}));
  EXPECT_EQ(table[10], (SpherePoint{6, 40, 0}));
  EXPECT_EQ(table[230], (SpherePoint{5, 40, 2}));
  const std::vector<SpherePoint> expected = ExpectedSphere();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i], expected[i]) << "point " << i + 1;
  }
}

TEST(DotsphereSphere, ATableFilledExactlyIsCompleteAndOneShortOverflows) {
  std::vector<SpherePoint> exact(231), short_by_one(230);
  EXPECT_EQ(dotsphere::GenerateSpherePoints(dotsphere::SphereStep, exact), std::optional<uint16_t>(231));
  EXPECT_EQ(exact.back(), (SpherePoint{5, 40, 2}));
  EXPECT_EQ(dotsphere::GenerateSpherePoints(dotsphere::SphereStep, short_by_one), std::nullopt);
  // A finer step gives 63 x 32 = 2016 points: more than the 1000-entry table.
  std::array<SpherePoint, dotsphere::MaxSpherePoints> table{};
  EXPECT_EQ(dotsphere::GenerateSpherePoints(0.1, table), std::nullopt);
}

TEST(DotsphereSphere, BuildWritesTheMessageSetsMode13hAndTheRamp) {
  Program p;
  dotsphere::BuildSphere();
  EXPECT_EQ(g_console, "calculating sphere-data...\r\n");
  EXPECT_EQ(dotsphere::PointCount, 231);
  EXPECT_EQ(dotsphere::SpherePoints[1], (SpherePoint{12, -38, 0}));
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 0x13);
  for (int i = 1; i <= 128; ++i) {
    const auto grey = static_cast<uint8_t>(i / 4 + 10);
    // Blue runs to 79; the DAC keeps six bits, so 98..128 hold 0..15.
    const auto blue = static_cast<uint8_t>((i / 2 + 15) & 0x3F);
    EXPECT_EQ(p.machine.vga().Dac(static_cast<uint8_t>(i)), (pc::Rgb6{grey, grey, blue})) << "entry " << i;
  }
  EXPECT_EQ(p.machine.vga().Dac(98).b, 0);
  EXPECT_EQ(p.machine.vga().Dac(128).b, 15);
}

TEST(DotsphereSphere, OverflowReportsAndFailsStillInTextMode) {
  Program p;
  dotsphere::PointCount = 0;
  try {
    dotsphere::BuildSphereWithStep(0.1);
    FAIL() << "an overflowing table let BuildSphere return";
  } catch (const pc::ProgramEnd& e) {
    EXPECT_NE(e.code, 0) << "the sphere was not built: a failure, not a normal end";
  }
  EXPECT_EQ(g_console, "calculating sphere-data...\r\nto many points, change step...\r\n");
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3) << "the video mode has not been changed";
  EXPECT_EQ(dotsphere::PointCount, 0);
}

TEST(DotsphereAnimation, BounceTableIsTheParabolaRowByRow) {
  // The frame model reads the program's own table, so an entry typed wrong
  // would pass it: the table as published, 16 entries a row.
  // clang-format off
  const std::array<std::array<uint8_t, 16>, 16> kRows = {{
      {123, 121, 119, 117, 115, 114, 112, 110, 108, 106, 104, 103, 101, 99, 97, 96},
      {94, 92, 91, 89, 87, 86, 84, 82, 81, 79, 78, 76, 75, 73, 72, 70},
      {69, 67, 66, 64, 63, 62, 60, 59, 58, 56, 55, 54, 52, 51, 50, 49},
      {48, 46, 45, 44, 43, 42, 41, 39, 38, 37, 36, 35, 34, 33, 32, 31},
      {30, 29, 28, 27, 26, 26, 25, 24, 23, 22, 21, 21, 20, 19, 18, 17},
      {17, 16, 15, 15, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8},
      {7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2},
      {2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2},
      {2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7, 8},
      {8, 9, 9, 10, 11, 11, 12, 12, 13, 14, 14, 15, 16, 16, 17, 18},
      {19, 19, 20, 21, 22, 23, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
      {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49},
      {51, 52, 53, 54, 56, 57, 58, 60, 61, 62, 64, 65, 67, 68, 69, 71},
      {72, 74, 75, 77, 78, 80, 82, 83, 85, 86, 88, 90, 91, 93, 95, 96},
      {98, 100, 102, 103, 105, 107, 109, 111, 113, 114, 116, 118, 120, 122, 124, 126},
  }};
  // clang-format on
  for (size_t i = 0; i < 256; ++i) {
    EXPECT_EQ(dotsphere::BounceTable[i], kRows[i / 16][i % 16]) << "entry " << i;
    EXPECT_EQ(dotsphere::BounceTable[i] == 0, i >= 119 && i <= 134) << "the low point lies at 119..134";
  }
}

TEST(DotsphereAnimation, XStepTurnsAfterTheAdditionAt281And39) {
  dotsphere::XStep = 1;
  uint16_t x = dotsphere::StartXOffset;
  std::vector<int> drawn{x};
  for (int frame = 1; frame <= 484; ++frame) {
    dotsphere::StepXOffset(x);
    drawn.push_back(x);
  }
  std::vector<int> expected;
  for (int v = 40; v <= 281; ++v) {
    expected.push_back(v);
  }
  for (int v = 280; v >= 39; --v) {
    expected.push_back(v);
  }
  expected.push_back(40);  // frame 485 starts the next period
  EXPECT_EQ(drawn, expected);
  EXPECT_EQ(dotsphere::XStep, 1);
}

TEST(DotsphereAnimation, DotColorShiftsRightWithSign) {
  const std::array<std::pair<int16_t, int>, 6> cases = {{{-40, 20}, {40, 60}, {0, 40}, {1, 40}, {-1, 39}, {-3, 38}}};
  for (const auto& [z, color] : cases) {
    EXPECT_EQ(dotsphere::DotColor(z), color) << "z " << z;
  }
}

TEST(DotsphereAnimation, FirstFrameErasesNothing) {
  pc::MachineConfig c;
  c.keys = {{0x01, 0, 1}};  // Escape from the start: exactly one frame
  Program p(c);
  dotsphere::BuildSphere();
  // A sentinel in the whole graphics window, the bytes past the screen included.
  pc::Fill(pc::FarPtr{0, 0xA000}, 7, 0x10000);
  dotsphere::AnimateSphere();
  int zeros = 0, dots = 0;
  for (uint32_t off = 0; off < 0x10000; ++off) {
    const uint8_t v = pc::Peek(0xA000, static_cast<uint16_t>(off));
    zeros += v == 0;
    dots += v != 7;
  }
  EXPECT_EQ(zeros, 0);
  EXPECT_GT(dots, 100);
  EXPECT_EQ(pc::Peek(0xA000, 78 * 320 + 28), 40) << "model point 2 at (28, 78)";
}

// The frame loop worked out independently. The turn and the projection are
// trig3d's (tested in trig3d_test); the placement, bounce, turn of the step,
// colours and the interleaved erase are the program's rules, rebuilt here.
struct Model {
  std::vector<SpherePoint> points = ExpectedSphere();
  std::vector<int> dx = std::vector<int>(231, -1), dy = std::vector<int>(231, -1);
  std::vector<uint8_t> screen = std::vector<uint8_t>(320 * 200, 0);
  int x_offset = 40, x_step = 1, bounce = 128, angle = 0;

  void Frame() {
    auto on = [](int x, int y) { return x >= 0 && x < 320 && y >= 0 && y < 200; };
    for (size_t i = 0; i < points.size(); ++i) {
      if (on(dx[i], dy[i])) {
        screen[static_cast<size_t>(dy[i] * 320 + dx[i])] = 0;
      }
      int16_t x = points[i].x, y = points[i].y, z = points[i].z, sx = 0, sy = 0;
      const auto a = static_cast<uint8_t>(angle);
      trig3d::RotateInt(x, y, z, a, a, a);
      trig3d::Project(sx, sy, x, y, z);
      dx[i] = sx + x_offset;
      dy[i] = sy + dotsphere::BounceTable[static_cast<size_t>(bounce)] + 40;
      if (on(dx[i], dy[i])) {
        const int half = z >= 0 ? z / 2 : -((-z + 1) / 2);  // towards minus infinity
        screen[static_cast<size_t>(dy[i] * 320 + dx[i])] = static_cast<uint8_t>(half + 40);
      }
    }
    x_offset += x_step;
    if (x_offset == 281 || x_offset == 39) {
      x_step = -x_step;
    }
    bounce = (bounce + 2) % 256;
    angle = (angle + 1) % 256;
  }
};

TEST(DotsphereRun, CapturedFramesMatchTheSphereFrameByFrame) {
  testing_support::ScratchDir out("dotsphere");
  // 490 frames: one full back-and-forth of the offset (484) and almost four bounces.
  const auto r = testing_support::RunProgram("dotsphere", {{"DEMO_KEYS", "esc@490"}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "calculating sphere-data...\r\n");
  ASSERT_TRUE(testing_support::HasFrame(out.path(), 490));

  demolib::ResetForTest();
  trig3d::InitTrigTables();
  pc::Frame defaults;
  {
    pc::Machine fresh;
    pc::MachineScope scope(fresh);
    gfx13::SetVideoMode(0x13);
    defaults = fresh.Snapshot();
  }
  Model model;
  for (unsigned n = 0; n <= 490; ++n) {
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    ASSERT_TRUE(testing_support::FrameShows(f, 320, 200, model.screen, "refresh-" + std::to_string(n)));
    if (n == 0) {
      for (int i = 129; i < 256; ++i) {
        EXPECT_EQ(f.palette[i], defaults.palette[i]) << "entry " << i << " keeps the mode's default";
      }
      EXPECT_EQ(f.palette[0], (pc::Rgb6{0, 0, 0}));
      EXPECT_EQ(f.palette[98], (pc::Rgb6{34, 34, 0}));  // blue 64 keeps six bits
      EXPECT_EQ(f.palette[60], (pc::Rgb6{25, 25, 45}));
    }
    if (n == 1) {
      EXPECT_EQ(f.At(28, 78), 40) << "the first frame's example dot";
    }
    model.Frame();  // drawn after this refresh's retrace, shown in the next capture
  }
}

}  // namespace
