/*
 * Works out which parts of the window must be redrawn when one palette-indexed picture replaces
 * another. Index rows are compared into a grid of per-tile bounding boxes, which Take empties into
 * a list; the joining functions trade fewer boxes for some unchanged pixels, and WindowArea
 * carries a box through per-axis spans to window pixels. Colour changes that leave the indices
 * alone are found by comparing row palettes and border lines with a record of what was last shown.
 * That record must match the new picture's geometry before Changes is called and be renewed with
 * Drawn afterwards, or the next comparison runs against the wrong picture.
 */
#include "platform/display/window_tiles.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace pc::window {

// Turns the taps round: they name the source pixels an output reads, and the result names the
// outputs that read a source pixel. With offset 10 and taps (0,0), (0,1), (1,1), (1,1), source 0
// gets [10,12) and source 1 gets [11,14).
std::vector<Span> PixelSpans(std::span<const scale::Tap> taps, int src, int offset) {
  // The inverted span marks a source pixel no tap has read yet; the first min and max replace both
  // ends.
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
  // An unread pixel takes an empty span at the end of the one before it: between [10,12) and
  // [12,14) it becomes [12,12). WindowArea looks only at the end pixels of a box, so it needs this
  // order.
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
  // The two words must differ: for equal ones the counts would give first 8 and last -1.
  // CompareRow skips equal words before it calls this. If bytes 2 and 5 differ on a little-endian
  // machine, the lowest set bit is in 16..23, giving 2, and 16 to 23 leading zeros give 7 - 2 = 5.
  const uint64_t d = a ^ b;
  if constexpr (std::endian::native == std::endian::little) {
    first = std::countr_zero(d) / 8;
    last = 7 - std::countl_zero(d) / 8;
  } else {
    // On a big-endian machine byte 0 is the most significant, so the two counts change places.
    first = std::countl_zero(d) / 8;
    last = 7 - std::countr_zero(d) / 8;
  }
}

}  // namespace

void TileDiff::Reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Rounded up, so that a partial tile at the right or bottom has a box too: 321 pixels make 41
  // columns, the last one pixel wide.
  cols_ = (width_ + kTile - 1) / kTile;
  bands_ = (height_ + kTile - 1) / kTile;
  // Low ends at INT_MAX and high ends at -1 let the first mark set all four sides through min and
  // max alone.
  tiles_.assign(static_cast<size_t>(cols_) * static_cast<size_t>(bands_), Box{INT_MAX, -1, INT_MAX, -1});
  touched_.assign(static_cast<size_t>(bands_), 0);
}

void TileDiff::ChangeAll() {
  for (int ty = 0; ty < bands_; ++ty) {
    for (int tx = 0; tx < cols_; ++tx) {
      Box& box = tiles_[static_cast<size_t>(ty) * static_cast<size_t>(cols_) + static_cast<size_t>(tx)];
      // Tiles at the right and bottom edges are cut to the picture: at width 20 the third column
      // covers 16..19, not 16..23.
      box =
          Box{tx * kTile, std::min(width_, (tx + 1) * kTile) - 1, ty * kTile, std::min(height_, (ty + 1) * kTile) - 1};
    }
    touched_[static_cast<size_t>(ty)] = 1;
  }
}

// Adds the changed pixels of row y (a: new, b: old, width_ bytes each).
void TileDiff::CompareRow(const uint8_t* a, const uint8_t* b, int y) {
  const int width = width_;
  Box* band = tiles_.data() + static_cast<size_t>(y / kTile) * static_cast<size_t>(cols_);
  bool any = false;
  // The tile is chosen from x0 alone, so both ends must lie in one tile. They do: the word loop
  // steps from tile edge to tile edge, and the tail marks single pixels.
  auto mark = [&](int x0, int x1) {
    Box& box = band[x0 / kTile];
    box.x0 = std::min(box.x0, x0);
    box.x1 = std::max(box.x1, x1);
    box.y0 = std::min(box.y0, y);
    box.y1 = std::max(box.y1, y);
    any = true;
  };
  int x = 0;
  for (; x + kTile <= width; x += kTile) {
    // A tile is as wide as a 64-bit word, so one comparison settles a tile's row. The copy through
    // memcpy allows rows that are not aligned to eight bytes.
    uint64_t wa = 0, wb = 0;
    std::memcpy(&wa, a + x, sizeof wa);
    std::memcpy(&wb, b + x, sizeof wb);
    if (wa == wb) {
      continue;
    }
    int first = 0, last = 0;
    DifferingBytes(wa, wb, first, last);
    mark(x + first, x + last);
  }
  for (; x < width; ++x) {  // a last, narrower tile
    if (a[x] != b[x]) {
      mark(x, x);
    }
  }
  // Take passes over bands without this flag, so boxes widened here would go unreported if it were
  // not set.
  if (any) {
    touched_[static_cast<size_t>(y / kTile)] = 1;
  }
}

