#pragma once
// trig3d: sine and cosine tables indexed by an 8-bit angle, and the routines
// that turn, project and cull points with them. InitTrigTables runs once at
// start-up (demolib::Startup), after gfx13's initialisation.
//
// Two kinds of table divide the turn differently: the integer tables have 256
// steps to the turn and hold the negated values scaled by TrigScale; the real
// tables have 255 steps, so entry 255 repeats entry 0.

#include <array>
#include <cstdint>

namespace trig3d {

constexpr uint16_t TrigScale = 128;    // scale of CosTab/SinTab, divisor of RotateInt
constexpr uint16_t EyeDistance = 200;  // distance of the eye for Project

extern std::array<int16_t, 256> CosTab;  // round(128 * -cos(a * pi / 128))
extern std::array<int16_t, 256> SinTab;  // round(128 * -sin(a * pi / 128))
extern std::array<double, 256> CosTabR;  // cos(a / 40.584510489)
extern std::array<double, 256> SinTabR;  // sin(a / 40.584510489)

// The unit's initialisation: fills the four tables.
void InitTrigTables();

// Turns the point in place: about the y axis by b, then z by c, then x by a.
void RotateReal(double& x, double& y, double& z, uint8_t a, uint8_t b, uint8_t c);
// Integer counterpart with the exact 16/32-bit widths: products with the
// original coordinates wrap at 16 bits, so coordinates beyond +-180 wrap.
void RotateInt(int16_t& x, int16_t& y, int16_t& z, uint8_t a, uint8_t b, uint8_t c);
// Perspective projection with EyeDistance; no screen centre is added. A point
// at z = EyeDistance gives (-1, -1).
void Project(int16_t& sx, int16_t& sy, int16_t x, int16_t y, int16_t z);
// True when the screen triangle runs counter-clockwise (y down), i.e. turned
// away. Arithmetic in 16 bits: a product past the range decides by its wrapped sign.
bool FacesAway(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3);

}  // namespace trig3d
