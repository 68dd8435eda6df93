#pragma once
// The picture as Unicode block (and, where the font has them, sextant)
// symbols, two colours a cell, in truecolor or the 256-colour palette,
// chosen by libchafa. Only the cells whose pixels changed are looked at,
// a cell whose pixels were seen before is not converted again, and a cell
// is sent only when what it shows changed, with no more colour changes and
// cursor moves than it needs: the cost follows what changed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/terminal/colors.h"
#include "platform/frame.h"

struct ChafaCanvas;
struct ChafaTermInfo;

namespace pc::terminal {

// What a terminal cell shows: a symbol in a foreground over a background
// colour (0xRRGGBB, or a pen of the 256-colour palette).
struct SymbolCell {
  uint32_t ch = 0;
  int32_t fg = -1, bg = -1;
  friend bool operator==(const SymbolCell&, const SymbolCell&) = default;
};

// The same picture with the symbol's covered and bare parts swapped, when
// the font has that symbol (a half block and its other half, a quadrant and
// the three others, a sextant and its complement); ch 0 when it has none.
SymbolCell Complement(const SymbolCell& c);
// One way of writing each picture a cell can show: a flat cell as a space
// over its colour, of a symbol and its complement the lower code point.
SymbolCell Canonical(const SymbolCell& c);

class Symbols {
 public:
  Symbols(bool colors256, bool sextants, ChafaTermInfo* info);
  ~Symbols();
  Symbols(const Symbols&) = delete;
  Symbols& operator=(const Symbols&) = delete;

  // Draws into `area` (cells) from now on; everything is sent again.
  void Layout(const scale::Rect& area);
  // The screen was cleared: every cell is sent again.
  void Forget();
  // Appends what brings the area from what was last drawn to `frame`.
  void Draw(const Frame& frame, const RowColors& colors, std::string& out);
  // Cells libchafa converted, and cells sent, in the last Draw.
  size_t LastConverted() const { return last_converted_; }
  size_t LastSent() const { return last_sent_; }

 private:
  // The source pixels a cell's 8 x 8 canvas pixels sample along one axis:
  // up to 8 distinct ones, and which of them each canvas pixel takes.
  struct Axis {
    uint16_t src[8] = {};
    uint8_t n = 0;
    uint32_t pattern = 0;  // 3 bits a canvas pixel: the index into src
  };
  // A cell's pixels as the source colours it samples and how it samples
  // them: two cells with the same key have the same 64 canvas pixels.
  struct Key {
    uint64_t pattern = 0;
    uint8_t n = 0;
    std::array<uint32_t, 64> colors{};
    bool operator==(const Key& o) const;
  };
  static uint32_t Hash(const Key& k);
  static int32_t Snap(int32_t rgb, const Key& key);
  // Cells chafa has drawn, by their pixels: a picture shows the same few
  // cells over and over (flat colour, a star on black, a face's shades),
  // and chafa draws a cell from its own pixels alone. Open addressing over
  // a dense array, emptied when full.
  class Known {
   public:
    const SymbolCell* Find(const Key& k, uint32_t hash) const;
    void Add(const Key& k, uint32_t hash, const SymbolCell& cell);
    size_t Size() const { return entries_.size(); }

   private:
    struct Entry {
      Key key;
      SymbolCell cell;
    };
    std::vector<Entry> entries_;
    std::vector<uint64_t> slots_;  // hash << 32 | entry + 1, 0: empty
  };
  void Tables(const Frame& frame);
  void FindDirty(const Frame& frame, const RowColors& colors);
  void Convert(const Frame& frame, const RowColors& colors);
  void Emit(std::string& out);
  // Writes the n cells from `index` (a run in one row; `changed` says which
  // changed, the others may be stepped over).
  void EmitRun(int index, int n, const uint8_t* changed, std::string& out);
  void SetColors(const SymbolCell& want, std::string& out);
  ChafaCanvas* Canvas(int cells);

  bool colors256_;
  bool sextants_;
  ChafaTermInfo* info_;
  scale::Rect area_;
  std::vector<SymbolCell> screen_;  // what each cell shows (canonical), ch 0: unknown
  std::vector<uint8_t> dirty_;
  size_t last_converted_ = 0, last_sent_ = 0;

  Frame last_;  // the frame last drawn (pixels and palettes)
  RowColors last_colors_;
  bool have_last_ = false;
  int table_w_ = 0, table_h_ = 0;
  std::vector<Axis> x_axis_, y_axis_;                        // by cell column / row
  std::vector<std::array<int, 2>> cells_of_x_, cells_of_y_;  // cells each source column / row reaches

  std::vector<uint8_t> batch_;  // BGRA of the cells to convert, side by side
  std::vector<int> batch_cells_;
  std::vector<Key> batch_keys_;
  std::vector<uint32_t> batch_hashes_;
  std::vector<ChafaCanvas*> canvases_;  // by width in cells
  Known known_;
  std::vector<uint8_t> changed_flag_;  // by cell: sent in this Draw

  // The terminal's state while emitting, and the choices of a run.
  int32_t fg_ = -1, bg_ = -1;
  struct RunState {
    int32_t fg = 0, bg = 0;
    int cost = 0;
    int from = -1;  // the state of the cell before, -1 at the run's start
    int8_t way = -1;
  };
  std::vector<RunState> dp_, now_, next_;
  std::vector<int8_t> chosen_;
};

}  // namespace pc::terminal
