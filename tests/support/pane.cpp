/*
 * Reads captured terminal text into cells and paints cells as pixels. ParsePane walks the text
 * once: ApplySgr changes a running pair of colours, and each character NextChar decodes is stored
 * with the pair then in force. RenderPane and Coverage both ask Covers about points of a cell, one
 * to paint pixels, the other to measure a fraction. A colour of -1 means the default and becomes a
 * real one only in RenderPane. Nothing is kept between calls.
 */
#include "tests/support/pane.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

namespace {

// Decodes one UTF-8 character at `s[i]`, advancing `i`.
char32_t NextChar(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 further bytes. E2 96 80 gives 2, then
  // 0x96, then 0x2580. Text ending mid-character yields the bits read so far.
  char32_t v = c & (0x3F >> extra);
  while (extra-- > 0 && i < s.size()) {
    v = (v << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return v;
}

void ApplySgr(std::string_view params, int32_t& fg, int32_t& bg) {
  std::vector<int> p;
  int v = -1;
  for (const char c : params) {
    if (c >= '0' && c <= '9') {
      v = (v < 0 ? 0 : v * 10) + (c - '0');
    } else if (c == ';' || c == ':') {
      p.push_back(v < 0 ? 0 : v);
      v = -1;
    }
  }
  // The last parameter has no separator after it. An empty list, as in ESC[m, so becomes a single
  // 0, a full reset.
  p.push_back(v < 0 ? 0 : v);
  for (size_t i = 0; i < p.size(); ++i) {
    const int n = p[i];
    if (n == 0) {
      fg = bg = -1;
    } else if (n == 39) {
      fg = -1;
    } else if (n == 49) {
      bg = -1;
    } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
      int32_t& target = n == 38 ? fg : bg;
      if (p[i + 1] == 2 && i + 4 < p.size()) {
        target = (p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4];
        // Skips the colour's own numbers, or a component of 0 would be taken as a reset.
        i += 4;
      } else if (p[i + 1] == 5 && i + 2 < p.size()) {
        target = XtermColor(p[i + 2]);
        i += 2;
      }
    } else if (n >= 30 && n <= 37) {
      fg = XtermColor(n - 30);
    } else if (n >= 40 && n <= 47) {
      bg = XtermColor(n - 40);
    } else if (n >= 90 && n <= 97) {
      fg = XtermColor(n - 90 + 8);
    } else if (n >= 100 && n <= 107) {
      bg = XtermColor(n - 100 + 8);
    }
  }
}

}  // namespace

int32_t XtermColor(int pen) {
  static constexpr int32_t kSystem[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                          0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                          0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (pen < 0 || pen > 255) return -1;
  if (pen < 16) return kSystem[pen];
  if (pen >= 232) {
    // Greys run from 8 at pen 232 to 238 at pen 255.
    const int v = 8 + (pen - 232) * 10;
    return (v << 16) | (v << 8) | v;
  }
  // A 6 x 6 x 6 cube with red slowest: pen 208 gives i = 192, levels 5, 2 and 0, so 0xFF8700.
  const int i = pen - 16;
  const auto level = [](int c) { return c == 0 ? 0 : 55 + 40 * c; };
  return (level(i / 36) << 16) | (level(i / 6 % 6) << 8) | level(i % 6);
}

Pane ParsePane(std::string_view text, int cols, int rows) {
  Pane pane;
  pane.cols = cols;
  pane.rows = rows;
  pane.cells.assign(static_cast<size_t>(cols) * rows, PaneCell{});
  // Colours carry over line ends; only an SGR sequence changes them.
  int32_t fg = -1, bg = -1;
  int x = 0, y = 0;
  size_t i = 0;
  while (i < text.size() && y < rows) {
    const char c = text[i];
    if (c == '\n') {
      ++y;
      x = 0;
      ++i;
      continue;
    }
    if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
      if (j < text.size() && text[j] == 'm') {
        ApplySgr(text.substr(i + 2, j - i - 2), fg, bg);
      }
      // A sequence cut off by the end of the text leaves i past the end, which ends the loop.
      i = j + 1;
      continue;
    }
    const char32_t ch = NextChar(text, i);
    // Characters beyond the last column are still decoded, so that i moves on, but dropped.
    if (x < cols) {
      pane.cells[static_cast<size_t>(y) * cols + x] = PaneCell{ch, fg, bg};
    }
    ++x;
  }
  return pane;
}

bool Covers(char32_t ch, double u, double v, bool* known) {
  if (known) *known = true;
  const auto quadrants = [&](bool ul, bool ur, bool ll, bool lr) {
    return v < 0.5 ? (u < 0.5 ? ul : ur) : (u < 0.5 ? ll : lr);
  };
  if (ch == U' ') return false;
  if (ch == U'\u2580') return v < 0.5;
  // Lower blocks grow by eighths from the bottom: U+2584 gives v >= 0.5. The left blocks below
  // shrink as the code rises: U+2589 gives u < 7/8.
  if (ch >= U'\u2581' && ch <= U'\u2588') return v >= 1.0 - static_cast<double>(ch - 0x2580) / 8.0;
  if (ch >= U'\u2589' && ch <= U'\u258F') return u < static_cast<double>(8 - (ch - 0x2588)) / 8.0;
  if (ch == U'\u2590') return u >= 0.5;
  if (ch == U'\u2594') return v < 1.0 / 8.0;
  if (ch == U'\u2595') return u >= 7.0 / 8.0;
  switch (ch) {
    case U'\u2596':
      return quadrants(false, false, true, false);
    case U'\u2597':
      return quadrants(false, false, false, true);
    case U'\u2598':
      return quadrants(true, false, false, false);
    case U'\u2599':
      return quadrants(true, false, true, true);
    case U'\u259A':
      return quadrants(true, false, false, true);
    case U'\u259B':
      return quadrants(true, true, true, false);
    case U'\u259C':
      return quadrants(true, true, false, true);
    case U'\u259D':
      return quadrants(false, true, false, false);
    case U'\u259E':
      return quadrants(false, true, true, false);
    case U'\u259F':
      return quadrants(false, true, true, true);
    default:
      break;
  }
  if (ch >= 0x1FB00 && ch <= 0x1FB3B) {
    // Sextants: bit k of the pattern is the cell (k % 2, k / 2) of a 2 x 3
    // grid; the patterns run from 1 to 62 leaving out 21 and 42, the left
    // and right halves, which are U+258C and U+2590.
    int n = static_cast<int>(ch - 0x1FB00) + 1;
    // The order matters: the second test sees the number the first has raised. U+1FB28 starts as
    // 41, becomes 42 and then 43.
    if (n >= 21) ++n;
    if (n >= 42) ++n;
    const int col = u < 0.5 ? 0 : 1;
    const int row = std::min(2, static_cast<int>(v * 3.0));
    return ((n >> (row * 2 + col)) & 1) != 0;
  }
  if (known) *known = false;
  return false;
}

double Coverage(char32_t ch, bool* known) {
  // 48 divides by 2, 3 and 8, so no symbol's edge cuts through a sample and the fractions come out
  // exact: U+2582 covers 12 of 48 rows, 0.25.
  constexpr int kGrid = 48;
  int covered = 0;
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      covered += Covers(ch, (i + 0.5) / kGrid, (j + 0.5) / kGrid, known) ? 1 : 0;
    }
  }
  return static_cast<double>(covered) / (kGrid * kGrid);
}

