#include "platform/display/terminal/symbols.h"

#include <chafa.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pc::terminal {

namespace {

constexpr int kCellPx = 8;           // a symbol cell is 8 x 8 canvas pixels
constexpr int kBatch = 64;           // cells converted in one canvas
constexpr size_t kKnownMax = 16384;  // about 5 MB of remembered cells
constexpr uint32_t kSpace = 0x20, kFull = 0x2588;
// Unchanged cells between two changed ones that a run may take in.
constexpr int kGapFill = 3;

void AppendUtf8(uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Block elements whose complement is a block element too.
constexpr std::array<std::array<uint32_t, 2>, 10> kBlockPairs = {{{0x2580, 0x2584},  // upper / lower half
                                                                  {0x258C, 0x2590},  // left / right half
                                                                  {0x2598, 0x259F},  // quadrant UL / all but UL
                                                                  {0x259D, 0x2599},  // UR / all but UR
                                                                  {0x2596, 0x259C},  // LL / all but LL
                                                                  {0x2597, 0x259B},  // LR / all but LR
                                                                  {0x259A, 0x259E},  // UL+LR / UR+LL
                                                                  {0x2594, 0x2587},  // upper 1/8 / lower 7/8
                                                                  {0x2595, 0x2589},  // right 1/8 / left 7/8
                                                                  {kSpace, kFull}}};

// The six cells of a sextant as bits (1 top left, 2 top right, 4 middle
// left ... 32 bottom right) and back: U+1FB00.. holds patterns 1 to 62
// without 21 and 42, the left and right halves, which are U+258C and U+2590.
int SextantBits(uint32_t ch) {
  if (ch == 0x258C) return 21;
  if (ch == 0x2590) return 42;
  if (ch < 0x1FB00 || ch > 0x1FB3B) return -1;
  int p = static_cast<int>(ch - 0x1FB00) + 1;
  if (p >= 21) ++p;
  if (p >= 42) ++p;
  return p;
}
uint32_t SextantOf(int bits) {
  if (bits == 0) return kSpace;
  if (bits == 63) return kFull;
  if (bits == 21) return 0x258C;
  if (bits == 42) return 0x2590;
  return static_cast<uint32_t>(0x1FB00 + bits - 1 - (bits > 21 ? 1 : 0) - (bits > 42 ? 1 : 0));
}

ChafaCanvas* NewCanvas(bool colors256, bool sextants, int w) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, 1);
  chafa_canvas_config_set_cell_geometry(config, kCellPx, kCellPx);
  chafa_canvas_config_set_canvas_mode(config, colors256 ? CHAFA_CANVAS_MODE_INDEXED_240 : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  // The DAC's colours as they are: no contrast boost, no dither pattern.
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_work_factor(config, 0.3f);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  // Block elements are in the fonts terminals come with; the sextants only
  // in a few.
  chafa_symbol_map_add_by_tags(
      symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_BLOCK |
                                            (sextants ? CHAFA_SYMBOL_TAG_SEXTANT : 0)));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  return canvas;
}

// A cell's colour (chafa's mean of the pixels on one side of its symbol)
// within a few steps of one of the colours the cell covers is drawn as that
// colour: a face shaded in steps then shows its own shades, which the
// neighbouring cells share, instead of a mean of its own in every cell. A
// mean far from all of them (a dim star's one pixel in a black cell) stays.
constexpr int kSnap = 6;

int32_t SnapTo(int32_t rgb, const uint32_t* colors, size_t n) {
  int best_d = kSnap + 1;
  int32_t best = rgb;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = colors[i];
    const int d = std::max({std::abs(static_cast<int>((c >> 16) & 0xFF) - ((rgb >> 16) & 0xFF)),
                            std::abs(static_cast<int>((c >> 8) & 0xFF) - ((rgb >> 8) & 0xFF)),
                            std::abs(static_cast<int>(c & 0xFF) - (rgb & 0xFF))});
    if (d < best_d) {
      best_d = d;
      best = static_cast<int32_t>(c & 0xFFFFFF);
    }
  }
  return best;
}

}  // namespace