void TileDiff::Find(std::span<const uint8_t> now, std::span<const uint8_t> before, int width, int height,
                    std::vector<scale::Rect>& boxes) {
  Reset(width, height);
  const size_t need = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // Both buffers must hold the whole picture before any row is read. An empty picture needs no
  // bytes and gives no boxes.
  if (need > 0 && (now.size() < need || before.size() < need)) {
    boxes.clear();
    boxes.push_back(scale::Rect{0, 0, width, height});  // nothing to compare with: all of it
    return;
  }
  const size_t w = static_cast<size_t>(width_);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* a = now.data() + static_cast<size_t>(y) * w;
    const uint8_t* b = before.data() + static_cast<size_t>(y) * w;
    if (std::memcmp(a, b, w) != 0) {  // most rows of a moving picture are still the same
      CompareRow(a, b, y);
    }
  }
  Take(boxes);
}

void TileDiff::Keep(const Frame& in, Frame& kept) {
  const size_t w = in.width, h = in.height;
  // Decided before the assignments below overwrite the kept size. Rows may be compared in place
  // only if `kept` holds a complete picture of the same size.
  const bool same_size = kept.width == in.width && kept.height == in.height && w * h > 0 &&
                         kept.pixels.size() == in.pixels.size() && in.pixels.size() >= w * h;
  kept.width = in.width;
  kept.height = in.height;
  kept.palette = in.palette;
  kept.palette_changes = in.palette_changes;
  kept.border = in.border;
  kept.refresh = in.refresh;
  kept.refresh_hz = in.refresh_hz;
  // The grid can have another size even when the frames agree, for instance on first use or after
  // a Find on a different picture; marking into it would then pick wrong tiles.
  if (!same_size || width_ != in.width || height_ != in.height) {
    kept.pixels.assign(in.pixels.begin(), in.pixels.end());
    Reset(in.width, in.height);
    ChangeAll();
    return;
  }
  // Rows are compared while the new frame is still in the cache from being
  // rendered; unchanged rows cost no write.
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* a = in.pixels.data() + y * w;
    uint8_t* b = kept.pixels.data() + y * w;
    if (std::memcmp(a, b, w) != 0) {
      // Compared before it is copied, since the copy removes the difference. The grid is not reset
      // on this path, so changes from several frames add up until Take.
      CompareRow(a, b, static_cast<int>(y));
      std::memcpy(b, a, w);
    }
  }
}

