// trig3d: the four tables and the transforms, with the exact widths of the
// integer routines (16-bit products that wrap, 32-bit quotients that truncate).

#include "lib/trig3d.h"
#include "lib/testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace {

// The tables are globals shared by every test in the program, so each test resets and refills them
// before it runs and resets them again afterwards. No test here sees values left by another.
class Trig3d : public ::testing::Test {
 protected:
  void SetUp() override {
    trig3d::ResetTrig3d();
    trig3d::InitTrigTables();
  }
  void TearDown() override { trig3d::ResetTrig3d(); }
};

struct TableSample {
  int a;
  int16_t cos_tab;
  int16_t sin_tab;
};

TEST_F(Trig3d, IntegerTablesHoldNegatedValuesScaledBy128) {
  // The values fit -128 times the cosine or sine of a * 360 / 256 degrees, rounded to nearest. For
  // a = 1 the sine gives -3.14, stored as -3; for a = 32 both give -90.51, stored as -91.
  const TableSample samples[] = {{0, -128, 0},  {1, -128, -3}, {32, -91, -91}, {64, 0, -128},
                                 {96, 91, -91}, {128, 128, 0}, {192, 0, 128},  {255, -128, 3}};
  for (const TableSample& s : samples) {
    EXPECT_EQ(trig3d::CosTab[s.a], s.cos_tab) << "a = " << s.a;
    EXPECT_EQ(trig3d::SinTab[s.a], s.sin_tab) << "a = " << s.a;
  }
}

TEST_F(Trig3d, IntegerTablesHaveTheSymmetriesOfAFullTurnIn256Steps) {
  // The mask with 255 brings an index past the end back to the start: for a = 200, a half turn on
  // is 328 & 255 = 72. It also maps 256 - 0 to entry 0.
  for (int a = 0; a < 256; ++a) {
    EXPECT_EQ(trig3d::CosTab[a], -trig3d::CosTab[(a + 128) & 255]) << a;
    EXPECT_EQ(trig3d::SinTab[a], -trig3d::SinTab[(a + 128) & 255]) << a;
    EXPECT_EQ(trig3d::CosTab[a], trig3d::CosTab[(256 - a) & 255]) << a;
    EXPECT_EQ(trig3d::SinTab[a], -trig3d::SinTab[(256 - a) & 255]) << a;
    // A quarter turn on, sine takes over from cosine.
    EXPECT_EQ(trig3d::SinTab[(a + 64) & 255], trig3d::CosTab[a]) << a;
  }
}

TEST_F(Trig3d, RealTablesCloseTheTurnAtEntry255NotAt256) {
  EXPECT_EQ(trig3d::CosTabR[0], 1.0);
  EXPECT_EQ(trig3d::SinTabR[0], 0.0);
  EXPECT_NEAR(trig3d::CosTabR[255], 1.0, 1e-12);
  // The sine gets a wider tolerance than the cosine: near a full turn a tiny error in the angle
  // shows up in the sine at its own size, but in the cosine only as its square.
  EXPECT_NEAR(trig3d::SinTabR[255], 0.0, 1e-8);
  // Not a quarter turn: 64 of 255 steps.
  EXPECT_NEAR(trig3d::CosTabR[64], -0.00616, 5e-5);
  // 64 of 255 steps is 90.35 degrees, so the cosine is already slightly negative. The integer
  // tables divide the turn by 256 and reach exactly 0 at the same index.
  EXPECT_NEAR(trig3d::SinTabR[64], 0.99998, 5e-5);
  for (int a = 0; a < 256; ++a) {
    EXPECT_NEAR(trig3d::CosTabR[a] * trig3d::CosTabR[a] + trig3d::SinTabR[a] * trig3d::SinTabR[a], 1.0, 1e-12);
  }
}

TEST_F(Trig3d, RotateRealWithZeroAnglesIsExactlyTheIdentity) {
  double x = 10.25, y = -3.5, z = 17.125;
  // Exact comparison is possible because entry 0 holds exactly 1.0 and 0.0, so no product or sum
  // needs rounding.
  trig3d::RotateReal(x, y, z, 0, 0, 0);
  EXPECT_EQ(x, 10.25);
  EXPECT_EQ(y, -3.5);
  EXPECT_EQ(z, 17.125);
}

TEST_F(Trig3d, RotateRealB64IsNotQuiteAQuarterTurn) {
  double x = 10, y = 0, z = 0;
  trig3d::RotateReal(x, y, z, 0, 64, 0);
  EXPECT_NEAR(x, -0.0616, 1e-4);
  EXPECT_NEAR(y, 0.0, 1e-12);
  EXPECT_NEAR(z, 9.9998, 1e-4);
}