SymbolCell Complement(const SymbolCell& c) {
  for (const auto& pair : kBlockPairs) {
    if (c.ch == pair[0] || c.ch == pair[1]) {
      return {c.ch == pair[0] ? pair[1] : pair[0], c.bg, c.fg};
    }
  }
  if (const int bits = SextantBits(c.ch); bits >= 0) {
    return {SextantOf(63 - bits), c.bg, c.fg};
  }
  return {0, c.fg, c.bg};
}

SymbolCell Canonical(const SymbolCell& c) {
  if (c.ch == kSpace || c.fg == c.bg) {
    return {kSpace, c.bg, c.bg};
  }
  if (c.ch == kFull) {
    return {kSpace, c.fg, c.fg};
  }
  const SymbolCell other = Complement(c);
  return other.ch != 0 && other.ch < c.ch ? other : c;
}

int32_t Symbols::Snap(int32_t rgb, const Key& key) { return SnapTo(rgb, key.colors.data(), key.n); }

bool Symbols::Key::operator==(const Key& o) const {
  return pattern == o.pattern && n == o.n && std::memcmp(colors.data(), o.colors.data(), n * sizeof(uint32_t)) == 0;
}

uint32_t Symbols::Hash(const Key& k) {
  // Four independent lanes, so that the multiplies overlap; mixed at the
  // end so that every input bit reaches the low bits the slots use.
  uint64_t h[4] = {k.pattern, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull};
  for (size_t i = 0; i < k.n; ++i) {
    h[i & 3] = (h[i & 3] ^ k.colors[i]) * 0x9E3779B97F4A7C15ull;
  }
  uint64_t v = h[0] ^ (h[1] * 0xC2B2AE3D27D4EB4Full) ^ (h[2] * 0x165667B19E3779F9ull) ^ (h[3] * 0xFF51AFD7ED558CCDull);
  v ^= k.n;
  v ^= v >> 33;
  v *= 0xC4CEB9FE1A85EC53ull;
  v ^= v >> 29;
  return static_cast<uint32_t>(v);
}

const SymbolCell* Symbols::Known::Find(const Key& k, uint32_t hash) const {
  if (slots_.empty()) {
    return nullptr;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t s = slots_[i];
    if (s == 0) {
      return nullptr;
    }
    if (static_cast<uint32_t>(s >> 32) == hash) {
      const Entry& e = entries_[static_cast<size_t>(s & 0xFFFFFFFFu) - 1];
      if (e.key == k) {
        return &e.cell;
      }
    }
  }
}

void Symbols::Known::Add(const Key& k, uint32_t hash, const SymbolCell& cell) {
  if (slots_.empty()) {
    slots_.assign(2 * kKnownMax, 0);
    entries_.reserve(kKnownMax);
  }
  if (entries_.size() >= kKnownMax) {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) {
    i = (i + 1) & mask;
  }
  entries_.push_back(Entry{k, cell});
  slots_[i] = static_cast<uint64_t>(hash) << 32 | entries_.size();
}

Symbols::Symbols(bool colors256, bool sextants, ChafaTermInfo* info)
    : colors256_(colors256), sextants_(sextants), info_(info) {}

Symbols::~Symbols() {
  for (ChafaCanvas* c : canvases_) {
    if (c) chafa_canvas_unref(c);
  }
}

void Symbols::Layout(const scale::Rect& area) {
  area_ = area;
  const size_t cells = static_cast<size_t>(std::max(area_.w, 0)) * static_cast<size_t>(std::max(area_.h, 0));
  screen_.assign(cells, SymbolCell{});
  dirty_.assign(cells, 1);
  table_w_ = table_h_ = 0;
  have_last_ = false;
}

void Symbols::Forget() {
  std::fill(screen_.begin(), screen_.end(), SymbolCell{});
  std::fill(dirty_.begin(), dirty_.end(), 1);
  have_last_ = false;
}

