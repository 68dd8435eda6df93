#include "platform/display/window_tiles.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace pc::window {

std::vector<Span> PixelSpans(std::span<const scale::Tap> taps, int src, int offset) {
  std::vector<Span> spans(static_cast<size_t>(std::max(src, 0)), Span{INT_MAX, INT_MIN});
  for (size_t o = 0; o < taps.size(); ++o) {
    const int at = offset + static_cast<int>(o);
    for (const int s : {int{taps[o].a}, int{taps[o].b}}) {
      if (s < src) {
        Span& sp = spans[static_cast<size_t>(s)];
        sp.lo = std::min(sp.lo, at);
        sp.hi = std::max(sp.hi, at + 1);
      }
    }
  }
  int reached = offset;
  for (Span& sp : spans) {
    if (sp.lo > sp.hi) {
      sp = Span{reached, reached};
    }
    reached = sp.hi;
  }
  return spans;
}

namespace {

// Lowest and highest byte that differ in two 8-byte groups loaded from memory
// (byte 0 first), found from the XOR of the two words.
void DifferingBytes(uint64_t a, uint64_t b, int& first, int& last) {
  const uint64_t d = a ^ b;
  if constexpr (std::endian::native == std::endian::little) {
    first = std::countr_zero(d) / 8;
    last = 7 - std::countl_zero(d) / 8;
  } else {
    first = std::countl_zero(d) / 8;
    last = 7 - std::countr_zero(d) / 8;
  }
}

}  // namespace

void TileDiff::Find(std::span<const uint8_t> now, std::span<const uint8_t> before, int width, int height,
                    std::vector<scale::Rect>& boxes, std::span<const uint8_t> rows) {
  boxes.clear();
  if (width <= 0 || height <= 0) {
    return;
  }
  const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (now.size() < need || before.size() < need) {
    boxes.push_back(scale::Rect{0, 0, width, height});  // nothing to compare with: all of it
    return;
  }
  const bool all_rows = rows.size() < static_cast<size_t>(height);
  const int cols = (width + kTile - 1) / kTile;
  band_.resize(static_cast<size_t>(cols));
  for (int ty = 0; ty * kTile < height; ++ty) {
    const int y_end = std::min(height, (ty + 1) * kTile);
    if (!all_rows &&
        std::all_of(rows.begin() + ty * kTile, rows.begin() + y_end, [](uint8_t f) { return f == 0; })) {
      continue;  // a band of rows that cannot have changed
    }
    std::fill(band_.begin(), band_.end(), Box{INT_MAX, -1, INT_MAX, -1});
    bool any = false;
    for (int y = ty * kTile; y < y_end; ++y) {
      if (!all_rows && rows[static_cast<size_t>(y)] == 0) {
        continue;
      }
      const uint8_t* a = now.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      const uint8_t* b = before.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
      if (std::memcmp(a, b, static_cast<size_t>(width)) == 0) {
        continue;  // most rows of a moving picture are still the same
      }
      int x = 0;
      for (; x + kTile <= width; x += kTile) {
        uint64_t wa = 0, wb = 0;
        std::memcpy(&wa, a + x, sizeof wa);
        std::memcpy(&wb, b + x, sizeof wb);
        if (wa == wb) {
          continue;
        }
        int first = 0, last = 0;
        DifferingBytes(wa, wb, first, last);
        Box& box = band_[static_cast<size_t>(x / kTile)];
        box.x0 = std::min(box.x0, x + first);
        box.x1 = std::max(box.x1, x + last);
        box.y0 = std::min(box.y0, y);
        box.y1 = y;
        any = true;
      }
      for (; x < width; ++x) {  // a last, narrower tile
        if (a[x] != b[x]) {
          Box& box = band_[static_cast<size_t>(x / kTile)];
          box.x0 = std::min(box.x0, x);
          box.x1 = std::max(box.x1, x);
          box.y0 = std::min(box.y0, y);
          box.y1 = y;
          any = true;
        }
      }
    }
    if (!any) {
      continue;
    }
    for (int tx = 0; tx < cols; ++tx) {
      const Box& box = band_[static_cast<size_t>(tx)];
      if (box.x1 >= 0) {
        boxes.push_back(scale::Rect{box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1});
      }
    }
  }
}

void KeepChangedRows(const Frame& in, Frame& kept, std::vector<uint8_t>& rows) {
  const size_t w = in.width, h = in.height;
  const bool same_size = kept.width == in.width && kept.height == in.height &&
                         kept.pixels.size() == in.pixels.size() && in.pixels.size() >= w * h;
  kept.width = in.width;
  kept.height = in.height;
  kept.palette = in.palette;
  kept.refresh = in.refresh;
  kept.refresh_hz = in.refresh_hz;
  if (!same_size) {
    kept.pixels.assign(in.pixels.begin(), in.pixels.end());
    rows.assign(h, 1);
    return;
  }
  rows.resize(h, 1);
  // Most rows of a moving picture are the same as a refresh ago: reading
  // both is cheaper than writing all of them, and the flags spare the later
  // comparison with the screen the rows that did not move.
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* a = in.pixels.data() + y * w;
    uint8_t* b = kept.pixels.data() + y * w;
    if (std::memcmp(a, b, w) != 0) {
      std::memcpy(b, a, w);
      rows[y] = 1;
    }
  }
}

void SyncRows(const Frame& from, Frame& to, std::vector<uint8_t>& rows) {
  const size_t w = from.width;
  to.width = from.width;
  to.height = from.height;
  to.palette = from.palette;
  to.refresh = from.refresh;
  to.refresh_hz = from.refresh_hz;
  const size_t h = w ? from.pixels.size() / w : 0;
  if (to.pixels.size() != from.pixels.size() || rows.size() < h) {
    to.pixels = from.pixels;  // no flags for some rows: take them all
  } else {
    for (size_t y = 0; y < h; ++y) {
      if (rows[y] != 0) {
        std::memcpy(to.pixels.data() + y * w, from.pixels.data() + y * w, w);
      }
    }
  }
  std::fill(rows.begin(), rows.end(), uint8_t{0});
}

scale::Rect WindowArea(const scale::Rect& b, std::span<const Span> xs, std::span<const Span> ys) {
  if (b.w <= 0 || b.h <= 0 || b.x < 0 || b.y < 0 || static_cast<size_t>(b.x + b.w) > xs.size() ||
      static_cast<size_t>(b.y + b.h) > ys.size()) {
    return scale::Rect{};
  }
  // Spans never go backwards, so the ends of the box give the ends of the area.
  const int x0 = xs[static_cast<size_t>(b.x)].lo, x1 = xs[static_cast<size_t>(b.x + b.w - 1)].hi;
  const int y0 = ys[static_cast<size_t>(b.y)].lo, y1 = ys[static_cast<size_t>(b.y + b.h - 1)].hi;
  if (x1 <= x0 || y1 <= y0) {
    return scale::Rect{};
  }
  return scale::Rect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace pc::window
