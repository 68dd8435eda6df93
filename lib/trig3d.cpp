#include "lib/trig3d.h"
#include "lib/testing.h"

#include <cmath>
#include <numbers>

namespace trig3d {

std::array<int16_t, 256> CosTab{};
std::array<int16_t, 256> SinTab{};
std::array<double, 256> CosTabR{};
std::array<double, 256> SinTabR{};

namespace {

// 255 / (2 pi) to nine decimals: the real tables close the turn at entry 255.
constexpr double kRealStepsPerRadian = 40.584510489;

// A 16-bit product or sum as the 16-bit multiply/add leaves it.
constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
constexpr int16_t Mul16(int16_t a, int16_t b) { return Wrap16(int32_t{a} * int32_t{b}); }

}  // namespace

void InitTrigTables() {
  for (int a = 0; a < 256; ++a) {
    const double angle = a * std::numbers::pi / 128.0;
    // lround rounds halves away from zero; no entry lies on a half anyway.
    CosTab[a] = static_cast<int16_t>(std::lround(TrigScale * -std::cos(angle)));
    SinTab[a] = static_cast<int16_t>(std::lround(TrigScale * -std::sin(angle)));
    CosTabR[a] = std::cos(a / kRealStepsPerRadian);
    SinTabR[a] = std::sin(a / kRealStepsPerRadian);
  }
}

void ResetTrig3d() {
  CosTab.fill(0);
  SinTab.fill(0);
  CosTabR.fill(0.0);
  SinTabR.fill(0.0);
}

void RotateReal(double& x, double& y, double& z, uint8_t a, uint8_t b, uint8_t c) {
  const double cb = CosTabR[b], sb = SinTabR[b];
  const double cc = CosTabR[c], sc = SinTabR[c];
  const double ca = CosTabR[a], sa = SinTabR[a];
  const double t1 = x * cb - z * sb;
  const double t2 = y * cc - t1 * sc;
  const double t3 = z * cb + x * sb;
  const double nx = t1 * cc + y * sc;
  const double ny = t2 * ca + t3 * sa;
  const double nz = t3 * ca - t2 * sa;
  x = nx;
  y = ny;
  z = nz;
}

void RotateInt(int16_t& x, int16_t& y, int16_t& z, uint8_t a, uint8_t b, uint8_t c) {
  const int16_t cb = CosTab[b], sb = SinTab[b];
  const int16_t cc = CosTab[c], sc = SinTab[c];
  const int16_t ca = CosTab[a], sa = SinTab[a];
  constexpr int32_t kScale = TrigScale;
  // Products of the incoming coordinates are 16-bit multiplies; the
  // intermediate t values are carried in 32 bits. Division truncates toward zero.
  const int32_t t1 = int32_t{Wrap16(Mul16(x, cb) - Mul16(z, sb))} / kScale;
  const int32_t t2 = (int32_t{Mul16(y, cc)} - t1 * sc) / kScale;
  const int32_t t3 = int32_t{Wrap16(Mul16(z, cb) + Mul16(x, sb))} / kScale;
  const int32_t nx = (t1 * cc + int32_t{Mul16(y, sc)}) / kScale;
  const int32_t ny = (t2 * ca + t3 * sa) / kScale;
  const int32_t nz = (t3 * ca - t2 * sa) / kScale;
  x = Wrap16(nx);
  y = Wrap16(ny);
  z = Wrap16(nz);
}

void Project(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z) {
  const int32_t d = int32_t{z} - EyeDistance;
  if (d == 0) {
    sx = -1;
    sy = -1;
    return;
  }
  sx = Wrap16(int32_t{x} * EyeDistance / d);
  sy = Wrap16(int32_t{y} * EyeDistance / d);
}

bool FacesAway(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3) {
  const int16_t dx3 = Wrap16(x3 - x1), dy2 = Wrap16(y2 - y1);
  const int16_t dx2 = Wrap16(x2 - x1), dy3 = Wrap16(y3 - y1);
  const int16_t w = Wrap16(Mul16(dx3, dy2) - Mul16(dx2, dy3));
  return w > 0;
}

}  // namespace trig3d
