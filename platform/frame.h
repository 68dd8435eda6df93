#pragma once
// One finished picture of the emulated display: what the VGA scanned out
// during one refresh, as palette indices plus the DAC's palette. Display
// backends and the capture writer consume it; the machine produces it at the
// start of each vertical retrace.

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace pc {

// A DAC entry: three 6-bit intensities, 0..63.
struct Rgb6 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb6&, const Rgb6&) = default;
};

// The DAC drives 6-bit values; an 8-bit display shows v as (v << 2) | (v >> 4)
// so that 0 stays black and 63 becomes full 255. The one place this is done.
constexpr uint8_t Expand6(uint8_t v) {
  v &= 0x3F;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

struct Frame {
  uint16_t width = 0;           // pixels per displayed line
  uint16_t height = 0;          // displayed lines (after scan doubling is undone)
  std::vector<uint8_t> pixels;  // width * height palette indices, row-major
  std::array<Rgb6, 256> palette{};
  uint64_t refresh = 0;   // refresh number since the machine started
  double refresh_hz = 0;  // refresh rate the CRTC timing gives

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; }

  // Pixel aspect on a 4:3 monitor as PNG pHYs pixels-per-unit (x, y): a
  // pixel is (4 / width) wide and (3 / height) tall, so x : y = 3w : 4h.
  // 320x200 gives 6:5 (tall pixels), 256x256 gives 3:4.
  std::array<uint32_t, 2> AspectPpu() const {
    uint32_t x = 3u * width, y = 4u * height;
    const uint32_t g = std::gcd(x, y);
    return {g ? x / g : 1, g ? y / g : 1};
  }
};

// Anything that takes finished frames: a display, the PNG capture, a recorder.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether the frame of this refresh is wanted (rendering it costs time).
  virtual bool Wants(uint64_t /*refresh*/) const { return true; }
  virtual void Present(const Frame& frame) = 0;
};

}  // namespace pc