void TileDiff::KeepDoubled(const Frame& in, Frame& kept) {
  const size_t w = in.width, h = in.height;
  const bool same_size = kept.width == in.width && kept.height == 2 * h && w * h > 0 &&
                         kept.pixels.size() == 2 * w * h && in.pixels.size() >= w * h;
  kept.width = in.width;
  kept.height = static_cast<uint16_t>(2 * h);
  kept.palette = in.palette;
  kept.palette_changes.resize(in.palette_changes.size());
  for (size_t i = 0; i < in.palette_changes.size(); ++i) {
    kept.palette_changes[i].row = static_cast<uint16_t>(2 * in.palette_changes[i].row);
    kept.palette_changes[i].palette = in.palette_changes[i].palette;
  }
  kept.border.left = in.border.left;
  kept.border.right = in.border.right;
  kept.border.top = static_cast<uint16_t>(2 * in.border.top);
  kept.border.bottom = static_cast<uint16_t>(2 * in.border.bottom);
  kept.border.index.resize(2 * in.border.index.size());
  for (size_t i = 0; i < in.border.index.size(); ++i) {
    kept.border.index[2 * i] = kept.border.index[2 * i + 1] = in.border.index[i];
  }
  kept.refresh = in.refresh;
  kept.refresh_hz = in.refresh_hz;
  if (!same_size || width_ != kept.width || height_ != kept.height) {
    kept.pixels.resize(2 * w * h);
    // An input with fewer pixels than its size needs is not read at all; `kept` still takes the
    // doubled size and counts as changed.
    for (size_t y = 0; y < h && in.pixels.size() >= w * h; ++y) {
      std::memcpy(kept.pixels.data() + 2 * y * w, in.pixels.data() + y * w, w);
      std::memcpy(kept.pixels.data() + (2 * y + 1) * w, in.pixels.data() + y * w, w);
    }
    Reset(kept.width, kept.height);
    ChangeAll();
    return;
  }
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* a = in.pixels.data() + y * w;
    for (size_t line = 2 * y; line < 2 * y + 2; ++line) {
      uint8_t* b = kept.pixels.data() + line * w;
      if (std::memcmp(a, b, w) != 0) {
        CompareRow(a, b, static_cast<int>(line));
        std::memcpy(b, a, w);
      }
    }
  }
}

Frame UndoubledRows(const Frame& doubled) {
  Frame f;
  const size_t w = doubled.width, h = doubled.height / 2u;
  f.width = doubled.width;
  f.height = static_cast<uint16_t>(h);
  f.pixels.resize(w * h);
  // Takes the first line of each pair. If the pixels are too few for the size, the rows keep the
  // zeros that resize gave them.
  for (size_t y = 0; y < h && doubled.pixels.size() >= 2 * w * h; ++y) {
    std::memcpy(f.pixels.data() + y * w, doubled.pixels.data() + 2 * y * w, w);
  }
  f.palette = doubled.palette;
  for (const PaletteChange& c : doubled.palette_changes) {
    f.palette_changes.push_back(PaletteChange{static_cast<uint16_t>(c.row / 2u), c.palette});
  }
  f.border.left = doubled.border.left;
  f.border.right = doubled.border.right;
  f.border.top = static_cast<uint16_t>(doubled.border.top / 2u);
  f.border.bottom = static_cast<uint16_t>(doubled.border.bottom / 2u);
  // KeepDoubled wrote each border index to entries 2i and 2i + 1, so the even entries give the
  // list back.
  for (size_t i = 0; i < doubled.border.index.size(); i += 2) {
    f.border.index.push_back(doubled.border.index[i]);
  }
  f.refresh = doubled.refresh;
  f.refresh_hz = doubled.refresh_hz;
  return f;
}

bool DoublingShowsTheSame(const Frame& frame, bool bordered, int win_w, int win_h) {
  const bool border = bordered && !frame.border.index.empty();
  const int w = border ? frame.OuterWidth() : frame.width;
  const int h = border ? frame.OuterHeight() : frame.height;
  if (w <= 0 || h <= 0 || win_w <= 0 || win_h <= 0) {
    return false;
  }
  const scale::Placement rows = scale::Place(w, h, win_w, win_h);
  const scale::Placement lines = scale::Place(w, 2 * h, win_w, win_h);
  // The columns must agree exactly, because doubling touches only rows. Equal destination heights
  // also let the loop below walk both row tap lists with one counter.
  if (!(rows.dest == lines.dest) || rows.dest.w <= 0 || rows.dest.h <= 0 ||
      scale::AxisTaps(w, rows.prescale_x, rows.dest.w) != scale::AxisTaps(w, lines.prescale_x, lines.dest.w)) {
    return false;
  }
  // A tap as the rows it reads: one row alone when both are the same row
  // or the second's weight is none or all.
  struct Read {
    int a, b, weight;
    bool operator==(const Read&) const = default;
  };
  // Brings taps that give the same result to one form. Weights run to 256, so (3, 4, 0) reads row
  // 3 alone and (3, 4, 256) reads row 4 alone.
  auto read = [](int a, int b, int weight) {
    if (a == b || weight == 0) return Read{a, a, 0};
    if (weight == 256) return Read{b, b, 0};
    return Read{a, b, weight};
  };
  const std::vector<scale::Tap> ty_rows = scale::AxisTaps(h, rows.prescale_y, rows.dest.h);
  const std::vector<scale::Tap> ty_lines = scale::AxisTaps(2 * h, lines.prescale_y, lines.dest.h);
  for (size_t o = 0; o < ty_rows.size(); ++o) {
    const scale::Tap& r = ty_rows[o];
    const scale::Tap& l = ty_lines[o];
    if (!(read(r.a, r.b, r.weight_b) == read(l.a / 2, l.b / 2, l.weight_b))) {
      return false;
    }
  }
  return true;
}

