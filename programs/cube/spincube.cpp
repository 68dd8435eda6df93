// cube: the model and the render loop. Eight corners turned in floating point
// about three axes, projected with perspective, shaded by depth; the faces
// turned away are skipped and the rest filled into a back buffer that is
// copied to the screen whole, so no half-drawn frame is ever shown.

#include <cmath>

#include "lib/gfx13.h"
#include "lib/trig3d.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "programs/cube/cube.h"

namespace cube {

const std::array<Vertex, 8> CubeVertices = {{
    {10, 10, 10},
    {-10, 10, 10},
    {-10, -10, 10},
    {10, -10, 10},
    {10, 10, -10},
    {-10, 10, -10},
    {-10, -10, -10},
    {10, -10, -10},
}};

const std::array<std::array<uint16_t, 3>, 12> CubeFaces = {{
    {1, 2, 6},  // y = +10
    {1, 6, 5},
    {2, 3, 7},  // x = -10
    {2, 7, 6},
    {3, 4, 8},  // y = -10
    {3, 8, 7},
    {4, 1, 5},  // x = +10
    {4, 5, 8},
    {3, 2, 1},  // z = +10
    {3, 1, 4},
    {5, 6, 7},  // z = -10
    {5, 7, 8},
}};

std::array<int16_t, 8> ScreenX{};
std::array<int16_t, 8> ScreenY{};
std::array<int16_t, 8> VertexShade{};
pc::FarPtr BackBuffer{};

namespace {

constexpr uint8_t kEscapePressed = 1;
constexpr double kEyeDistance = 60.0;
constexpr double kProjectionScale = 400.0;
constexpr double kAspect = 0.8333;  // the decimal, not 5/6
constexpr double kShadeDepth = 1.2;
constexpr int kShadeMiddle = 15;

// Nearest integer, halves away from zero, then a 16-bit addition.
int16_t RoundPlus(double v, int add) {
  const int32_t n = static_cast<int32_t>(std::lround(v));
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(add)));
}

}  // namespace

void ProjectVertices(uint8_t spin_x, uint8_t spin_y, uint8_t spin_z) {
  for (size_t v = 0; v < CubeVertices.size(); ++v) {
    double x = CubeVertices[v].x;
    double y = CubeVertices[v].y;
    double z = CubeVertices[v].z;
    trig3d::RotateReal(x, y, z, spin_x, spin_y, spin_z);
    VertexShade[v] = RoundPlus(z / kShadeDepth, kShadeMiddle);
    z = z + kEyeDistance;
    ScreenX[v] = RoundPlus((x * kProjectionScale) / z, 160);
    ScreenY[v] = RoundPlus(((y * kProjectionScale) * kAspect) / z, 100);
  }
}

void DrawFrame(pc::FarPtr buffer, uint8_t spin_x, uint8_t spin_y, uint8_t spin_z) {
  ProjectVertices(spin_x, spin_y, spin_z);
  gfx13::ClearBuffer(buffer, kBackBufferBytes);
  for (const auto& face : CubeFaces) {
    const size_t a = face[0] - 1u, b = face[1] - 1u, c = face[2] - 1u;
    if (trig3d::FacesAway(ScreenX[a], ScreenY[a], ScreenX[b], ScreenY[b], ScreenX[c], ScreenY[c])) {
      continue;
    }
    // No depth sort: the visible faces of a convex body meet only along edges.
    gfx13::FillTriangle(ScreenX[a], ScreenY[a], VertexShade[a], ScreenX[b], ScreenY[b], VertexShade[b], ScreenX[c],
                        ScreenY[c], VertexShade[c]);
  }
  gfx13::CopyBuffer(buffer, gfx13::VideoPtr, kBackBufferBytes);
}

void SpinCube() {
  uint8_t spin_x = 0, spin_y = 0, spin_z = 0;
  BackBuffer = pc::Alloc(kBackBufferBlock);
  gfx13::ScreenPtr = BackBuffer;
  gfx13::ScreenSeg = BackBuffer.seg;
  while (true) {
    DrawFrame(BackBuffer, spin_x, spin_y, spin_z);
    spin_x = static_cast<uint8_t>(spin_x + 1);
    spin_y = static_cast<uint8_t>(spin_y + 2);
    spin_z = static_cast<uint8_t>(spin_z - 3);
    // No retrace wait: the loop runs as fast as it can draw.
    if (pc::In(pc::kKeyboardData) == kEscapePressed) {
      break;
    }
  }
  pc::Free(BackBuffer, kBackBufferBlock);
  BackBuffer = {};
}

}  // namespace cube
