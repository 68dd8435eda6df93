#include "platform/display/scale.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace pc::scale {

// Loops built for the host's widest vectors, chosen when the program starts
// (GCC on x86-64); elsewhere the compiler's own choice.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define WIDEST_VECTORS __attribute__((optimize("O3"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define WIDEST_VECTORS
#endif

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

std::array<uint32_t, 256> PaletteArgb(const Palette& palette) {
  std::array<uint32_t, 256> argb{};
  for (size_t i = 0; i < argb.size(); ++i) {
    argb[i] = ToArgb(palette[i]);
  }
  return argb;
}

std::array<uint32_t, 256> PaletteArgb(const Frame& frame) { return PaletteArgb(frame.palette); }

namespace {

// Whether the frame's border can be drawn: one index for every line of the
// bordered picture.
bool UsableBorder(const Border& b, int height) {
  return !b.index.empty() && b.index.size() == static_cast<size_t>(b.top) + static_cast<size_t>(height) + b.bottom;
}

}  // namespace

BorderedPlacement PlaceBordered(int src_w, int src_h, const Border& border, bool bordered, int win_w, int win_h) {
  BorderedPlacement b;
  const bool has = bordered && src_h > 0 && UsableBorder(border, src_h);
  b.left = has ? border.left : 0;
  b.top = has ? border.top : 0;
  b.outer_w = src_w + (has ? border.left + border.right : 0);
  b.outer_h = src_h + (has ? border.top + border.bottom : 0);
  b.outer = Place(b.outer_w, b.outer_h, win_w, win_h);
  if (b.outer.dest.w > 0 && b.outer.dest.h > 0) {
    const Rect& d = b.outer.dest;
    auto scaled = [](int64_t v, int64_t out, int64_t in, bool up) {
      return static_cast<int>(up ? (v * out + in - 1) / in : v * out / in);
    };
    const int x0 = scaled(b.left, d.w, b.outer_w, false), x1 = scaled(b.left + src_w, d.w, b.outer_w, true);
    const int y0 = scaled(b.top, d.h, b.outer_h, false), y1 = scaled(b.top + src_h, d.h, b.outer_h, true);
    b.picture = Rect{d.x + x0, d.y + y0, x1 - x0, y1 - y0};
  }
  return b;
}

Source::Source(const Frame& frame, bool bordered) : frame_(&frame) {
  bordered_ = bordered && frame.height > 0 && UsableBorder(frame.border, frame.height);
  left_ = bordered_ ? frame.border.left : 0;
  top_ = bordered_ ? frame.border.top : 0;
  width_ = frame.width + (bordered_ ? frame.border.left + frame.border.right : 0);
  height_ = frame.height + (bordered_ ? frame.border.top + frame.border.bottom : 0);
  colors_.reserve(1 + frame.palette_changes.size());
  colors_.push_back(PaletteArgb(frame.palette));
  // A change of a few entries part-way down (a colour set in every line's
  // blanking) converts only the groups of entries that differ from the
  // palette above it.
  constexpr size_t kGroup = 16;
  static_assert(sizeof(Rgb6) == 3, "a palette is its 768 bytes");
  const Palette* above = &frame.palette;
  for (const PaletteChange& c : frame.palette_changes) {
    colors_.push_back(colors_.back());
    std::array<uint32_t, 256>& argb = colors_.back();
    for (size_t g = 0; g < 256; g += kGroup) {
      if (std::memcmp(&c.palette[g], &(*above)[g], kGroup * sizeof(Rgb6)) == 0) {
        continue;
      }
      for (size_t i = g; i < g + kGroup; ++i) {
        argb[i] = ToArgb(c.palette[i]);
      }
    }
    above = &c.palette;
  }
  // Each line's palette is that of the nearest row of the picture.
  row_palette_.resize(static_cast<size_t>(height_));
  size_t change = 0;
  for (int y = 0; y < height_; ++y) {
    const int row = std::clamp(y - top_, 0, std::max(0, frame.height - 1));
    while (change < frame.palette_changes.size() && frame.palette_changes[change].row <= row) {
      ++change;
    }
    row_palette_[static_cast<size_t>(y)] = static_cast<uint16_t>(change);
  }
}