void TileDiff::Take(std::vector<scale::Rect>& boxes) {
  boxes.clear();
  for (int ty = 0; ty < bands_; ++ty) {
    if (touched_[static_cast<size_t>(ty)] == 0) {
      continue;
    }
    // Flags and boxes are cleared as they are reported, so the next collection starts empty
    // without a pass over the whole grid. Boxes come out band by band, left to right, the order
    // the joining functions rely on.
    touched_[static_cast<size_t>(ty)] = 0;
    Box* band = tiles_.data() + static_cast<size_t>(ty) * static_cast<size_t>(cols_);
    for (int tx = 0; tx < cols_; ++tx) {
      Box& box = band[tx];
      if (box.x1 >= 0) {
        // The inclusive ends become a size: x0 = 3 and x1 = 5 give a width of 3.
        boxes.push_back(scale::Rect{box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1});
        box = Box{INT_MAX, -1, INT_MAX, -1};
      }
    }
  }
}

void TileDiff::Resize(int width, int height) {
  if (width != width_ || height != height_ || tiles_.empty()) {
    Reset(width, height);
    return;
  }
  // The same size: only the bands marked since the last Take need clearing.
  std::vector<scale::Rect> dropped;
  // Take clears what it reports, so its list is simply thrown away.
  Take(dropped);
}

void TileDiff::MarkBox(const scale::Rect& r) {
  // Clipped to inclusive ends; a box that is empty or wholly outside ends up with x1 < x0 or y1 <
  // y0 and marks nothing.
  const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w - 1, width_ - 1);
  const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h - 1, height_ - 1);
  if (x1 < x0 || y1 < y0) {
    return;
  }
  for (int band = y0 / kTile; band <= y1 / kTile; ++band) {
    Box* row = tiles_.data() + static_cast<size_t>(band) * static_cast<size_t>(cols_);
    const int by0 = std::max(y0, band * kTile), by1 = std::min(y1, band * kTile + kTile - 1);
    for (int tx = x0 / kTile; tx <= x1 / kTile; ++tx) {
      Box& box = row[tx];
      // A tile gets only its own share: columns 6..10 mark 6..7 in tile 0 and 8..10 in tile 1.
      box.x0 = std::min(box.x0, std::max(x0, tx * kTile));
      box.x1 = std::max(box.x1, std::min(x1, tx * kTile + kTile - 1));
      box.y0 = std::min(box.y0, by0);
      box.y1 = std::max(box.y1, by1);
    }
    touched_[static_cast<size_t>(band)] = 1;
  }
}

void TileDiff::Mark(int x0, int x1, int y) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_ - 1);
  // An inverted range is accepted and marks nothing. Shown::Changes depends on this for a border
  // with no left or right side, where it asks for 0..-1 or for a range that starts at the width.
  if (y < 0 || y >= height_ || x1 < x0) {
    return;
  }
  Box* band = tiles_.data() + static_cast<size_t>(y / kTile) * static_cast<size_t>(cols_);
  for (int tx = x0 / kTile; tx <= x1 / kTile; ++tx) {
    Box& box = band[tx];
    box.x0 = std::min(box.x0, std::max(x0, tx * kTile));
    box.x1 = std::max(box.x1, std::min(x1, tx * kTile + kTile - 1));
    box.y0 = std::min(box.y0, y);
    box.y1 = std::max(box.y1, y);
  }
  touched_[static_cast<size_t>(y / kTile)] = 1;
}

