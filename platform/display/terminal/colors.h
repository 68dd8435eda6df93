#pragma once
// A frame's colours as the terminal forms take them: each palette the frame
// was drawn with (the one at its top, and every one that took effect lower
// down) expanded once to 0xAARRGGBB words, and the table each row is shown
// through.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/frame.h"

namespace pc::terminal {

using ArgbTable = std::array<uint32_t, 256>;

class RowColors {
 public:
  void From(const Frame& frame) {
    tables_.resize(1 + frame.palette_changes.size());
    Fill(frame.palette, tables_[0]);
    ids_.assign(frame.height, 0);
    for (size_t i = 0; i < frame.palette_changes.size(); ++i) {
      const PaletteChange& c = frame.palette_changes[i];
      Fill(c.palette, tables_[i + 1]);
      for (size_t y = c.row; y < ids_.size(); ++y) {
        ids_[y] = static_cast<uint16_t>(i + 1);
      }
    }
  }
  // The table row y is shown through, and its number (0: the frame's palette).
  const ArgbTable& Row(int y) const { return tables_[ids_[static_cast<size_t>(y)]]; }
  uint16_t Id(int y) const { return ids_[static_cast<size_t>(y)]; }
  const ArgbTable& Table(size_t id) const { return tables_[id]; }
  size_t Tables() const { return tables_.size(); }

 private:
  static void Fill(const Palette& p, ArgbTable& t) {
    for (size_t i = 0; i < t.size(); ++i) {
      t[i] = ToArgb(p[i]);
    }
  }
  std::vector<ArgbTable> tables_;
  std::vector<uint16_t> ids_;
};

// The xterm 256-colour pen (16..255: the 6x6x6 cube and the 24 greys, the
// ones whose colours every terminal agrees on) nearest to 0xRRGGBB.
inline int NearestPen256(uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  const auto level = [](int i) { return i == 0 ? 0 : 55 + 40 * i; };
  int best = 16;
  long best_d = -1;
  const auto consider = [&](int pen, int pr, int pg, int pb) {
    const long d = static_cast<long>(pr - r) * (pr - r) + static_cast<long>(pg - g) * (pg - g) +
                   static_cast<long>(pb - b) * (pb - b);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = pen;
    }
  };
  for (int i = 0; i < 216; ++i) {
    consider(16 + i, level(i / 36), level((i / 6) % 6), level(i % 6));
  }
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    consider(232 + i, v, v, v);
  }
  return best;
}

}  // namespace pc::terminal