const uint8_t* Source::Indices(int y, int x0, int x1, uint8_t* scratch) const {
  const Frame& f = *frame_;
  const int row = y - top_;
  if (!bordered_) {
    return f.pixels.data() + static_cast<size_t>(y) * f.width + x0;
  }
  const uint8_t border = f.border.index[static_cast<size_t>(y)];
  if (row < 0 || row >= f.height) {
    std::memset(scratch, border, static_cast<size_t>(x1 - x0 + 1));
    return scratch;
  }
  const uint8_t* own = f.pixels.data() + static_cast<size_t>(row) * f.width;
  if (x0 >= left_ && x1 < left_ + f.width) {
    return own + (x0 - left_);  // inside the picture: its own row
  }
  // Across the border: the columns asked for, put together.
  const int in0 = std::max(x0, left_), in1 = std::min(x1, left_ + f.width - 1);
  if (in1 < in0) {
    std::memset(scratch, border, static_cast<size_t>(x1 - x0 + 1));
    return scratch;
  }
  std::memset(scratch, border, static_cast<size_t>(in0 - x0));
  std::memcpy(scratch + (in0 - x0), own + (in0 - left_), static_cast<size_t>(in1 - in0 + 1));
  std::memset(scratch + (in1 - x0 + 1), border, static_cast<size_t>(x1 - in1));
  return scratch;
}

uint8_t Source::BorderIndex(int y) const { return bordered_ ? frame_->border.index[static_cast<size_t>(y)] : 0; }

bool Render(const Frame& frame, int win_w, int win_h, std::span<uint32_t> out, int stride, bool bordered) {
  if (win_w <= 0 || win_h <= 0) {
    return true;
  }
  if (stride == 0) {
    stride = win_w;
  }
  if (stride < win_w || out.size() < static_cast<size_t>(stride) * static_cast<size_t>(win_h - 1) + win_w) {
    return false;
  }
  const bool drawable =
      frame.width > 0 && frame.height > 0 && frame.pixels.size() >= static_cast<size_t>(frame.width) * frame.height;
  if (!drawable) {
    FillOutside(Rect{}, win_w, win_h, out, stride);
    return true;
  }
  const Source source(frame, bordered);
  const Placement p = Place(source.Width(), source.Height(), win_w, win_h);
  const std::vector<Tap> tx = AxisTaps(source.Width(), p.prescale_x, p.dest.w);
  const std::vector<Tap> ty = AxisTaps(source.Height(), p.prescale_y, p.dest.h);
  FillOutside(p.dest, win_w, win_h, out, stride);
  RenderArea(source, p, tx, ty, p.dest, out, stride);
  return true;
}

void FillOutside(Rect dest, int win_w, int win_h, std::span<uint32_t> out, int stride) {
  constexpr uint32_t kBlack = 0xFF000000u;
  for (int y = 0; y < win_h; ++y) {
    uint32_t* row = out.data() + static_cast<ptrdiff_t>(y) * stride;
    if (y < dest.y || y >= dest.y + dest.h || dest.w <= 0) {
      std::fill_n(row, win_w, kBlack);
      continue;
    }
    std::fill_n(row, std::clamp(dest.x, 0, win_w), kBlack);
    const int right = std::clamp(dest.x + dest.w, 0, win_w);
    std::fill_n(row + right, win_w - right, kBlack);
  }
}

namespace {

// The steps of a row's filter, each a loop of its own with nothing in the
// way of the host's vectors (gathers where the host has them).
WIDEST_VECTORS void LookUp(uint32_t* __restrict colors, const uint8_t* __restrict indices,
                           const uint32_t* __restrict palette, size_t n) {
  for (size_t c = 0; c < n; ++c) {
    colors[c] = palette[indices[c]];
  }
}

// Each output pixel a blend of its two source columns, `weight` out of 256
// of the second (0: the first exactly), as Lerp does it.
WIDEST_VECTORS void Blend(uint32_t* __restrict dst, const uint32_t* __restrict colors, const uint32_t* __restrict a,
                          const uint16_t* __restrict weight, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = Lerp(colors[a[i]], colors[a[i] + 1], weight[i]);
  }
}

// The same for a row whose every run of kRun output pixels reads at most
// kRun consecutive source columns (the picture is scaled up): the run's
// columns are loaded as they lie and put in place by a permute, and blended
// in 16-bit lanes (a channel's two products and the rounding stay below
// 65,536), instead of gathered one pixel at a time. `first` is each run's
// first column, `offset` each pixel's column from it, `weights` its weight
// in both 16-bit halves; `colors` has kRun columns to spare at its end.
// (GCC's vectors; elsewhere every pixel is blended by Blend.)
constexpr size_t kRun = 8;
#if defined(__GNUC__) && !defined(__clang__)
constexpr bool kRuns = true;
using Words = uint32_t __attribute__((vector_size(4 * kRun)));
using Halves = uint16_t __attribute__((vector_size(4 * kRun)));