// Packs the list in place: `kept` never passes `i`, so widening the last kept box cannot disturb
// the box being read.
void JoinAlongBands(std::vector<scale::Rect>& boxes, int max_gap) {
  size_t kept = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const scale::Rect& b = boxes[i];
    if (kept > 0) {
      scale::Rect& last = boxes[kept - 1];
      // With max_gap 4, a box at x = 0 of width 6 and one at x = 9 of width 3 have a gap of 3 and
      // become one box of width 12. The new height covers both.
      if (last.y / kTile == b.y / kTile && b.x >= last.x + last.w && b.x - (last.x + last.w) <= max_gap) {
        const int y0 = std::min(last.y, b.y), y1 = std::max(last.y + last.h, b.y + b.h);
        last = scale::Rect{last.x, y0, b.x + b.w - last.x, y1 - y0};
        continue;
      }
    }
    boxes[kept++] = b;
  }
  boxes.resize(kept);
}

void JoinAcrossBands(std::vector<scale::Rect>& boxes, int width, int height) {
  // Areas are 64-bit, so that the products and sums below do not overflow an int.
  auto area = [](const scale::Rect& r) { return static_cast<int64_t>(r.w) * r.h; };
  auto both = [](const scale::Rect& a, const scale::Rect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return scale::Rect{x0, y0, x1 - x0, y1 - y0};
  };
  size_t kept = 0;
  int64_t covered = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const scale::Rect& b = boxes[i];
    // Counts the boxes as they came in, so unchanged pixels taken in by a join do not help to
    // reach the half-picture limit below.
    covered += area(b);
    if (kept > 0) {
      scale::Rect& last = boxes[kept - 1];
      const scale::Rect u = both(last, b);
      // Only the last kept box is tried, and it may overlap the new one by a row or leave a row
      // between. Two 10x8 boxes, the lower shifted right by 2, span 12x16 = 192 against 160: 768
      // <= 800 joins them. Shifted by 4 they span 224, and 896 keeps them apart.
      if (b.y >= last.y + last.h - 1 && b.y <= last.y + last.h + 1 && 4 * area(u) <= 5 * (area(last) + area(b))) {
        last = u;
        continue;
      }
    }
    boxes[kept++] = b;
  }
  boxes.resize(kept);
  // For 320x200 the limit is 32000 changed pixels; from there on a single box replaces the list.
  if (boxes.size() > 1 && 2 * covered >= static_cast<int64_t>(width) * height) {
    scale::Rect all = boxes[0];
    for (const scale::Rect& b : boxes) {
      all = both(all, b);
    }
    boxes.assign(1, all);
  }
}

scale::Rect WindowArea(const scale::Rect& b, std::span<const Span> xs, std::span<const Span> ys) {
  if (b.w <= 0 || b.h <= 0 || b.x < 0 || b.y < 0 || static_cast<size_t>(b.x + b.w) > xs.size() ||
      static_cast<size_t>(b.y + b.h) > ys.size()) {
    return scale::Rect{};
  }
  // Spans never go backwards, so the ends of the box give the ends of the area.
  const int x0 = xs[static_cast<size_t>(b.x)].lo, x1 = xs[static_cast<size_t>(b.x + b.w - 1)].hi;
  const int y0 = ys[static_cast<size_t>(b.y)].lo, y1 = ys[static_cast<size_t>(b.y + b.h - 1)].hi;
  // Source pixels that no window pixel reads have empty spans, so a box made only of them needs no
  // drawing.
  if (x1 <= x0 || y1 <= y0) {
    return scale::Rect{};
  }
  return scale::Rect{x0, y0, x1 - x0, y1 - y0};
}

