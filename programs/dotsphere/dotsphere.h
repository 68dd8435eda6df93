#pragma once
// dotsphere: the points of a sphere of radius 40, rotated and projected as
// single dots while the sphere travels back and forth across the screen and
// bounces up and down. Links demolib: gfx13 and pal for the mode, retrace,
// pixels and palette; trig3d for the turn and the projection.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace dotsphere {

constexpr int MaxSpherePoints = 1000;
constexpr double SphereRadius = 40.0;
constexpr double SphereStep = 0.3;  // radians between neighbouring points, both angles

struct SpherePoint {
  int16_t x = 0, y = 0, z = 0;
  friend bool operator==(const SpherePoint&, const SpherePoint&) = default;
};

// Model points; entry 1 of the table is SpherePoints[0]. Never changed by the animation.
extern std::array<SpherePoint, MaxSpherePoints> SpherePoints;
extern uint16_t PointCount;  // filled entries (231 with SphereStep)
// Vertical offset of the sphere centre per bounce phase; only even entries are read.
extern const std::array<uint8_t, 256> BounceTable;
// Horizontal step per frame, negated at the turning points.
extern int8_t XStep;

constexpr uint16_t StartXOffset = 40;
constexpr uint8_t StartBounceIndex = 128;

// The sphere's points for angle steps of `step` into `table` from its start,
// grouped by the longitude A (2 pi downwards), latitude B from pi downwards.
// The number stored, or nothing when there are more points than the table holds.
std::optional<uint16_t> GenerateSpherePoints(double step, std::span<SpherePoint> table);

// BuildSphere with its angle step as a parameter; the program passes SphereStep.
// On overflow it reports on the console and ends the program, still in text mode.
void BuildSphereWithStep(double step);
// Start message, SpherePoints and PointCount, mode 13h and the 128-entry ramp.
void BuildSphere();

// One frame's horizontal move: XOffset += XStep, then XStep turns when the
// new offset lies outside 40..280, so 281 and 39 are each drawn once.
void StepXOffset(uint16_t& x_offset);
// Depth colour of a rotated z: (z >> 1) + 40, nearer is brighter.
uint8_t DotColor(int16_t z);

// The frame loop: erase, turn, project, place and draw point by point after
// each retrace, until the keyboard port holds the press code of Escape.
void AnimateSphere();
void Main();

}  // namespace dotsphere
