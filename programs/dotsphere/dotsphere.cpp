// dotsphere: the sphere is computed once with real arithmetic behind the
// start message; the frame loop then works in 16- and 32-bit integers only,
// plotting straight into the screen with no back buffer.

#include "programs/dotsphere/dotsphere.h"

#include <cmath>
#include <numbers>

#include "lib/gfx13.h"
#include "lib/pal.h"
#include "lib/trig3d.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace dotsphere {

std::array<SpherePoint, MaxSpherePoints> SpherePoints;
uint16_t PointCount = 0;
int8_t XStep = 1;

// A parabola: 0 (the centre highest, at y = 40) at entries 119..134, largest
// at the ends; the floor contact is the jump from entry 254 to entry 0.
// clang-format off
const std::array<uint8_t, 256> BounceTable = {
    123, 121, 119, 117, 115, 114, 112, 110, 108, 106, 104, 103, 101, 99, 97, 96,
    94, 92, 91, 89, 87, 86, 84, 82, 81, 79, 78, 76, 75, 73, 72, 70,
    69, 67, 66, 64, 63, 62, 60, 59, 58, 56, 55, 54, 52, 51, 50, 49,
    48, 46, 45, 44, 43, 42, 41, 39, 38, 37, 36, 35, 34, 33, 32, 31,
    30, 29, 28, 27, 26, 26, 25, 24, 23, 22, 21, 21, 20, 19, 18, 17,
    17, 16, 15, 15, 14, 13, 13, 12, 12, 11, 10, 10, 9, 9, 8, 8,
    7, 7, 6, 6, 5, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2,
    2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2,
    2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7, 7, 8,
    8, 9, 9, 10, 11, 11, 12, 12, 13, 14, 14, 15, 16, 16, 17, 18,
    19, 19, 20, 21, 22, 23, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49,
    51, 52, 53, 54, 56, 57, 58, 60, 61, 62, 64, 65, 67, 68, 69, 71,
    72, 74, 75, 77, 78, 80, 82, 83, 85, 86, 88, 90, 91, 93, 95, 96,
    98, 100, 102, 103, 105, 107, 109, 111, 113, 114, 116, 118, 120, 122, 124, 126,
};
// clang-format on

namespace {

constexpr uint8_t kMode13h = 0x13;
constexpr int kRampEntries = 128;
constexpr int16_t kCentreY = 40;  // screen y of the centre at bounce offset 0

constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Real to integer: nearest, halves away from zero.
int16_t RoundCoordinate(double v) { return static_cast<int16_t>(std::lround(v)); }

bool OnScreen(int16_t x, int16_t y) { return x >= 0 && x < gfx13::ScreenWidth && y >= 0 && y < gfx13::ScreenHeight; }

}  // namespace

std::optional<uint16_t> GenerateSpherePoints(double step, std::span<SpherePoint> table) {
  size_t n = 0;
  // Neither angle reaches 0: the pole at B = 0 is never generated, while
  // B = pi gives the bottom pole (0, -40, 0) once for every A.
  for (double a = 2.0 * std::numbers::pi; a > 0; a -= step) {
    for (double b = std::numbers::pi; b > 0; b -= step) {
      // Refuse only a point that has no room left: a table filled exactly is complete.
      if (n == table.size()) {
        return std::nullopt;
      }
      table[n].x = RoundCoordinate(std::cos(a) * SphereRadius * std::sin(b));
      table[n].y = RoundCoordinate(std::cos(b) * SphereRadius);
      table[n].z = RoundCoordinate(std::sin(a) * SphereRadius * std::sin(b));
      ++n;
    }
  }
  return static_cast<uint16_t>(n);
}

void BuildSphereWithStep(double step) {
  pc::ConsoleWriteLine("calculating sphere-data...");
  const std::optional<uint16_t> count = GenerateSpherePoints(step, SpherePoints);
  if (!count) {
    // The sphere was not built: say so and end with a failure code, before
    // the video mode has been touched.
    pc::ConsoleWriteLine("to many points, change step...");
    pc::Exit(1);
  }
  PointCount = *count;
  gfx13::SetVideoMode(kMode13h);
  // Blue-grey ramp. Blue passes 63 from entry 98 on; the DAC keeps its low
  // six bits, but the dots only use entries 20..60.
  for (int i = 1; i <= kRampEntries; ++i) {
    const auto grey = static_cast<uint8_t>(i / 4 + 10);
    pal::SetPaletteEntry(static_cast<uint8_t>(i), grey, grey, static_cast<uint8_t>(i / 2 + 15));
  }
}

void BuildSphere() { BuildSphereWithStep(SphereStep); }

void StepXOffset(uint16_t& x_offset) {
  x_offset = static_cast<uint16_t>(x_offset + XStep);
  if (x_offset < 40 || x_offset > 280) {
    XStep = static_cast<int8_t>(-XStep);
  }
}

uint8_t DotColor(int16_t z) { return static_cast<uint8_t>((z >> 1) + 40); }

void AnimateSphere() {
  uint16_t x_offset = StartXOffset;
  uint8_t bounce_index = StartBounceIndex;
  uint8_t spin_angle = 0;
  // Where each dot was last placed, on screen or not; (-1, -1) is never erased.
  std::array<int16_t, MaxSpherePoints> dot_x, dot_y;
  dot_x.fill(-1);
  dot_y.fill(-1);
  while (true) {
    // Draw in the display period that follows the retrace.
    gfx13::WaitRetrace();
    const int16_t y_offset = static_cast<int16_t>(BounceTable[bounce_index] + kCentreY);
    // Erase and draw point by point: a later point's erase can remove a dot
    // drawn earlier in the same frame.
    for (size_t i = 0; i < PointCount; ++i) {
      if (OnScreen(dot_x[i], dot_y[i])) {
        gfx13::PutPixel(dot_x[i], dot_y[i], 0);
      }
      SpherePoint p = SpherePoints[i];
      trig3d::RotateInt(p.x, p.y, p.z, spin_angle, spin_angle, spin_angle);
      trig3d::Project(dot_x[i], dot_y[i], p.x, p.y, p.z);
      dot_x[i] = Wrap16(dot_x[i] + x_offset);
      dot_y[i] = Wrap16(dot_y[i] + y_offset);
      if (OnScreen(dot_x[i], dot_y[i])) {
        gfx13::PutPixel(dot_x[i], dot_y[i], DotColor(p.z));
      }
    }
    StepXOffset(x_offset);
    bounce_index = static_cast<uint8_t>(bounce_index + 2);
    spin_angle = static_cast<uint8_t>(spin_angle + 1);
    if (pc::In(pc::kKeyboardData) == 1) {
      return;  // the press code of Escape; its release code 81h runs on
    }
  }
}

void Main() {
  BuildSphere();
  AnimateSphere();
  // The frame loop leaves its dots; the mode change clears them.
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace dotsphere