void Symbols::Tables(const Frame& frame) {
  table_w_ = frame.width;
  table_h_ = frame.height;
  have_last_ = false;
  const auto axis = [](int src, int cells, std::vector<Axis>& axes, std::vector<std::array<int, 2>>& cells_of) {
    const int canvas = cells * kCellPx;
    axes.assign(static_cast<size_t>(cells), Axis{});
    cells_of.assign(static_cast<size_t>(src), {INT_MAX, -1});
    for (int p = 0; p < canvas; ++p) {
      // Nearest source pixel at the centre of canvas pixel p.
      const int s = std::min(src - 1, static_cast<int>(((2 * static_cast<int64_t>(p) + 1) * src) / (2 * canvas)));
      Axis& a = axes[static_cast<size_t>(p / kCellPx)];
      if (a.n == 0 || a.src[a.n - 1] != s) {
        a.src[a.n++] = static_cast<uint16_t>(s);
      }
      a.pattern |= static_cast<uint32_t>(a.n - 1) << (3 * (p % kCellPx));
      auto& range = cells_of[static_cast<size_t>(s)];
      range[0] = std::min(range[0], p / kCellPx);
      range[1] = std::max(range[1], p / kCellPx);
    }
  };
  axis(frame.width, area_.w, x_axis_, cells_of_x_);
  axis(frame.height, area_.h, y_axis_, cells_of_y_);
}

void Symbols::Draw(const Frame& frame, const RowColors& colors, std::string& out) {
  last_converted_ = last_sent_ = 0;
  if (area_.w <= 0 || area_.h <= 0) {
    return;
  }
  if (frame.width != table_w_ || frame.height != table_h_) {
    Tables(frame);
  }
  FindDirty(frame, colors);
  Convert(frame, colors);
  Emit(out);
  last_.width = frame.width;
  last_.height = frame.height;
  last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  last_colors_ = colors;
  have_last_ = true;
}

void Symbols::FindDirty(const Frame& frame, const RowColors& colors) {
  if (!have_last_) {
    std::fill(dirty_.begin(), dirty_.end(), 1);
    return;
  }
  // Whether each index shows another colour than before, for the pair of
  // palettes (now, before) of the row; rows share a pair in long runs.
  std::array<bool, 256> recolored{};
  bool any_recolored = false;
  int pair_now = -1, pair_was = -1;
  const size_t w = frame.width;
  std::vector<uint8_t> columns(static_cast<size_t>(area_.w));
  for (size_t y = 0; y < frame.height; ++y) {
    const int now_id = colors.Id(static_cast<int>(y)), was_id = last_colors_.Id(static_cast<int>(y));
    if (now_id != pair_now || was_id != pair_was) {
      pair_now = now_id;
      pair_was = was_id;
      const ArgbTable& a = colors.Table(static_cast<size_t>(now_id));
      const ArgbTable& b = last_colors_.Table(static_cast<size_t>(was_id));
      any_recolored = false;
      for (size_t i = 0; i < 256; ++i) {
        recolored[i] = a[i] != b[i];
        any_recolored = any_recolored || recolored[i];
      }
    }
    const uint8_t* now = frame.pixels.data() + y * w;
    const uint8_t* was = last_.pixels.data() + y * w;
    const auto& rows = cells_of_y_[y];
    if (rows[1] < 0 || (!any_recolored && std::memcmp(now, was, w) == 0)) {
      continue;
    }
    std::fill(columns.begin(), columns.end(), 0);
    bool any = false;
    for (size_t x = 0; x < w; ++x) {
      if (now[x] != was[x] || recolored[now[x]]) {
        const auto& cols = cells_of_x_[x];
        for (int c = cols[0]; c <= cols[1]; ++c) {
          columns[static_cast<size_t>(c)] = 1;
          any = true;
        }
      }
    }
    if (!any) {
      continue;
    }
    for (int r = rows[0]; r <= rows[1]; ++r) {
      uint8_t* line = dirty_.data() + static_cast<size_t>(r) * static_cast<size_t>(area_.w);
      for (size_t c = 0; c < columns.size(); ++c) {
        line[c] |= columns[c];
      }
    }
  }
}