// Turn about y by b, then about z by c, then about x by a, each as its own
// rotation; RotateReal must be their composition, reading only the inputs.
TEST_F(Trig3d, RotateRealTurnsAboutYThenZThenX) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  for (int i = 0; i < 500; ++i) {
    const uint8_t a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng()), c = static_cast<uint8_t>(rng());
    double x = coord(rng), y = coord(rng), z = coord(rng);
    // The divisor is 255 / (2 * pi), the step of the real tables. Using 256 steps here would drift
    // from RotateReal by far more than the 1e-9 allowed.
    const double cb = std::cos(b / 40.584510489), sb = std::sin(b / 40.584510489);
    const double cc = std::cos(c / 40.584510489), sc = std::sin(c / 40.584510489);
    const double ca = std::cos(a / 40.584510489), sa = std::sin(a / 40.584510489);
    double ex = x * cb - z * sb, ey = y, ez = z * cb + x * sb;             // about y
    double fx = ex * cc + ey * sc, fy = ey * cc - ex * sc, fz = ez;        // about z
    const double gx = fx, gy = fy * ca + fz * sa, gz = fz * ca - fy * sa;  // about x
    // RotateReal overwrites its first three arguments, so the expected values are worked out from
    // x, y and z before this call.
    trig3d::RotateReal(x, y, z, a, b, c);
    EXPECT_NEAR(x, gx, 1e-9);
    EXPECT_NEAR(y, gy, 1e-9);
    EXPECT_NEAR(z, gz, 1e-9);
  }
}

struct IntCase {
  int16_t x, y, z;
  uint8_t a, b, c;
  int16_t ex, ey, ez;
  const char* why;
};

TEST_F(Trig3d, RotateIntTruncatesAndWrapsAs16BitArithmetic) {
  // Products of the inputs wrap, but those of the intermediate results do not. For X = -256 at
  // zero angles, X * -128 wraps to -32768 and t1 = -256; then t1 * -128 = 32768 must stay wide to
  // give the expected 256, since a second wrap would give -256.
  const IntCase cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, "origin"},
      {10, -20, 30, 0, 0, 0, 10, -20, 30, "zero angles: the two negations cancel"},
      {180, -180, 180, 0, 0, 0, 180, -180, 180, "zero angles at the no-wrap limit"},
      {255, -255, 255, 0, 0, 0, 255, -255, 255, "zero angles, largest value without a wrap"},
      {10, 20, 30, 0, 0, 64, -20, 10, 30, "index 64 about z turns three quarters"},
      {200, 0, 0, 0, 32, 0, 142, 0, 142, "quotient -142.19 truncates toward zero, not to -143"},
      {-200, 0, 0, 0, 32, 0, -142, 0, -142, "positive quotient 142.19 truncates down"},
      {1, 0, 0, 0, 32, 0, 0, 0, 0, "-91 / 128 is 0, not -1"},
      {-256, 0, 0, 0, 0, 0, 256, 0, 0, "X * -128 = 32768 wraps to -32768 in 16 bits"},
      {-256, -256, -256, 0, 0, 0, 256, 256, 256, "every 16-bit product wraps"},
      {300, 0, 0, 0, 0, 0, -212, 0, 0, "300 * -128 = -38400 wraps to 27136"},
      {200, 0, -200, 0, 32, 0, -227, 0, 0, "t1: -18200 - 18200 = -36400 wraps to 29136, t1 = 227"},
      {200, 0, 200, 0, 32, 0, 0, 0, -227, "t3: -18200 + -18200 = -36400 wraps to 29136, t3 = 227"},
      {0, -256, 0, 0, 0, 64, -256, 0, 0, "the turn about z: Y * sc = -256 * -128 = 32768 wraps to -32768"},
  };
  for (const IntCase& k : cases) {
    int16_t x = k.x, y = k.y, z = k.z;
    trig3d::RotateInt(x, y, z, k.a, k.b, k.c);
    EXPECT_EQ(x, k.ex) << k.why;
    EXPECT_EQ(y, k.ey) << k.why;
    EXPECT_EQ(z, k.ez) << k.why;
  }
}

