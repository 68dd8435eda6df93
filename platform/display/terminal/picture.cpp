#include "platform/display/terminal/picture.h"

#include <chafa.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace pc::terminal {

namespace {

constexpr int kCellPx = 8;  // a symbol cell is 8 x 8 canvas pixels
constexpr int kBatch = 64;  // cells converted in one canvas
// A terminal that does not say how big its cells are: the usual cell,
// twice as tall as wide, and the size images are made for.
constexpr int kDefaultCellW = 10, kDefaultCellH = 20;
constexpr size_t kKnownMax = 8192;  // about 2.3 MB of remembered cells
constexpr uint32_t kNoChar = 0xFFFFFFFFu;

bool IsImage(Form form) { return form == Form::Kitty || form == Form::Sixel; }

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

ChafaCanvas* NewCanvas(Form form, int w, int h, int cell_w, int cell_h) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, w, h);
  chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
  chafa_canvas_config_set_canvas_mode(
      config, form == Form::Colors256 ? CHAFA_CANVAS_MODE_INDEXED_240 : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, form == Form::Kitty   ? CHAFA_PIXEL_MODE_KITTY
                                             : form == Form::Sixel ? CHAFA_PIXEL_MODE_SIXELS
                                                                   : CHAFA_PIXEL_MODE_SYMBOLS);
  // The DAC's colours as they are: no contrast boost, no dither pattern.
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_work_factor(config, 0.3f);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(
      symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_BLOCK |
                                            CHAFA_SYMBOL_TAG_SEXTANT));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  return canvas;
}

}  // namespace

const char* FormName(Form form) {
  switch (form) {
    case Form::Kitty:
      return "kitty";
    case Form::Sixel:
      return "sixel";
    case Form::Symbols:
      return "symbols";
    case Form::Colors256:
      return "256";
  }
  return "?";
}

scale::Rect PictureCells(const WindowSize& size, Form form) {
  const int rows = form == Form::Sixel ? size.rows - 1 : size.rows;
  const bool known = size.cell_w > 0 && size.cell_h > 0;
  return scale::Fit4x3(size.cols, rows, known ? size.cell_w : 1, known ? size.cell_h : 2);
}

Picture::Picture(Form form, ChafaTermInfo* info) : form_(form), info_(info) {}

Picture::~Picture() { Reset(); }

void Picture::Reset() {
  for (ChafaCanvas* c : canvases_) {
    if (c) chafa_canvas_unref(c);
  }
  canvases_.clear();
  if (image_) chafa_canvas_unref(image_);
  image_ = nullptr;
  known_.clear();
}

void Picture::Layout(const WindowSize& size) {
  size_ = size;
  area_ = PictureCells(size, form_);
  if (image_) chafa_canvas_unref(image_);
  image_ = nullptr;
  screen_.assign(static_cast<size_t>(std::max(area_.w, 0)) * static_cast<size_t>(std::max(area_.h, 0)),
                 Cell{kNoChar, -1, -1});
  dirty_.assign(screen_.size(), 1);
  table_w_ = table_h_ = 0;
  have_last_ = false;
  forgotten_ = true;
}

void Picture::Draw(const Frame& frame, std::string& out) {
  last_converted_ = 0;
  if (area_.w <= 0 || area_.h <= 0 || frame.width == 0 || frame.height == 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height) {
    return;
  }
  if (IsImage(form_)) {
    DrawImage(frame, out);
    return;
  }
  if (forgotten_) {
    out += "\x1b[0m\x1b[2J";
    std::fill(screen_.begin(), screen_.end(), Cell{kNoChar, -1, -1});
    have_last_ = false;
    forgotten_ = false;
  }
  if (frame.width != table_w_ || frame.height != table_h_) {
    table_w_ = frame.width;
    table_h_ = frame.height;
    have_last_ = false;
    const auto axis = [](int src, int cells, std::vector<uint16_t>& src_of, std::vector<std::array<int, 2>>& cells_of) {
      const int canvas = cells * kCellPx;
      src_of.resize(static_cast<size_t>(canvas));
      cells_of.assign(static_cast<size_t>(src), {INT_MAX, -1});
      for (int p = 0; p < canvas; ++p) {
        // Nearest source pixel at the centre of canvas pixel p.
        const int s = std::min(src - 1, static_cast<int>(((2 * static_cast<int64_t>(p) + 1) * src) / (2 * canvas)));
        src_of[static_cast<size_t>(p)] = static_cast<uint16_t>(s);
        auto& range = cells_of[static_cast<size_t>(s)];
        range[0] = std::min(range[0], p / kCellPx);
        range[1] = std::max(range[1], p / kCellPx);
      }
    };
    axis(frame.width, area_.w, src_x_, cells_of_x_);
    axis(frame.height, area_.h, src_y_, cells_of_y_);
  }
  FindDirty(frame);
  Convert(frame);
  EmitSymbols(out);
  last_.width = frame.width;
  last_.height = frame.height;
  last_.palette = frame.palette;
  last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  have_last_ = true;
}