ChafaCanvas* Symbols::Canvas(int cells) {
  if (canvases_.size() <= static_cast<size_t>(cells)) {
    canvases_.resize(static_cast<size_t>(cells) + 1, nullptr);
  }
  ChafaCanvas*& c = canvases_[static_cast<size_t>(cells)];
  if (c == nullptr) {
    c = NewCanvas(colors256_, sextants_, cells);
  }
  return c;
}

void Symbols::Convert(const Frame& frame, const RowColors& colors) {
  changed_flag_.assign(screen_.size(), 0);
  const size_t stride = static_cast<size_t>(kBatch) * kCellPx;  // words a batch row
  batch_.resize(stride * kCellPx * 4);
  auto* words = reinterpret_cast<uint32_t*>(batch_.data());
  batch_cells_.clear();
  batch_keys_.clear();
  batch_hashes_.clear();
  const auto apply = [&](size_t index, const SymbolCell& cell) {
    if (screen_[index] != cell) {
      screen_[index] = cell;
      changed_flag_[index] = 1;
    }
  };
  const auto flush = [&] {
    const int n = static_cast<int>(batch_cells_.size());
    if (n == 0) {
      return;
    }
    ChafaCanvas* canvas = Canvas(n);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_UNASSOCIATED, batch_.data(), n * kCellPx, kCellPx,
                                 static_cast<gint>(stride * 4));
    for (int i = 0; i < n; ++i) {
      SymbolCell cell;
      cell.ch = chafa_canvas_get_char_at(canvas, i, 0);
      chafa_canvas_get_raw_colors_at(canvas, i, 0, &cell.fg, &cell.bg);
      if (!colors256_) {
        const Key& key = batch_keys_[static_cast<size_t>(i)];
        cell.fg = Snap(cell.fg & 0xFFFFFF, key);
        cell.bg = Snap(cell.bg & 0xFFFFFF, key);
      }
      cell = Canonical(cell);
      apply(static_cast<size_t>(batch_cells_[static_cast<size_t>(i)]), cell);
      known_.Add(batch_keys_[static_cast<size_t>(i)], batch_hashes_[static_cast<size_t>(i)], cell);
    }
    last_converted_ += static_cast<size_t>(n);
    batch_cells_.clear();
    batch_keys_.clear();
    batch_hashes_.clear();
  };
  const size_t w = frame.width;
  Key key;
  for (int cy = 0; cy < area_.h; ++cy) {
    const Axis& ay = y_axis_[static_cast<size_t>(cy)];
    for (int cx = 0; cx < area_.w; ++cx) {
      const size_t index = static_cast<size_t>(cy) * static_cast<size_t>(area_.w) + static_cast<size_t>(cx);
      if (!dirty_[index]) {
        continue;
      }
      dirty_[index] = 0;
      const Axis& ax = x_axis_[static_cast<size_t>(cx)];
      key.pattern = static_cast<uint64_t>(ax.pattern) | static_cast<uint64_t>(ay.pattern) << 24 |
                    static_cast<uint64_t>(ax.n) << 48;
      key.n = static_cast<uint8_t>(ax.n * ay.n);
      bool flat = true;
      uint32_t* k = key.colors.data();
      for (int ky = 0; ky < ay.n; ++ky) {
        const int sy = ay.src[ky];
        const ArgbTable& table = colors.Row(sy);
        const uint8_t* row = frame.pixels.data() + static_cast<size_t>(sy) * w;
        for (int kx = 0; kx < ax.n; ++kx) {
          *k = table[row[ax.src[kx]]];
          flat = flat && *k == key.colors[0];
          ++k;
        }
      }
      if (flat && !colors256_) {
        // One colour: a space over it, whatever the symbol set.
        const int32_t c = static_cast<int32_t>(key.colors[0] & 0xFFFFFF);
        apply(index, SymbolCell{kSpace, c, c});
        continue;
      }
      const uint32_t hash = Hash(key);
      if (const SymbolCell* cell = known_.Find(key, hash); cell != nullptr) {
        apply(index, *cell);
        continue;
      }
      uint32_t* slot = words + batch_cells_.size() * kCellPx;
      for (int py = 0; py < kCellPx; ++py) {
        const uint32_t* src = key.colors.data() + ((ay.pattern >> (3 * py)) & 7) * ax.n;
        for (int px = 0; px < kCellPx; ++px) {
          slot[static_cast<size_t>(py) * stride + static_cast<size_t>(px)] = src[(ax.pattern >> (3 * px)) & 7];
        }
      }
      batch_cells_.push_back(static_cast<int>(index));
      batch_keys_.push_back(key);
      batch_hashes_.push_back(hash);
      if (batch_cells_.size() == static_cast<size_t>(kBatch)) {
        flush();
      }
    }
  }
  flush();
}

