#pragma once
// Where and how the emulated picture lands in a host window: a 4:3 area
// (every mode fills the same screen a CRT would), centred with black borders,
// drawn with sharp pixels. The window backend uses this for its textures;
// Render() draws the same picture into memory so the result can be checked
// without a window.
//
// Sharp-bilinear: each source pixel is first repeated an integer number of
// times (nearest neighbour, up to the next multiple at or above the final
// size), then that picture is scaled linearly down to the final size. Every
// pixel keeps one width; only the seam between two pixels is blended over at
// most one output pixel, so thin lines stay even and nothing smears.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/frame.h"

namespace pc::scale {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Placement {
  Rect dest;           // the 4:3 picture area inside the window
  int prescale_x = 1;  // nearest-neighbour repeat before the linear step
  int prescale_y = 1;
  bool exact = false;  // dest is the source times the prescale on both axes: no linear step
};

// The placement of a src_w x src_h mode in a win_w x win_h window. An exact
// multiple on each axis that keeps 4:3 when one fits (320x200 at 5x6 is
// 1600x1200, 256x256 at 4x3 is 1024x768), else the largest 4:3 area with
// sharp-bilinear scaling. An empty dest when either size is not positive.
Placement Place(int src_w, int src_h, int win_w, int win_h);

// The largest area of whole units (pixels, or a terminal's cells) whose
// shape on screen is closest to 4:3, centred in w x h units; a unit is
// unit_w x unit_h on screen (1 x 1 for pixels, about 1 x 2 for a cell).
// Each side is rounded to the nearest unit. Empty when any size is not positive.
Rect Fit4x3(int w, int h, int unit_w, int unit_h);

// One output pixel's filter along one axis: source pixels a and b, and b's
// weight out of 256 (0 when the pixel lies inside one source pixel).
struct Tap {
  uint16_t a = 0;
  uint16_t b = 0;
  uint16_t weight_b = 0;
  friend bool operator==(const Tap&, const Tap&) = default;
};

// Taps for `out` output pixels from `src` source pixels repeated `prescale`
// times: linear filtering of the prescaled line sampled at pixel centres,
// as a GPU's linear sampler does it.
std::vector<Tap> AxisTaps(int src, int prescale, int out);

// The frame's palette as 0xAARRGGBB words (opaque), through Expand6.
std::array<uint32_t, 256> PaletteArgb(const Frame& frame);
std::array<uint32_t, 256> PaletteArgb(const Palette& palette);

// The picture with the overscan border around it, as a VGA monitor shows it:
// the bordered picture (the active picture plus the border on each side, in
// the frame's own pixels and rows) is what fills the 4:3 shape, with the
// same exact-multiple or sharp-bilinear placement as a picture alone. Without
// a border (none asked for, or the frame carries none) it is the picture's
// own placement. For the window, and for any display that shows the border.
struct BorderedPlacement {
  Placement outer;  // of the bordered picture, outer_w x outer_h
  int outer_w = 0, outer_h = 0;
  int left = 0, top = 0;  // where the active picture starts in the bordered one
  Rect picture;           // the active picture's share of the window, rounded out to whole window pixels
};
BorderedPlacement PlaceBordered(int src_w, int src_h, const Border& border, bool bordered, int win_w, int win_h);

// The frame as a display draws it: its indices, each row through the palette
// in force on it (a frame whose palette changed part-way down has more than
// 256 colours), and, when `bordered` and the frame has one, the border around
// it, each line in its own overscan colour. Holds a reference to the frame.
class Source {
 public:
  Source(const Frame& frame, bool bordered);
  int Width() const { return width_; }  // of the bordered picture
  int Height() const { return height_; }
  int Left() const { return left_; }  // where the active picture starts
  int Top() const { return top_; }
  bool HasBorder() const { return bordered_; }
  const Frame& frame() const { return *frame_; }
  // Row y's indices at columns x0..x1 (inclusive, inside the bordered
  // picture): a pointer to x0's, in the frame's own row or in `scratch`
  // (at least x1 - x0 + 1 bytes), where they are put together with the
  // border around them.
  const uint8_t* Indices(int y, int x0, int x1, uint8_t* scratch) const;
  const uint8_t* Indices(int y, uint8_t* scratch) const { return Indices(y, 0, width_ - 1, scratch); }
  // The overscan colour's index on row y (0 without a border).
  uint8_t BorderIndex(int y) const;
  // Row y's palette: its number (0 the frame's own, k its k-th change), and
  // its colours as 0xAARRGGBB words.
  int PaletteOf(int y) const { return row_palette_[static_cast<size_t>(y)]; }
  const std::array<uint32_t, 256>& Colors(int y) const { return colors_[static_cast<size_t>(PaletteOf(y))]; }
  const std::vector<std::array<uint32_t, 256>>& Palettes() const { return colors_; }

 private:
  const Frame* frame_;
  bool bordered_ = false;
  int width_ = 0, height_ = 0, left_ = 0, top_ = 0;
  std::vector<uint16_t> row_palette_;
  std::vector<std::array<uint32_t, 256>> colors_;
};

// Blend two 0xAARRGGBB words, `weight_b` out of 256 of b.
constexpr uint32_t Lerp(uint32_t a, uint32_t b, uint32_t weight_b) {
  const uint32_t wa = 256 - weight_b;
  const uint32_t rb = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * weight_b + 0x00800080u) >> 8) & 0x00FF00FFu;
  const uint32_t ag =
      ((((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * weight_b + 0x00800080u) >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

// Draws the window's whole picture (the picture, with its overscan border
// when `bordered`, and black around it) into `out`, win_w x win_h words of
// 0xAARRGGBB, row-major with `stride` words a row (0: win_w). Returns false,
// drawing nothing, when `out` is too small.
bool Render(const Frame& frame, int win_w, int win_h, std::span<uint32_t> out, int stride = 0, bool bordered = false);

// Fills the window's pixels outside `dest` with black; `out` as for Render.
void FillOutside(Rect dest, int win_w, int win_h, std::span<uint32_t> out, int stride);

// Draws only `area` (window coordinates, inside p.dest) of the picture, for
// redrawing the parts of the window that changed. `p` is the placement of
// the source's whole size, `tx`/`ty` its AxisTaps; `out` as for Render.
// With `repeats_left_out`, a row of the area that repeats the row above it
// (the same taps) is left as it was: the caller puts it on the screen from
// the row above.
void RenderArea(const Source& source, const Placement& p, std::span<const Tap> tx, std::span<const Tap> ty, Rect area,
                std::span<uint32_t> out, int stride, bool repeats_left_out = false);

}  // namespace pc::scale
