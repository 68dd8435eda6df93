#include "platform/bios/video_modes.h"

#include <array>

namespace pc::bios {

namespace {

using M = VideoMemory;

// Page sizes as the BIOS parameter table holds them: a text page rounded up
// to 2 or 4 KiB, a graphics page to the next 8 or 16 KiB (of each plane).
// The CGA mode control values are those a CGA's BIOS wrote to 3D8h.
constexpr std::array<VideoMode, 16> kModes = {{
    {0x00, M::Text, 40, 25, 0, 0x0800, 0xB800, 0, 0, 8, 16, 0x2C},
    {0x01, M::Text, 40, 25, 0, 0x0800, 0xB800, 0, 0, 8, 16, 0x28},
    {0x02, M::Text, 80, 25, 0, 0x1000, 0xB800, 0, 0, 8, 16, 0x2D},
    {0x03, M::Text, 80, 25, 0, 0x1000, 0xB800, 0, 0, 8, 16, 0x29},
    {0x04, M::Cga4, 40, 25, 8, 0x4000, 0xB800, 320, 200, 1, 4, 0x2A},
    {0x05, M::Cga4, 40, 25, 8, 0x4000, 0xB800, 320, 200, 1, 4, 0x2E},
    {0x06, M::Cga2, 80, 25, 8, 0x4000, 0xB800, 640, 200, 1, 2, 0x1E},
    {0x07, M::Text, 80, 25, 0, 0x1000, 0xB000, 0, 0, 8, 0, 0x29},
    {0x0D, M::Planar, 40, 25, 8, 0x2000, 0xA000, 320, 200, 8, 16, 0},
    {0x0E, M::Planar, 80, 25, 8, 0x4000, 0xA000, 640, 200, 4, 16, 0},
    {0x0F, M::Planar, 80, 25, 14, 0x8000, 0xA000, 640, 350, 2, 0, 0},
    {0x10, M::Planar, 80, 25, 14, 0x8000, 0xA000, 640, 350, 2, 16, 0},
    {0x11, M::Planar, 80, 30, 16, 0xA000, 0xA000, 640, 480, 1, 2, 0},
    {0x12, M::Planar, 80, 30, 16, 0xA000, 0xA000, 640, 480, 1, 16, 0},
    {0x13, M::Packed256, 40, 25, 8, 0xFA00, 0xA000, 320, 200, 1, 256, 0},
    {0xFF, M::Text, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // end
}};

}  // namespace

const VideoMode* FindVideoMode(uint8_t mode) {
  for (const VideoMode& m : kModes) {
    if (m.mode == mode && m.columns != 0) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace pc::bios