void Symbols::SetColors(const SymbolCell& want, std::string& out) {
  const bool fg = want.fg >= 0 && want.fg != fg_;
  const bool bg = want.bg >= 0 && want.bg != bg_;
  if (!fg && !bg) {
    return;
  }
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX * 2];
  char* end = seq;
  const auto r = [](int32_t c) { return static_cast<guint8>((c >> 16) & 0xFF); };
  const auto g = [](int32_t c) { return static_cast<guint8>((c >> 8) & 0xFF); };
  const auto b = [](int32_t c) { return static_cast<guint8>(c & 0xFF); };
  const auto pen = [](int32_t c) { return static_cast<guint8>(c); };
  if (fg && bg) {
    end = colors256_ ? chafa_term_info_emit_set_color_fgbg_256(info_, seq, pen(want.fg), pen(want.bg))
                     : chafa_term_info_emit_set_color_fgbg_direct(info_, seq, r(want.fg), g(want.fg), b(want.fg),
                                                                  r(want.bg), g(want.bg), b(want.bg));
  } else if (fg) {
    end = colors256_ ? chafa_term_info_emit_set_color_fg_256(info_, seq, pen(want.fg))
                     : chafa_term_info_emit_set_color_fg_direct(info_, seq, r(want.fg), g(want.fg), b(want.fg));
  } else {
    end = colors256_ ? chafa_term_info_emit_set_color_bg_256(info_, seq, pen(want.bg))
                     : chafa_term_info_emit_set_color_bg_direct(info_, seq, r(want.bg), g(want.bg), b(want.bg));
  }
  out.append(seq, static_cast<size_t>(end - seq));
  if (fg) fg_ = want.fg;
  if (bg) bg_ = want.bg;
}

void Symbols::Emit(std::string& out) {
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX];
  // Whatever was sent before this picture (a border, a cleared screen) may
  // have set other colours.
  fg_ = bg_ = INT_MIN;
  int cursor = -1;  // the cell the terminal's cursor is on, -1: unknown
  const int w = area_.w;
  for (int y = 0; y < area_.h; ++y) {
    const uint8_t* changed = changed_flag_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    int x = 0;
    while (true) {
      while (x < w && !changed[x]) {
        ++x;
      }
      if (x == w) {
        break;
      }
      // A run of changed cells, with the unchanged ones between them when
      // the gap is short: writing those again (or stepping over them) may
      // cost less than a cursor placed anew.
      const int first = x;
      int last = x;
      for (int next = x + 1; next < w && next - last <= kGapFill + 1; ++next) {
        if (changed[next]) {
          last = next;
        } else if (screen_[static_cast<size_t>(y * w + next)].ch == 0) {
          break;
        }
      }
      const int index = y * w + first;
      if (cursor >= 0 && cursor / w == y && cursor < index) {
        char* end = chafa_term_info_emit_cursor_right(info_, seq, static_cast<guint>(index - cursor));
        out.append(seq, static_cast<size_t>(end - seq));
      } else if (cursor != index) {
        char* end = chafa_term_info_emit_cursor_to_pos(info_, seq, static_cast<guint>(area_.x + first),
                                                       static_cast<guint>(area_.y + y));
        out.append(seq, static_cast<size_t>(end - seq));
      }
      EmitRun(y * w + first, last - first + 1, changed + first, out);
      last_sent_ += static_cast<size_t>(std::count(changed + first, changed + last + 1, 1));
      // The cursor moves on by one a cell; past the picture's right edge it must be placed.
      cursor = last + 1 < w ? y * w + last + 1 : -1;
      x = last + 1;
    }
  }
}

