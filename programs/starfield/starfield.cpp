// starfield: the point cloud. It links nothing of demolib: its own mode set,
// its own retrace wait and direct palette and pixel writes.

#include "programs/starfield/starfield.h"

#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace starfield {

const std::array<int16_t, 256> SineTable = {
    0,    3,    6,    9,    13,   16,   19,   22,   25,   28,   31,   34,   37,   40,   43,   46,   49,   52,   55,
    58,   60,   63,   66,   68,   71,   74,   76,   79,   81,   84,   86,   88,   91,   93,   95,   97,   99,   101,
    103,  105,  106,  108,  110,  111,  113,  114,  116,  117,  118,  119,  121,  122,  122,  123,  124,  125,  126,
    126,  127,  127,  127,  128,  128,  128,  128,  128,  128,  128,  127,  127,  127,  126,  126,  125,  124,  123,
    122,  122,  121,  119,  118,  117,  116,  114,  113,  111,  110,  108,  106,  105,  103,  101,  99,   97,   95,
    93,   91,   88,   86,   84,   81,   79,   76,   74,   71,   68,   66,   63,   60,   58,   55,   52,   49,   46,
    43,   40,   37,   34,   31,   28,   25,   22,   19,   16,   13,   9,    6,    3,    0,    -3,   -6,   -9,   -13,
    -16,  -19,  -22,  -25,  -28,  -31,  -34,  -37,  -40,  -43,  -46,  -49,  -52,  -55,  -58,  -60,  -63,  -66,  -68,
    -71,  -74,  -76,  -79,  -81,  -84,  -86,  -88,  -91,  -93,  -95,  -97,  -99,  -101, -103, -105, -106, -108, -110,
    -111, -113, -114, -116, -117, -118, -119, -121, -122, -122, -123, -124, -125, -126, -126, -127, -127, -127, -128,
    -128, -128, -128, -128, -128, -128, -127, -127, -127, -126, -126, -125, -124, -123, -122, -122, -121, -119, -118,
    -117, -116, -114, -113, -111, -110, -108, -106, -105, -103, -101, -99,  -97,  -95,  -93,  -91,  -88,  -86,  -84,
    -81,  -79,  -76,  -74,  -71,  -68,  -66,  -63,  -60,  -58,  -55,  -52,  -49,  -46,  -43,  -40,  -37,  -34,  -31,
    -28,  -25,  -22,  -19,  -16,  -13,  -9,   -6,   -3,
};

std::array<Point, kPointCount> CloudPoints;

namespace {

constexpr uint16_t kScreenSeg = 0xA000;

// 16-bit two's complement: keep the low 16 bits of a wider result.
constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// (a*b - c*d) / 128 and (a*b + c*d) / 128, every product and the difference
// or sum in 16 bits, the division truncating: one term of the turn.
int16_t ScaledDifference(int16_t a, int16_t b, int16_t c, int16_t d) {
  return static_cast<int16_t>(Wrap16(Wrap16(a * b) - Wrap16(c * d)) / 128);
}
int16_t ScaledSum(int16_t a, int16_t b, int16_t c, int16_t d) {
  return static_cast<int16_t>(Wrap16(Wrap16(a * b) + Wrap16(c * d)) / 128);
}

}  // namespace

int16_t SinLookup(uint8_t a) { return SineTable[a]; }
int16_t CosLookup(uint8_t a) { return SineTable[static_cast<uint8_t>(a + 192)]; }

Point Rotate(Point p, uint8_t a) {
  const int16_t s = SinLookup(a), c = CosLookup(a);
  const int16_t t1 = ScaledDifference(c, p.x, s, p.z);
  const int16_t t2 = ScaledDifference(c, p.y, s, t1);
  const int16_t t3 = ScaledSum(s, p.x, c, p.z);
  Point r;
  r.x = ScaledSum(s, p.y, c, t1);
  r.y = ScaledSum(s, t3, c, t2);
  r.z = ScaledDifference(c, t3, s, t2);
  return r;
}

void Project(const Point& p, int16_t& sx, int16_t& sy) {
  const int32_t d = static_cast<int32_t>(p.z) - kEyeZ;
  sx = Wrap16((static_cast<int32_t>(kEyeX) * p.z - static_cast<int32_t>(p.x) * kEyeZ) / d + 160);
  sy = Wrap16((static_cast<int32_t>(kEyeY) * p.z - static_cast<int32_t>(p.y) * kEyeZ) / d + 100);
}

uint8_t DepthColor(int16_t z) { return static_cast<uint8_t>((z >> 3) + 30); }

void SetBiosMode(uint16_t mode) {
  pc::Regs r;
  r.ax = mode;  // AH 00h (set mode) and AL the mode, as the program passes them
  pc::Int(pc::kVideoBios, r);
}

void InitCloud() {
  pc::Randomize();
  for (Point& p : CloudPoints) {
    p.x = static_cast<int16_t>(pc::Random(250) - 125);
    p.y = static_cast<int16_t>(pc::Random(250) - 125);
    p.z = static_cast<int16_t>(pc::Random(250) - 125);
  }
  // A 64-entry cyan ramp: red 0, green and blue rising together.
  for (int i = 0; i < 64; ++i) {
    pc::Out(pc::kDacWriteIndex, static_cast<uint8_t>(i));
    pc::Out(pc::kDacData, 0);
    pc::Out(pc::kDacData, static_cast<uint8_t>(i));
    pc::Out(pc::kDacData, static_cast<uint8_t>(i));
  }
}

void RunCloud() {
  uint8_t spin_angle = 0;
  std::array<int16_t, kPointCount> dot_x, dot_y;
  dot_x.fill(-1);
  dot_y.fill(-1);
  // Negative positions count as off screen: the test is unsigned.
  auto on_screen = [](int16_t x, int16_t y) {
    return static_cast<uint16_t>(y) < 200 && static_cast<uint16_t>(x) < 320;
  };
  auto plot = [](int16_t x, int16_t y, uint8_t color) {
    pc::Poke(kScreenSeg, static_cast<uint16_t>(y * 320 + x), color);
  };
  while (true) {
    // Draw in the display period that follows a retrace.
    while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
    }
    while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
    }
    for (int i = 0; i < kPointCount; ++i) {
      if (on_screen(dot_x[i], dot_y[i])) {
        plot(dot_x[i], dot_y[i], 0);
      }
      Point& model = CloudPoints[i];
      const Point turned = Rotate(model, spin_angle);
      Project(turned, dot_x[i], dot_y[i]);
      if (on_screen(dot_x[i], dot_y[i])) {
        plot(dot_x[i], dot_y[i], DepthColor(turned.z));
      }
      model.z = static_cast<int16_t>(model.z + 2);
      if (model.z > 125) {
        model.z = -125;
      }
    }
    spin_angle = static_cast<uint8_t>(spin_angle + 1);
    if (pc::In(pc::kKeyboardData) == 1) {
      return;
    }
  }
}

void Main() {
  SetBiosMode(0x13);
  InitCloud();
  RunCloud();
  pc::SetTextModeWord(pc::StartupMode());
}

}  // namespace starfield