std::vector<uint32_t> RenderPane(const Pane& pane, int cell_w, int cell_h, uint32_t background, uint32_t foreground) {
  const int w = pane.cols * cell_w;
  std::vector<uint32_t> out(static_cast<size_t>(w) * pane.rows * cell_h, background);
  for (int y = 0; y < pane.rows; ++y) {
    for (int x = 0; x < pane.cols; ++x) {
      const PaneCell& c = pane.At(x, y);
      const uint32_t fg = c.fg < 0 ? foreground : static_cast<uint32_t>(c.fg);
      const uint32_t bg = c.bg < 0 ? background : static_cast<uint32_t>(c.bg);
      for (int py = 0; py < cell_h; ++py) {
        for (int px = 0; px < cell_w; ++px) {
          const double u = (px + 0.5) / cell_w, v = (py + 0.5) / cell_h;
          bool known = false;
          bool on = Covers(c.ch, u, v, &known);
          // Covers returned false here for want of a shape, so a centred box stands in.
          if (!known) on = v > 0.25 && v < 0.75 && u > 0.15 && u < 0.85;
          out[static_cast<size_t>(y * cell_h + py) * w + static_cast<size_t>(x * cell_w + px)] = on ? fg : bg;
        }
      }
    }
  }
  return out;
}

}  // namespace testing_support