WIDEST_VECTORS void BlendRuns(uint32_t* __restrict dst, const uint32_t* __restrict colors,
                              const uint32_t* __restrict first, const uint32_t* __restrict offset,
                              const uint32_t* __restrict weights, size_t runs) {
  for (size_t r = 0; r < runs; ++r) {
    Words v0, v1, off, wb;
    std::memcpy(&v0, colors + first[r], sizeof v0);
    std::memcpy(&v1, colors + first[r] + 1, sizeof v1);
    std::memcpy(&off, offset + r * kRun, sizeof off);
    std::memcpy(&wb, weights + r * kRun, sizeof wb);
    const auto a = reinterpret_cast<Halves>(__builtin_shuffle(v0, off));
    const auto b = reinterpret_cast<Halves>(__builtin_shuffle(v1, off));
    const auto w1 = reinterpret_cast<Halves>(wb);
    const Halves w0 = 256 - w1;
    const Halves lo = ((a & 0xFF) * w0 + (b & 0xFF) * w1 + 0x80) >> 8;
    const Halves hi = ((a >> 8) * w0 + (b >> 8) * w1 + 0x80) >> 8;
    const Halves out = lo | (hi << 8);
    std::memcpy(dst + r * kRun, &out, sizeof out);
  }
}
#else
constexpr bool kRuns = false;
void BlendRuns(uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*, const uint32_t*, size_t) {}
#endif

}  // namespace

// The host's widest vectors for the blends of seam rows (GCC on x86-64).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((optimize("O3"), target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void RenderArea(const Source& source, const Placement& p, std::span<const Tap> tx, std::span<const Tap> ty, Rect area,
                std::span<uint32_t> out, int stride, bool repeats_left_out) {
  if (area.w <= 0 || area.h <= 0) {
    return;
  }
  const size_t w = static_cast<size_t>(area.w);
  const Tap* taps = tx.data() + (area.x - p.dest.x);
  // Across the area, each output pixel's two source columns as offsets from
  // the first column it reads, and its weight: a row is then its source
  // columns' colours looked up once each, and every output pixel a blend of
  // two of them (a weight of 0 blends to the first exactly), with no test
  // of each pixel, in the host's vectors.
  const int first = taps[0].a;
  int last = first;
  for (size_t i = 0; i < w; ++i) {
    last = std::max(last, int{taps[i].b});
  }
  const auto columns = static_cast<size_t>(last - first + 1);
  // Working rows, kept from call to call: an area is often a few pixels.
  struct Work {
    std::vector<uint32_t> rows, runs;
    std::vector<uint16_t> weights;
    std::vector<uint8_t> indices;
  };
  thread_local Work work;
  const size_t runs = w / kRun;
  if (work.rows.size() < 3 * w + columns + kRun + 1) {
    work.rows.resize(3 * w + columns + kRun + 1);
  }
  if (work.runs.size() < runs + 2 * runs * kRun) {
    work.runs.resize(runs + 2 * runs * kRun);
  }
  if (work.weights.size() < w) {
    work.weights.resize(w);
  }
  if (work.indices.size() < columns) {
    work.indices.resize(columns);
  }
  uint8_t* const indices = work.indices.data();
  // Source rows filtered across the area, each once: output rows inside one
  // source row copy it, seam rows blend two. A row lives either in an output
  // row already drawn or in one of the two scratch rows.
  uint32_t* scratch[2] = {work.rows.data(), work.rows.data() + w};
  uint32_t* col_a = work.rows.data() + 2 * w;
  uint16_t* weight = work.weights.data();
  // With columns to spare past the last: the second column of a pixel that
  // blends none, and what a run's loads read beyond it.
  uint32_t* const row_colors = work.rows.data() + 3 * w;
  uint32_t* const run_first = work.runs.data();
  uint32_t* const run_offset = run_first + runs;
  uint32_t* const run_weights = run_offset + runs * kRun;
  struct Held {
    int row = -1;
    const uint32_t* at = nullptr;
  } held[2];
  for (size_t i = 0; i < w; ++i) {
    col_a[i] = static_cast<uint32_t>(taps[i].a - first);
    weight[i] = taps[i].weight_b;
  }
  // Runs of pixels whose columns lie close enough together for BlendRuns
  // (a picture scaled up), the rest blended one by one.
  bool by_runs = kRuns && runs > 0;
  for (size_t r = 0; r < runs && by_runs; ++r) {
    run_first[r] = col_a[r * kRun];
    for (size_t j = 0; j < kRun; ++j) {
      const size_t i = r * kRun + j;
      const uint32_t off = col_a[i] - run_first[r];
      by_runs = by_runs && off < kRun;
      run_offset[i] = off;
      run_weights[i] = weight[i] | static_cast<uint32_t>(weight[i]) << 16;
    }
  }
  const size_t blended = by_runs ? runs * kRun : 0;
  auto filter = [&](int sy, uint32_t* dst) {
    const uint8_t* src = source.Indices(sy, first, last, indices);
    LookUp(row_colors, src, source.Colors(sy).data(), columns);
    row_colors[columns] = row_colors[columns - 1];
    if (blended > 0) {
      BlendRuns(dst, row_colors, run_first, run_offset, run_weights, runs);
    }
    Blend(dst + blended, row_colors, col_a + blended, weight + blended, w - blended);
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
      if (!repeats_left_out) {
        std::copy_n(dst - stride, w, dst);
      }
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
