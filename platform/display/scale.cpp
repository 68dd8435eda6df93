#include "platform/display/scale.h"

#include <algorithm>
#include <numeric>

namespace pc::scale {

Placement Place(int src_w, int src_h, int win_w, int win_h) {
  Placement p;
  if (src_w <= 0 || src_h <= 0 || win_w <= 0 || win_h <= 0) {
    return p;
  }
  // The smallest repeat pair (ax, ay) with src_w*ax : src_h*ay = 4 : 3.
  const int64_t tall = 4 * static_cast<int64_t>(src_h);
  const int64_t wide = 3 * static_cast<int64_t>(src_w);
  const int64_t g = std::gcd(tall, wide);
  const int64_t ax = tall / g, ay = wide / g;
  const int64_t k = std::min(win_w / (src_w * ax), win_h / (src_h * ay));
  if (k >= 1) {
    p.prescale_x = static_cast<int>(k * ax);
    p.prescale_y = static_cast<int>(k * ay);
    p.dest.w = src_w * p.prescale_x;
    p.dest.h = src_h * p.prescale_y;
    p.exact = true;
  } else {
    p.dest = Fit4x3(win_w, win_h, 1, 1);
    p.prescale_x = (p.dest.w + src_w - 1) / src_w;
    p.prescale_y = (p.dest.h + src_h - 1) / src_h;
  }
  p.dest.x = (win_w - p.dest.w) / 2;
  p.dest.y = (win_h - p.dest.h) / 2;
  return p;
}

Rect Fit4x3(int w, int h, int unit_w, int unit_h) {
  Rect r;
  if (w <= 0 || h <= 0 || unit_w <= 0 || unit_h <= 0) {
    return r;
  }
  const int64_t sw = static_cast<int64_t>(w) * unit_w, sh = static_cast<int64_t>(h) * unit_h;
  if (sw * 3 <= sh * 4) {
    // As wide as the area: the height is 3/4 of the width on screen.
    r.w = w;
    r.h = static_cast<int>((2 * sw * 3 + 4 * unit_h) / (8 * static_cast<int64_t>(unit_h)));
  } else {
    r.h = h;
    r.w = static_cast<int>((2 * sh * 4 + 3 * unit_w) / (6 * static_cast<int64_t>(unit_w)));
  }
  r.w = std::clamp(r.w, 1, w);
  r.h = std::clamp(r.h, 1, h);
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

std::vector<Tap> AxisTaps(int src, int prescale, int out) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(out, 0)));
  if (src <= 0 || prescale <= 0 || out <= 0) {
    return taps;
  }
  const int64_t big = static_cast<int64_t>(src) * prescale;  // texels of the prescaled line
  const int64_t den = 2 * static_cast<int64_t>(out);
  for (int o = 0; o < out; ++o) {
    // Centre of output pixel o in prescaled texel units, minus half a texel:
    // u = ((2o + 1) * big - out) / (2 * out).
    const int64_t num = (2 * static_cast<int64_t>(o) + 1) * big - out;
    int64_t i0 = 0, frac = 0;
    if (num > 0) {
      i0 = num / den;
      frac = num % den;
    }
    int64_t i1 = std::min(i0 + 1, big - 1);
    i0 = std::min(i0, big - 1);
    Tap& t = taps[static_cast<size_t>(o)];
    t.a = static_cast<uint16_t>(i0 / prescale);
    t.b = static_cast<uint16_t>(i1 / prescale);
    if (t.a == t.b) {
      t.weight_b = 0;
    } else {
      t.weight_b = static_cast<uint16_t>((frac * 256 + den / 2) / den);
      if (t.weight_b == 0) {
        t.b = t.a;
      } else if (t.weight_b == 256) {
        t.a = t.b;
        t.weight_b = 0;
      }
    }
  }
  return taps;
}

std::array<uint32_t, 256> PaletteArgb(const Frame& frame) {
  std::array<uint32_t, 256> argb{};
  for (size_t i = 0; i < argb.size(); ++i) {
    const Rgb6 c = frame.palette[i];
    argb[i] = 0xFF000000u | static_cast<uint32_t>(Expand6(c.r)) << 16 | static_cast<uint32_t>(Expand6(c.g)) << 8 |
              Expand6(c.b);
  }
  return argb;
}

