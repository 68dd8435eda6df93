#pragma once
// A terminal screen as a multiplexer captures it with its escapes (SGR colour
// changes and UTF-8 text, one line a row), read back into cells; and the
// block and sextant symbols a cell can show, as the part of the cell they
// cover, worked out from their Unicode definitions.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct PaneCell {
  char32_t ch = U' ';
  // 0xRRGGBB, or -1 for the terminal's default colour.
  int32_t fg = -1, bg = -1;
};

struct Pane {
  int cols = 0, rows = 0;
  std::vector<PaneCell> cells;  // rows * cols
  const PaneCell& At(int x, int y) const { return cells[static_cast<size_t>(y) * cols + x]; }
};

// Reads `text` (capture-pane -e -p) as a cols x rows screen. Colours given as
// 256-colour pens are turned into RGB with the xterm palette.
Pane ParsePane(std::string_view text, int cols, int rows);

// RGB of xterm 256-colour pen `pen`.
int32_t XtermColor(int pen);

// Whether symbol `ch` draws its foreground at (u, v) of its cell, both in
// [0, 1) from the top left. False and `known` false for a character that is
// not a space, block element or sextant.
bool Covers(char32_t ch, double u, double v, bool* known = nullptr);
// The part of the cell the foreground covers (sampled on a fine grid).
double Coverage(char32_t ch, bool* known = nullptr);

// A picture of the pane, `cell_w` x `cell_h` pixels a cell, as 0xRRGGBB
// words; the default background is `background`, the default foreground
// `foreground`. Characters other than symbols are drawn as a box of their
// foreground colour over half the cell.
std::vector<uint32_t> RenderPane(const Pane& pane, int cell_w, int cell_h, uint32_t background = 0,
                                 uint32_t foreground = 0xC0C0C0);

}  // namespace testing_support