void Picture::FindDirty(const Frame& frame) {
  if (!have_last_) {
    std::fill(dirty_.begin(), dirty_.end(), 1);
    return;
  }
  std::array<bool, 256> recoloured{};
  bool any_recoloured = false;
  for (size_t i = 0; i < 256; ++i) {
    recoloured[i] = frame.palette[i] != last_.palette[i];
    any_recoloured = any_recoloured || recoloured[i];
  }
  const size_t w = frame.width;
  std::vector<uint8_t> columns(static_cast<size_t>(area_.w));
  for (size_t y = 0; y < frame.height; ++y) {
    const uint8_t* now = frame.pixels.data() + y * w;
    const uint8_t* was = last_.pixels.data() + y * w;
    const auto& rows = cells_of_y_[y];
    if (rows[1] < 0 || (!any_recoloured && std::memcmp(now, was, w) == 0)) {
      continue;
    }
    std::fill(columns.begin(), columns.end(), 0);
    bool any = false;
    for (size_t x = 0; x < w; ++x) {
      if (now[x] != was[x] || recoloured[now[x]]) {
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

ChafaCanvas* Picture::Canvas(int cells) {
  if (canvases_.size() <= static_cast<size_t>(cells)) {
    canvases_.resize(static_cast<size_t>(cells) + 1, nullptr);
  }
  ChafaCanvas*& c = canvases_[static_cast<size_t>(cells)];
  if (c == nullptr) {
    c = NewCanvas(form_, cells, 1, kCellPx, kCellPx);
  }
  return c;
}

uint64_t Picture::Hash(const Block& b) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (const uint32_t v : b) {
    h = (h ^ v) * 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

void Picture::Convert(const Frame& frame) {
  changed_.clear();
  const std::array<uint32_t, 256> pal = scale::PaletteArgb(frame);
  const size_t stride = static_cast<size_t>(kBatch) * kCellPx;  // words a batch row
  batch_.resize(stride * kCellPx * 4);
  auto* words = reinterpret_cast<uint32_t*>(batch_.data());
  batch_cells_.clear();
  batch_hashes_.clear();
  const auto apply = [&](size_t index, const Cell& cell) {
    if (screen_[index] != cell) {
      screen_[index] = cell;
      changed_.push_back(static_cast<int>(index));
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
    if (known_.size() + static_cast<size_t>(n) > kKnownMax) {
      known_.clear();
    }
    for (int i = 0; i < n; ++i) {
      Known k;
      k.cell.ch = chafa_canvas_get_char_at(canvas, i, 0);
      chafa_canvas_get_raw_colors_at(canvas, i, 0, &k.cell.fg, &k.cell.bg);
      for (int py = 0; py < kCellPx; ++py) {
        std::memcpy(k.block.data() + py * kCellPx,
                    words + static_cast<size_t>(py) * stride + static_cast<size_t>(i) * kCellPx, kCellPx * 4);
      }
      apply(static_cast<size_t>(batch_cells_[static_cast<size_t>(i)]), k.cell);
      known_.insert_or_assign(batch_hashes_[static_cast<size_t>(i)], k);
    }
    last_converted_ += static_cast<size_t>(n);
    batch_cells_.clear();
    batch_hashes_.clear();
  };
  const size_t w = frame.width;
  Block block;
  for (int cy = 0; cy < area_.h; ++cy) {
    for (int cx = 0; cx < area_.w; ++cx) {
      const size_t index = static_cast<size_t>(cy) * static_cast<size_t>(area_.w) + static_cast<size_t>(cx);
      if (!dirty_[index]) {
        continue;
      }
      dirty_[index] = 0;
      for (int py = 0; py < kCellPx; ++py) {
        const uint8_t* row = frame.pixels.data() + src_y_[static_cast<size_t>(cy * kCellPx + py)] * w;
        for (int px = 0; px < kCellPx; ++px) {
          block[static_cast<size_t>(py * kCellPx + px)] = pal[row[src_x_[static_cast<size_t>(cx * kCellPx + px)]]];
        }
      }
      const uint64_t hash = Hash(block);
      if (const auto it = known_.find(hash); it != known_.end() && it->second.block == block) {
        apply(index, it->second.cell);
        continue;
      }
      uint32_t* slot = words + batch_cells_.size() * kCellPx;
      for (int py = 0; py < kCellPx; ++py) {
        std::memcpy(slot + static_cast<size_t>(py) * stride, block.data() + py * kCellPx, kCellPx * 4);
      }
      batch_cells_.push_back(static_cast<int>(index));
      batch_hashes_.push_back(hash);
      if (batch_cells_.size() == static_cast<size_t>(kBatch)) {
        flush();
      }
    }
  }
  flush();
  std::sort(changed_.begin(), changed_.end());
}

void Picture::EmitSymbols(std::string& out) {
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX * 2];
  int cursor = -1;  // the cell the terminal's cursor is on, -1: unknown
  int32_t fg = INT_MIN, bg = INT_MIN;
  for (const int index : changed_) {
    const Cell& cell = screen_[static_cast<size_t>(index)];
    const int x = index % area_.w, y = index / area_.w;
    if (index != cursor) {
      char* end = chafa_term_info_emit_cursor_to_pos(info_, seq, static_cast<guint>(area_.x + x),
                                                     static_cast<guint>(area_.y + y));
      out.append(seq, static_cast<size_t>(end - seq));
    }
    if (cell.fg != fg || cell.bg != bg) {
      char* end = seq;
      if (form_ == Form::Colors256) {
        end = chafa_term_info_emit_set_color_fgbg_256(info_, seq, static_cast<guint8>(cell.fg),
                                                      static_cast<guint8>(cell.bg));
      } else {
        const auto r = [](int32_t c) { return static_cast<guint8>((c >> 16) & 0xFF); };
        const auto g = [](int32_t c) { return static_cast<guint8>((c >> 8) & 0xFF); };
        const auto b = [](int32_t c) { return static_cast<guint8>(c & 0xFF); };
        end = chafa_term_info_emit_set_color_fgbg_direct(info_, seq, r(cell.fg), g(cell.fg), b(cell.fg), r(cell.bg),
                                                         g(cell.bg), b(cell.bg));
      }
      out.append(seq, static_cast<size_t>(end - seq));
      fg = cell.fg;
      bg = cell.bg;
    }
    AppendUtf8(cell.ch, out);
    // The cursor moves on by one; past the picture's right edge it must be placed.
    cursor = x + 1 < area_.w ? index + 1 : -1;
  }
}

void Picture::DrawImage(const Frame& frame, std::string& out) {
  if (!forgotten_ && have_last_ && SamePicture(frame, last_)) {
    return;
  }
  if (forgotten_) {
    out += "\x1b[0m\x1b[2J";
    forgotten_ = false;
  }
  if (image_ == nullptr || frame.width != table_w_ || frame.height != table_h_) {
    if (image_) chafa_canvas_unref(image_);
    table_w_ = frame.width;
    table_h_ = frame.height;
    int cell_w = size_.cell_w > 0 ? size_.cell_w : kDefaultCellW;
    int cell_h = size_.cell_h > 0 ? size_.cell_h : kDefaultCellH;
    if (form_ == Form::Kitty) {
      // The terminal scales a kitty image to its cells: send about the
      // mode's own pixels rather than the screen's.
      cell_w = std::max(1, (frame.width + area_.w - 1) / area_.w);
      cell_h = std::max(1, (frame.height + area_.h - 1) / area_.h);
    }
    image_ = NewCanvas(form_, area_.w, area_.h, cell_w, cell_h);
  }
  const std::array<uint32_t, 256> pal = scale::PaletteArgb(frame);
  std::vector<uint32_t> argb(frame.pixels.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    argb[i] = pal[frame.pixels[i]];
  }
  chafa_canvas_draw_all_pixels(image_, CHAFA_PIXEL_BGRA8_UNASSOCIATED, reinterpret_cast<const guint8*>(argb.data()),
                               frame.width, frame.height, frame.width * 4);
  GString* image = chafa_canvas_print(image_, info_);
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX];
  char* end = chafa_term_info_emit_cursor_to_pos(info_, seq, static_cast<guint>(area_.x), static_cast<guint>(area_.y));
  out.append(seq, static_cast<size_t>(end - seq));
  std::string_view text(image->str, image->len);
  if (form_ == Form::Kitty) {
    // One image id for every frame, so each transmission replaces the last
    // instead of piling up in the terminal, and no replies on our input.
    constexpr std::string_view kStart = "\x1b_Ga=T,";
    if (const size_t at = text.find(kStart); at != std::string_view::npos) {
      out.append(text.substr(0, at + kStart.size()));
      out.append("i=1,q=2,");
      text.remove_prefix(at + kStart.size());
    }
  }
  out.append(text);
  g_string_free(image, TRUE);
  last_.width = frame.width;
  last_.height = frame.height;
  last_.palette = frame.palette;
  last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  have_last_ = true;
}

}  // namespace pc::terminal
