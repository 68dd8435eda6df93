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

// An entry as a display's opaque 0xAARRGGBB word.
constexpr uint32_t ToArgb(Rgb6 c) {
  return 0xFF000000u | static_cast<uint32_t>(Expand6(c.r)) << 16 | static_cast<uint32_t>(Expand6(c.g)) << 8 |
         Expand6(c.b);
}

using Palette = std::array<Rgb6, 256>;

// A palette that took effect part-way down a frame: the DAC (or anything else
// between a pixel's index and its colour) changed while the beam was drawing.
// Rows from `row` down, to the next change, show their indices through it.
struct PaletteChange {
  uint16_t row = 0;
  Palette palette{};
  friend bool operator==(const PaletteChange&, const PaletteChange&) = default;
};

// The overscan border the monitor shows around the active picture: the
// attribute controller sends the overscan colour in the lines and character
// clocks between the display end and the blanking.
struct Border {
  // Its width on each side in the frame's own pixels (left, right) and rows
  // (top, bottom).
  uint16_t left = 0, right = 0, top = 0, bottom = 0;
  // The overscan colour's DAC index on every line of the bordered picture,
  // top border first: top + height + bottom entries. Empty: the frame carries
  // no border (a display then shows none).
  std::vector<uint8_t> index;
  friend bool operator==(const Border&, const Border&) = default;
};

struct Frame {
  uint16_t width = 0;           // pixels per displayed line
  uint16_t height = 0;          // displayed lines (after scan doubling is undone)
  std::vector<uint8_t> pixels;  // width * height palette indices, row-major
  Palette palette{};            // the palette of the top row (of every row when nothing changed)
  // Palettes that took effect lower down, rows strictly increasing; empty
  // when the frame was drawn with one palette (at most 256 colours).
  std::vector<PaletteChange> palette_changes;
  Border border;
  uint64_t refresh = 0;   // refresh number since the machine started
  double refresh_hz = 0;  // refresh rate the CRTC timing gives

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; }
  bool OnePalette() const { return palette_changes.empty(); }
  // The palette row y is shown through.
  const Palette& PaletteOfRow(int y) const {
    const Palette* p = &palette;
    for (const PaletteChange& c : palette_changes) {
      if (c.row > y) {
        break;
      }
      p = &c.palette;
    }
    return *p;
  }
  Rgb6 ColorAt(int x, int y) const { return PaletteOfRow(y)[At(x, y)]; }
  // The bordered picture: the active area with the border around it.
  int OuterWidth() const { return border.left + width + border.right; }
  int OuterHeight() const { return border.top + height + border.bottom; }
  // The border's colour on line `line` of the bordered picture (0 is the top
  // border's first line), through the palette of the nearest row.
  Rgb6 BorderColor(int line) const {
    if (border.index.empty()) {
      return Rgb6{};
    }
    const int last = static_cast<int>(border.index.size()) - 1;
    const int y = line < border.top ? 0 : line - border.top < height ? line - border.top : height - 1;
    return PaletteOfRow(y)[border.index[static_cast<size_t>(line < 0 ? 0 : line > last ? last : line)]];
  }

  // Pixel aspect on a 4:3 monitor as PNG pHYs pixels-per-unit (x, y): a
  // pixel is (4 / width) wide and (3 / height) tall, so x : y = 3w : 4h.
  // 320x200 gives 6:5 (tall pixels), 256x256 gives 3:4.
  std::array<uint32_t, 2> AspectPpu() const {
    uint32_t x = 3u * width, y = 4u * height;
    const uint32_t g = std::gcd(x, y);
    return {g ? x / g : 1, g ? y / g : 1};
  }
};

// Whether two frames show the same picture: every pixel's colour, the
// palettes and the border alike (the refresh number aside).
inline bool SamePicture(const Frame& a, const Frame& b) {
  return a.width == b.width && a.height == b.height && a.palette == b.palette &&
         a.palette_changes == b.palette_changes && a.border == b.border && a.pixels == b.pixels;
}

// Anything that takes finished frames: a display, the PNG capture, a recorder.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether the frame of this refresh is wanted (rendering it costs time).
  virtual bool Wants(uint64_t /*refresh*/) const { return true; }
  virtual void Present(const Frame& frame) = 0;
};

}  // namespace pc