bool Shown::Matches(const scale::Source& source) const {
  const Frame& f = source.frame();
  // A zero width, from Forget or before the first Drawn, matches nothing. Palettes and border
  // colours are left out, because their differences are what Changes looks for.
  return width_ > 0 && width_ == source.Width() && height_ == source.Height() && left_ == source.Left() &&
         top_ == source.Top() && active_w_ == f.width && active_h_ == f.height && bordered_ == source.HasBorder();
}

const Shown::Entries& Shown::Used(const scale::Source& source, int row) {
  Entries& used = used_[static_cast<size_t>(row)];
  // The row is scanned once and the answer kept, so a long fade over a still picture does not read
  // its pixels again for this.
  if (used_known_[static_cast<size_t>(row)] == 0) {
    // A byte an entry, set with stores that do not wait on each other (bits
    // set in place would make each pixel wait on the one before), then packed.
    std::array<uint8_t, 256> seen{};
    const Frame& f = source.frame();
    const uint8_t* px = f.pixels.data() + static_cast<size_t>(row) * f.width;
    for (int x = 0; x < f.width; ++x) {
      seen[px[x]] = 1;
    }
    for (size_t k = 0; k < 4; ++k) {
      uint64_t bits = 0;
      for (size_t i = 0; i < 64; ++i) {
        bits |= static_cast<uint64_t>(seen[k * 64 + i]) << i;
      }
      used[k] = bits;
    }
    used_known_[static_cast<size_t>(row)] = 1;
  }
  return used;
}

