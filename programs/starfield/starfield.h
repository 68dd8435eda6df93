#pragma once
// starfield: a cloud of 101 random points turning about three axes while
// every point streams along its own z axis and wraps around.

#include <array>
#include <cstdint>

namespace starfield {

constexpr int kPointCount = 101;
constexpr uint16_t kEyeX = 0;
constexpr uint16_t kEyeY = 0;
constexpr uint16_t kEyeZ = 250;

// One full turn in 256 steps, scale 128: entry i = 128 sin(2 pi i / 256).
extern const std::array<int16_t, 256> SineTable;

struct Point {
  int16_t x = 0, y = 0, z = 0;
};
extern std::array<Point, kPointCount> CloudPoints;

int16_t SinLookup(uint8_t a);
// The table three quarters of a turn ahead: -128 cos(2 pi a / 256).
int16_t CosLookup(uint8_t a);

// The turn of one model point by angle a about y, then z, then x, each step
// in 16-bit two's complement with a truncating division by 128.
Point Rotate(Point p, uint8_t a);
// Screen position of a rotated point, seen from the eye at (0, 0, 250).
void Project(const Point& p, int16_t& sx, int16_t& sy);
// Palette index for a rotated depth: (z >> 3) + 30, nearer is brighter.
uint8_t DepthColor(int16_t z);

void SetBiosMode(uint16_t mode);
void InitCloud();
void RunCloud();
void Main();

}  // namespace starfield