void Symbols::EmitRun(int index, int n, const uint8_t* changed, std::string& out) {
  // Each cell can be written in up to three ways: as chafa drew it, as its
  // complement with the colours swapped (a space as a full block), or, for
  // an unchanged cell in a gap, stepped over. The ways are chosen for the
  // fewest bytes over the whole run, colour changes included: a colour that
  // does not show is left as it is, so it may serve a later cell.
  const int fg_cost = colors256_ ? 10 : 17, both_cost = colors256_ ? 17 : 32;
  using State = RunState;
  constexpr size_t kStates = 8;
  dp_.assign(static_cast<size_t>(n) * kStates, State{0, 0, INT_MAX, -1, -1});
  std::vector<State>& now = now_;
  std::vector<State>& next = next_;
  now.assign(1, State{fg_, bg_, 0, -1, -1});
  const auto ways = [&](int i, SymbolCell(&way)[3]) {
    const SymbolCell& c = screen_[static_cast<size_t>(index + i)];
    int k = 0;
    if (c.ch == kSpace) {
      way[k++] = {kSpace, -1, c.bg};
      way[k++] = {kFull, c.bg, -1};
    } else {
      way[k++] = c;
      if (const SymbolCell other = Complement(c); other.ch != 0) way[k++] = other;
    }
    if (!changed[i]) {
      way[k++] = {0, -1, -1};  // stepped over
    }
    return k;
  };
  for (int i = 0; i < n; ++i) {
    SymbolCell way[3];
    const int k = ways(i, way);
    next.clear();
    for (size_t s = 0; s < now.size(); ++s) {
      for (int j = 0; j < k; ++j) {
        const SymbolCell& v = way[j];
        const bool fg = v.fg >= 0 && v.fg != now[s].fg, bg = v.bg >= 0 && v.bg != now[s].bg;
        const int bytes = v.ch == 0 ? 3 : (v.ch < 0x80 ? 1 : v.ch < 0x800 ? 2 : v.ch < 0x10000 ? 3 : 4);
        State t{fg ? v.fg : now[s].fg, bg ? v.bg : now[s].bg,
                now[s].cost + bytes +
                    (fg && bg   ? both_cost
                     : fg || bg ? fg_cost
                                : 0),
                static_cast<int>(s), static_cast<int8_t>(j)};
        auto same =
            std::find_if(next.begin(), next.end(), [&](const State& o) { return o.fg == t.fg && o.bg == t.bg; });
        if (same == next.end()) {
          next.push_back(t);
        } else if (t.cost < same->cost) {
          *same = t;
        }
      }
    }
    if (next.size() > kStates) {
      std::nth_element(next.begin(), next.begin() + kStates - 1, next.end(),
                       [](const State& a, const State& b) { return a.cost < b.cost; });
      next.resize(kStates);
    }
    std::copy(next.begin(), next.end(), dp_.begin() + static_cast<long>(static_cast<size_t>(i) * kStates));
    now.swap(next);
  }
  // Back from the cheapest end, then written in order.
  int s = static_cast<int>(
      std::min_element(now.begin(), now.end(), [](const State& a, const State& b) { return a.cost < b.cost; }) -
      now.begin());
  chosen_.resize(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; --i) {
    const State& st = dp_[static_cast<size_t>(i) * kStates + static_cast<size_t>(s)];
    chosen_[static_cast<size_t>(i)] = st.way;
    s = st.from;
  }
  int skipped = 0;
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX];
  for (int i = 0; i < n; ++i) {
    SymbolCell way[3];
    ways(i, way);
    const SymbolCell& v = way[chosen_[static_cast<size_t>(i)]];
    if (v.ch == 0) {
      ++skipped;
      continue;
    }
    if (skipped > 0) {
      char* end = chafa_term_info_emit_cursor_right(info_, seq, static_cast<guint>(skipped));
      out.append(seq, static_cast<size_t>(end - seq));
      skipped = 0;
    }
    SetColors(v, out);
    AppendUtf8(v.ch, out);
  }
}

}  // namespace pc::terminal