void Shown::Changes(const scale::Source& source, const std::vector<scale::Rect>& index_boxes,
                    std::vector<scale::Rect>& boxes) {
  const Frame& f = source.frame();
  // Needs a source for which Matches holds: the stored sizes and per-line records are indexed with
  // its rows. The marks cover the bordered picture, so active-picture boxes are shifted by left_
  // and top_.
  marks_.Resize(width_, height_);
  for (const scale::Rect& b : index_boxes) {
    for (int y = b.y; y < b.y + b.h; ++y) {
      // Must come before the loop below asks for Used; an old answer could miss pixels that now
      // use a changed entry.
      used_known_[static_cast<size_t>(y)] = 0;
    }
    marks_.MarkBox(scale::Rect{left_ + b.x, top_ + b.y, b.w, b.h});
  }
  // The entries that changed between the shown palette of a row and its new
  // one, worked out once for each pair of palettes that rows share.
  int pair_new = -1, pair_old = -1;
  Entries changed{};
  bool any = false;
  // Whether each entry changed, byte by byte, for the `changed` it was made from.
  Entries hit_of{};
  std::array<uint8_t, 256> hit_lut{};
  for (int y = 0; y < height_; ++y) {
    const int now = source.PaletteOf(y), was = row_palette_[static_cast<size_t>(y)];
    if (now != pair_new || was != pair_old) {
      pair_new = now;
      pair_old = was;
      const std::array<uint32_t, 256>& a = source.Palettes()[static_cast<size_t>(now)];
      const std::array<uint32_t, 256>& b = palettes_[static_cast<size_t>(was)];
      changed = {};
      // Group by group: a change part-way down is mostly a few entries.
      for (size_t g = 0; g < 256; g += 16) {
        if (std::memcmp(&a[g], &b[g], 16 * sizeof(uint32_t)) == 0) {
          continue;
        }
        for (size_t i = g; i < g + 16; ++i) {
          // Four 64-bit words hold the 256 flags: entry 70 is bit 6 of word 1.
          changed[i >> 6] |= static_cast<uint64_t>(a[i] != b[i]) << (i & 63);
        }
      }
      any = (changed[0] | changed[1] | changed[2] | changed[3]) != 0;
    }
    // The border's line: its overscan index or that entry's colour changed.
    const int row = y - top_;
    const bool active = row >= 0 && row < active_h_;
    if (bordered_) {
      // Colours are compared, not indices, so a new index that shows the same colour costs
      // nothing.
      const uint32_t color = source.Palettes()[static_cast<size_t>(now)][source.BorderIndex(y)];
      if (color != palettes_[static_cast<size_t>(was)][border_[static_cast<size_t>(y)]]) {
        if (!active) {
          marks_.Mark(0, width_ - 1, y);
        } else {
          // On a line of the active picture only the strips beside it belong to the border; the
          // pixels between are judged by their own indices.
          marks_.Mark(0, left_ - 1, y);
          marks_.Mark(left_ + active_w_, width_ - 1, y);
        }
      }
    }
    if (!any || !active) {
      continue;
    }
    // The row's own pixels that use an entry that changed: none, all, or
    // those found one by one.
    const Entries& used = Used(source, row);
    Entries hit{}, rest{};
    for (size_t k = 0; k < 4; ++k) {
      hit[k] = used[k] & changed[k];
      rest[k] = used[k] & ~changed[k];
    }
    if ((hit[0] | hit[1] | hit[2] | hit[3]) == 0) {
      continue;
    }
    // The row uses nothing but changed entries, so it is marked whole without looking at its
    // pixels.
    if ((rest[0] | rest[1] | rest[2] | rest[3]) == 0) {
      marks_.Mark(left_, left_ + active_w_ - 1, y);
      continue;
    }
    // Eight pixels at a time, each group marked from its first pixel of a
    // changed entry to its last: a tile keeps only the bounding box of what
    // it is given, so where the picture starts on a tile's edge (a border of
    // 8) this marks what marking each run would, in a mark a group instead of
    // one a run (a palette turning under thin lines); elsewhere a few pixels
    // more, redrawn as they are.
    if (hit_of != changed) {
      hit_of = changed;
      for (int i = 0; i < 256; ++i) {
        hit_lut[static_cast<size_t>(i)] = static_cast<uint8_t>((changed[static_cast<size_t>(i) >> 6] >> (i & 63)) & 1);
      }
    }
    const uint8_t* px = f.pixels.data() + static_cast<size_t>(row) * f.width;
    // With the picture on a tile's edge, each group is inside one tile.
    const bool in_tiles = left_ % kTile == 0;
    for (int x0 = 0; x0 < f.width; x0 += 8) {
      const int n = std::min(8, f.width - x0);
      unsigned mask = 0;
      for (int j = 0; j < n; ++j) {
        mask |= static_cast<unsigned>(hit_lut[px[x0 + j]]) << j;
      }
      if (mask == 0) {
        continue;
      }
      // Mask bits 2 and 5 give 2 trailing and 26 leading zeros, so with left_ = 8 and x0 = 16 the
      // mark runs from 26 to 31 - 26 + 24 = 29.
      const int first = left_ + x0 + std::countr_zero(mask), last = left_ + x0 + 31 - std::countl_zero(mask);
      // MarkInTile neither clips nor splits, so it is used only when groups start on tile edges;
      // otherwise a group can straddle two tiles and Mark divides it.
      if (in_tiles) {
        marks_.MarkInTile(first, last, y);
      } else {
        marks_.Mark(first, last, y);
      }
    }
  }
  marks_.Take(boxes);
}

void Shown::Drawn(const scale::Source& source, bool whole) {
  const Frame& f = source.frame();
  // Tested before the geometry below is overwritten. After a partial draw the known rows stay
  // valid, since Changes has already dropped those whose indices changed; a whole draw need not
  // have gone through Changes, so all are dropped.
  if (whole || !Matches(source)) {
    used_.assign(static_cast<size_t>(f.height), Entries{});
    used_known_.assign(static_cast<size_t>(f.height), 0);
  }
  width_ = source.Width();
  height_ = source.Height();
  left_ = source.Left();
  top_ = source.Top();
  active_w_ = f.width;
  active_h_ = f.height;
  bordered_ = source.HasBorder();
  // The palettes, and below them each line's palette number and border index, are stored here
  // because the next Changes compares against them after the source has moved on.
  palettes_ = source.Palettes();
  row_palette_.resize(static_cast<size_t>(height_));
  border_.resize(static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    row_palette_[static_cast<size_t>(y)] = static_cast<uint16_t>(source.PaletteOf(y));
    border_[static_cast<size_t>(y)] = source.BorderIndex(y);
  }
}

}  // namespace pc::window