bool Render(const Frame& frame, int win_w, int win_h, std::span<uint32_t> out, int stride) {
  if (win_w <= 0 || win_h <= 0) {
    return true;
  }
  if (stride == 0) {
    stride = win_w;
  }
  if (stride < win_w || out.size() < static_cast<size_t>(stride) * static_cast<size_t>(win_h - 1) + win_w) {
    return false;
  }
  for (int y = 0; y < win_h; ++y) {
    std::fill_n(out.begin() + static_cast<ptrdiff_t>(y) * stride, win_w, 0xFF000000u);
  }
  if (frame.width == 0 || frame.height == 0 || frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height) {
    return true;
  }
  const Placement p = Place(frame.width, frame.height, win_w, win_h);
  const std::vector<Tap> tx = AxisTaps(frame.width, p.prescale_x, p.dest.w);
  const std::vector<Tap> ty = AxisTaps(frame.height, p.prescale_y, p.dest.h);
  const std::array<uint32_t, 256> pal = PaletteArgb(frame);
  // One source row expanded to colours, then filtered across; two rows blended down.
  std::vector<uint32_t> row_a(static_cast<size_t>(p.dest.w)), row_b(static_cast<size_t>(p.dest.w));
  auto filter_row = [&](int sy, std::vector<uint32_t>& dst) {
    const uint8_t* src = frame.pixels.data() + static_cast<size_t>(sy) * frame.width;
    for (size_t x = 0; x < tx.size(); ++x) {
      const Tap& t = tx[x];
      dst[x] = t.weight_b == 0 ? pal[src[t.a]] : Lerp(pal[src[t.a]], pal[src[t.b]], t.weight_b);
    }
  };
  int have_a = -1, have_b = -1;
  for (int y = 0; y < p.dest.h; ++y) {
    const Tap& t = ty[static_cast<size_t>(y)];
    if (have_a != t.a) {
      if (have_b == t.a) {
        std::swap(row_a, row_b);
        std::swap(have_a, have_b);
      } else {
        filter_row(t.a, row_a);
        have_a = t.a;
      }
    }
    uint32_t* dst = out.data() + static_cast<ptrdiff_t>(p.dest.y + y) * stride + p.dest.x;
    if (t.weight_b == 0) {
      std::copy(row_a.begin(), row_a.end(), dst);
      continue;
    }
    if (have_b != t.b) {
      filter_row(t.b, row_b);
      have_b = t.b;
    }
    for (size_t x = 0; x < row_a.size(); ++x) {
      dst[x] = Lerp(row_a[x], row_b[x], t.weight_b);
    }
  }
  return true;
}

// The host's widest vectors for the blends of seam rows (GCC on x86-64).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((optimize("O3"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void RenderArea(const Frame& frame, const Placement& p, std::span<const Tap> tx, std::span<const Tap> ty,
                const std::array<uint32_t, 256>& pal, Rect area, std::span<uint32_t> out, int stride) {
  if (area.w <= 0 || area.h <= 0) {
    return;
  }
  const size_t w = static_cast<size_t>(area.w);
  const Tap* taps = tx.data() + (area.x - p.dest.x);
  // Source rows filtered across the area, each once: output rows inside one
  // source row copy it, seam rows blend two. A row lives either in an output
  // row already drawn or in one of the two scratch rows.
  constexpr size_t kStackRow = 1024;
  uint32_t stack_rows[2][kStackRow];
  std::vector<uint32_t> heap_rows(w > kStackRow ? 2 * w : 0);
  uint32_t* scratch[2] = {w > kStackRow ? heap_rows.data() : stack_rows[0],
                          w > kStackRow ? heap_rows.data() + w : stack_rows[1]};
  struct Held {
    int row = -1;
    const uint32_t* at = nullptr;
  } held[2];
  auto filter = [&](int sy, uint32_t* dst) {
    const uint8_t* src = frame.pixels.data() + static_cast<size_t>(sy) * frame.width;
    for (size_t i = 0; i < w; ++i) {
      const Tap& s = taps[i];
      const uint32_t a = pal[src[s.a]];
      dst[i] = s.weight_b == 0 ? a : Lerp(a, pal[src[s.b]], s.weight_b);
    }
  };
  // Source row `sy`, filtered into `dst` unless held; `keep` is the slot that
  // must not be given up for it.
  auto row = [&](int sy, uint32_t* dst, int keep) -> const uint32_t* {
    for (const Held& h : held) {
      if (h.row == sy) {
        return h.at;
      }
    }
    const int slot = held[0].row == keep ? 1 : 0;
    if (dst == nullptr) {
      dst = scratch[slot];
    }
    filter(sy, dst);
    held[slot] = {sy, dst};
    return dst;
  };
  for (int y = area.y; y < area.y + area.h; ++y) {
    const Tap& t = ty[static_cast<size_t>(y - p.dest.y)];
    uint32_t* dst = out.data() + static_cast<ptrdiff_t>(y) * stride + area.x;
    // Rows inside one source row repeat the one above.
    if (y > area.y && t == ty[static_cast<size_t>(y - 1 - p.dest.y)]) {
      std::copy_n(dst - stride, w, dst);
      continue;
    }
    if (t.weight_b == 0) {
      const uint32_t* a = row(t.a, dst, -1);
      if (a != dst) {
        std::copy_n(a, w, dst);
      }
      continue;
    }
    const uint32_t* a = row(t.a, nullptr, t.b);
    const uint32_t* b = row(t.b, nullptr, t.a);
    for (size_t i = 0; i < w; ++i) {
      dst[i] = Lerp(a[i], b[i], t.weight_b);
    }
  }
}

}  // namespace pc::scale
