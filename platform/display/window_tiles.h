#pragma once
// Which parts of the window a new picture changes, for drawing without a GPU:
// the picture is compared with the one on screen in 8x8-pixel tiles, and each
// changed tile yields the bounding box of its changed pixels, widened to the
// window pixels those source pixels reach through the sharp-bilinear filter.
// A moving dot then costs a few dozen window pixels, not a whole tile.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/display/scale.h"
#include "platform/frame.h"

namespace pc::window {

constexpr int kTile = 8;  // source pixels a side of a change-detection tile

// The window pixels [lo, hi) along one axis that one source pixel reaches.
struct Span {
  int lo = 0;
  int hi = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// For each of `src` source pixels, the span of output pixels whose taps read
// it, shifted by `offset` (the picture's place in the window). A source pixel
// that no output reads (a window smaller than the mode) gets an empty span
// where its neighbours meet, so the spans never go backwards.
std::vector<Span> PixelSpans(std::span<const scale::Tap> taps, int src, int offset);

// Finds the changed pixels of one picture against the one before. Keeps its
// working rows, so that comparing steady pictures allocates nothing.
class TileDiff {
 public:
  // The changed pixels of `now` against `before` (both width x height palette
  // indices, row-major) as source-pixel boxes, at most one per 8x8 tile, in
  // tile order, into `boxes` (cleared first). Pictures too small for their
  // size count as changed all over. Forgets what Keep collected.
  void Find(std::span<const uint8_t> now, std::span<const uint8_t> before, int width, int height,
            std::vector<scale::Rect>& boxes);

  // Takes frame `in` into `kept` (the previous frame), comparing and copying
  // in one pass and writing only the rows that differ, and adds the changed
  // pixels to the boxes collected since the last Take. A frame of another
  // size replaces `kept` whole and counts as changed all over. Palettes and
  // the border are copied, not compared: what their changes show is found
  // when the picture is drawn (Shown).
  void Keep(const Frame& in, Frame& kept);

  // As Keep, but `kept` becomes `in` with each row twice (its border lines
  // twice, its palette changes at twice their rows): the frame of every
  // scan line that shows the same picture. A program whose frames take turns
  // between rows and scan lines then costs its changes, not a whole redraw.
  void KeepDoubled(const Frame& in, Frame& kept);

  // The boxes collected by Keep since the last Take (or Find), as Find gives
  // them: what changed between the frame then and the frame kept now, and
  // perhaps pixels that changed and changed back. Starts a new collection.
  void Take(std::vector<scale::Rect>& boxes);

  // Marking by hand, for changes found otherwise (a palette, a border):
  // starts a collection for a width x height picture with nothing in it
  // (clearing only what was marked, when the size is the same)...
  void Resize(int width, int height);
  // ...and marks pixels x0..x1 (inclusive) of row y, or a box of them,
  // clipped to the picture.
  void Mark(int x0, int x1, int y);
  void MarkBox(const scale::Rect& box);
  // ...or pixels x0..x1 of row y that lie inside the picture and inside one
  // tile: for marking a row a few pixels at a time.
  void MarkInTile(int x0, int x1, int y) {
    Box& box = tiles_[static_cast<size_t>(y / kTile) * static_cast<size_t>(cols_) + static_cast<size_t>(x0 / kTile)];
    box.x0 = std::min(box.x0, x0);
    box.x1 = std::max(box.x1, x1);
    box.y0 = std::min(box.y0, y);
    box.y1 = std::max(box.y1, y);
    touched_[static_cast<size_t>(y / kTile)] = 1;
  }

 private:
  struct Box {
    int x0 = 0, x1 = -1, y0 = 0, y1 = -1;  // inclusive; x1 < 0 while the tile is unchanged
  };
  void Reset(int width, int height);
  void CompareRow(const uint8_t* a, const uint8_t* b, int y);
  void ChangeAll();
  int width_ = 0, height_ = 0, cols_ = 0, bands_ = 0;
  std::vector<Box> tiles_;        // cols_ x bands_, row-major
  std::vector<uint8_t> touched_;  // per band of tile rows: any tile in it changed
};

// `doubled` (as KeepDoubled keeps it) as it came: every other row.
Frame UndoubledRows(const Frame& doubled);

// Whether `frame` drawn with each row twice (KeepDoubled) gives the very
// window pixels `frame` itself gives in a win_w x win_h window, `bordered`
// as scale::Source takes it: the same picture area, the same columns' taps,
// and each window row reading the same rows with the same weights (or one
// row alone, whatever its weight). It holds where the prescale of the rows
// is twice that of the scan lines (960x720: 4 and 2 for mode 13h).
bool DoublingShowsTheSame(const Frame& frame, bool bordered, int win_w, int win_h);

// Joins boxes that lie side by side in one band of tiles (as Take gives them,
// band by band, left to right) into one box over both when at most `max_gap`
// source columns lie between them: one wider area costs less to redraw and
// send than several narrow ones, and the pixels it takes in besides are
// redrawn as they are. A moving picture's changes come as runs of tiles.
void JoinAlongBands(std::vector<scale::Rect>& boxes, int max_gap);

// Joins boxes that lie one under the other (as Take and JoinAlongBands give
// them, band by band) into one over both when the one over both takes in at
// most a quarter more pixels than the two: a moving picture's bands of
// changes become one area, sparse changes stay apart. And when the boxes
// take in half the picture or more, they become one box over all of them.
void JoinAcrossBands(std::vector<scale::Rect>& boxes, int width, int height);

// The window rectangle that box `b` of source pixels covers.
scale::Rect WindowArea(const scale::Rect& b, std::span<const Span> xs, std::span<const Span> ys);

// What the window shows, for finding what a new picture changes of it. The
// pixels whose indices changed come from a TileDiff as the frames came; to
// them are added the pixels whose colour changed through their row's palette
// (only those that use an entry that changed: a fade of a few entries costs
// the pixels of those entries, whatever the window's size) and the border
// lines whose overscan colour changed. Every box is in the coordinates of
// the bordered picture (scale::Source).
class Shown {
 public:
  // Whether `source` has the geometry of what is shown, so that changed
  // areas can be drawn over it; if not, the window is drawn whole.
  bool Matches(const scale::Source& source) const;
  // The boxes to draw for `source` over what is shown, given the boxes of
  // the active picture whose indices changed (TileDiff::Take).
  void Changes(const scale::Source& source, const std::vector<scale::Rect>& index_boxes,
               std::vector<scale::Rect>& boxes);
  // `source` is what the window shows now: drawn `whole`, or over what was
  // shown in the areas Changes gave.
  void Drawn(const scale::Source& source, bool whole);
  // Nothing is shown: the next picture is drawn whole.
  void Forget() { width_ = 0; }

 private:
  using Entries = std::array<uint64_t, 4>;  // one bit per palette entry
  const Entries& Used(const scale::Source& source, int row);
  int width_ = 0, height_ = 0, left_ = 0, top_ = 0, active_w_ = 0, active_h_ = 0;
  bool bordered_ = false;
  std::vector<std::array<uint32_t, 256>> palettes_;
  std::vector<uint16_t> row_palette_;
  std::vector<uint8_t> border_;
  // The entries each active row's pixels use, worked out when first asked
  // for and forgotten when the row's indices change.
  std::vector<Entries> used_;
  std::vector<uint8_t> used_known_;
  TileDiff marks_;
};

}  // namespace pc::window