// Within -180..180 no 16-bit product wraps, so RotateInt equals the same
// steps done in wide arithmetic.
TEST_F(Trig3d, RotateIntWithin180MatchesWideArithmetic) {
  std::mt19937 rng(99);
  // 180 is the largest bound that works for every angle: at index 32 both table values are -91, so
  // a sum of two products reaches 180 * 182 = 32760, just under 32767. With 181 it would be 32942
  // and wrap.
  std::uniform_int_distribution<int> coord(-180, 180);
  for (int i = 0; i < 20000; ++i) {
    const uint8_t a = static_cast<uint8_t>(rng()), b = static_cast<uint8_t>(rng()), c = static_cast<uint8_t>(rng());
    const int64_t X = coord(rng), Y = coord(rng), Z = coord(rng);
    const int64_t cb = trig3d::CosTab[b], sb = trig3d::SinTab[b];
    const int64_t cc = trig3d::CosTab[c], sc = trig3d::SinTab[c];
    const int64_t ca = trig3d::CosTab[a], sa = trig3d::SinTab[a];
    // Division of signed integers in C++ drops the fraction toward zero, as RotateInt must. A
    // right shift would round negative values down and differ by one. Each quotient is truncated
    // before the next step uses it, so the steps cannot be merged into one division.
    const int64_t t1 = (X * cb - Z * sb) / 128;
    const int64_t t2 = (Y * cc - t1 * sc) / 128;
    const int64_t t3 = (Z * cb + X * sb) / 128;
    const int64_t ex = (t1 * cc + Y * sc) / 128;
    const int64_t ey = (t2 * ca + t3 * sa) / 128;
    const int64_t ez = (t3 * ca - t2 * sa) / 128;
    int16_t x = static_cast<int16_t>(X), y = static_cast<int16_t>(Y), z = static_cast<int16_t>(Z);
    trig3d::RotateInt(x, y, z, a, b, c);
    // The braces turn the uint8_t angles into int, as a stream would otherwise print them as
    // characters.
    ASSERT_EQ(x, ex) << X << "," << Y << "," << Z << " a=" << int{a} << " b=" << int{b} << " c=" << int{c};
    ASSERT_EQ(y, ey);
    ASSERT_EQ(z, ez);
  }
}

struct ProjectCase {
  int16_t x, y, z;
  int16_t sx, sy;
  const char* why;
};

TEST_F(Trig3d, ProjectCases) {
  // The results follow X * 200 / (Z - 200), with EyeDistance at 200. For X = 10, Z = 100 that is
  // 2000 / -100 = -20. For X = 32767, Z = 199 it is -6553400, whose low 16 bits are 200.
  const ProjectCase cases[] = {
      {10, -20, 0, -10, 20, "in front of the eye: mirrored in both axes"},
      {1234, -5, 200, -1, -1, "Z = EyeDistance: the divisor would be 0"},
      {0, 0, 200, -1, -1, "Z = EyeDistance at the origin"},
      {10, 20, 400, 10, 20, "behind the eye: not mirrored"},
      {10, -3, 100, -20, 6, "nearer the eye comes out larger"},
      {1, 1, -100, 0, 0, "-0.67 truncates toward zero"},
      {-7, 7, -400, 2, -2, "2.33 and -2.33 truncate toward zero"},
      {32767, -32768, 199, 200, 0, "quotients keep their low 16 bits"},
  };
  for (const ProjectCase& k : cases) {
    // No case expects 0x5555, so an output that Project failed to write would show up, including
    // in the cases that expect -1 or 0.
    int16_t sx = 0x5555, sy = 0x5555;
    trig3d::Project(sx, sy, k.x, k.y, k.z);
    EXPECT_EQ(sx, k.sx) << k.why;
    EXPECT_EQ(sy, k.sy) << k.why;
  }
}

struct FaceCase {
  int16_t x1, y1, x2, y2, x3, y3;
  bool away;
  const char* why;
};

TEST_F(Trig3d, FacesAwayCases) {
  // The cases fit the sign of (x3 - x1) * (y2 - y1) - (x2 - x1) * (y3 - y1) with every step kept
  // to 16 bits: positive means turned away, zero or negative does not. The second case gives 10 *
  // 10 - 0 = 100, so true. Large triangles can therefore get the opposite answer to the one their
  // geometry suggests.
  const FaceCase cases[] = {
      {0, 0, 10, 0, 0, 10, false, "clockwise on the screen faces the viewer"},
      {0, 0, 0, 10, 10, 0, true, "counter-clockwise is turned away"},
      {5, 5, 5, 5, 9, 1, false, "corners 1 and 2 equal"},
      {1, 2, 3, 4, 1, 2, false, "corners 1 and 3 equal"},
      {3, 3, 7, 8, 7, 8, false, "corners 2 and 3 equal"},
      {0, 0, 5, 5, 10, 10, false, "collinear"},
      {0, 0, 0, 200, 200, 0, false, "40000 wraps to -25536: the wrapped sign decides"},
      {0, 0, 200, 0, 0, 200, true, "-40000 wraps to 25536"},
      {-20000, 0, -20000, 1, 20000, 0, false, "the difference 40000 itself wraps"},
      {0, 0, -200, 100, 200, 100, false, "20000 - -20000 = 40000: the final difference wraps to -25536"},
      {0, 0, 200, 100, -200, 100, true, "-20000 - 20000 = -40000: the final difference wraps to 25536"},
  };
  for (const FaceCase& k : cases) {
    EXPECT_EQ(trig3d::FacesAway(k.x1, k.y1, k.x2, k.y2, k.x3, k.y3), k.away) << k.why;
  }
}

}  // namespace
