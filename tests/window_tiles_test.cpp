// Which window pixels a new picture changes: per-tile boxes of changed
// source pixels and the window spans they reach through the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/window_tiles.h"
#include "platform/frame.h"

namespace {

using pc::scale::Rect;
using pc::window::Span;

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Picture(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
  uint8_t& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

std::vector<Rect> Find(const Picture& now, const Picture& before) {
  pc::window::TileDiff diff;
  std::vector<Rect> boxes;
  diff.Find(now.px, before.px, now.w, now.h, boxes);
  return boxes;
}

TEST(WindowTiles, UnchangedPictureGivesNoBoxes) {
  Picture a(320, 200), b(320, 200);
  a.At(5, 5) = b.At(5, 5) = 9;
  EXPECT_TRUE(Find(a, b).empty());
}

TEST(WindowTiles, OneChangedPixelIsOnePixelBox) {
  // Every byte of an 8-byte group, so the first/last-byte search is checked at both ends.
  for (int x = 0; x < 16; ++x) {
    Picture a(320, 200), b(320, 200);
    a.At(x, 13) = 1;
    const std::vector<Rect> boxes = Find(a, b);
    ASSERT_EQ(boxes.size(), 1u) << "x " << x;
    EXPECT_EQ(boxes[0], (Rect{x, 13, 1, 1})) << "x " << x;
  }
}

TEST(WindowTiles, ChangesInOneTileShareOneBoundingBox) {
  Picture a(320, 200), b(320, 200);
  a.At(17, 9) = 1;
  a.At(22, 14) = 2;
  const std::vector<Rect> boxes = Find(a, b);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (Rect{17, 9, 6, 6}));
}

TEST(WindowTiles, NeighbouringTilesKeepTheirOwnBoxes) {
  Picture a(320, 200), b(320, 200);
  a.At(7, 7) = 1;  // tile (0,0)
  a.At(8, 7) = 1;  // tile (1,0)
  a.At(7, 8) = 1;  // tile (0,1)
  const std::vector<Rect> boxes = Find(a, b);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0], (Rect{7, 7, 1, 1}));
  EXPECT_EQ(boxes[1], (Rect{8, 7, 1, 1}));
  EXPECT_EQ(boxes[2], (Rect{7, 8, 1, 1}));
}

TEST(WindowTiles, WidthNotAMultipleOfTheTileStillFindsTheLastColumns) {
  Picture a(13, 11), b(13, 11);
  a.At(12, 10) = 3;
  a.At(9, 8) = 3;
  const std::vector<Rect> boxes = Find(a, b);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (Rect{9, 8, 4, 3}));
}

TEST(WindowTiles, ShortPictureCountsAsChangedAllOver) {
  Picture a(320, 200);
  const std::vector<uint8_t> none;
  pc::window::TileDiff diff;
  std::vector<Rect> boxes;
  diff.Find(a.px, none, 320, 200, boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], (Rect{0, 0, 320, 200}));
}

TEST(WindowTiles, BoxesCoverEveryChangedPixelAndNoTileTwice) {
  std::mt19937 rng(7);
  Picture a(320, 200), b(320, 200);
  for (int i = 0; i < 300; ++i) {
    a.At(static_cast<int>(rng() % 320), static_cast<int>(rng() % 200)) = static_cast<uint8_t>(1 + rng() % 200);
  }
  const std::vector<Rect> boxes = Find(a, b);
  std::vector<int> cover(a.px.size(), 0);
  std::vector<int> tiles(40 * 25, 0);
  for (const Rect& r : boxes) {
    ASSERT_EQ(r.x / 8, (r.x + r.w - 1) / 8);  // inside one tile
    ASSERT_EQ(r.y / 8, (r.y + r.h - 1) / 8);
    ++tiles[static_cast<size_t>(r.y / 8 * 40 + r.x / 8)];
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        cover[static_cast<size_t>(y * 320 + x)] = 1;
      }
    }
  }
  for (int t : tiles) {
    EXPECT_LE(t, 1);
  }
  for (size_t i = 0; i < a.px.size(); ++i) {
    if (a.px[i] != b.px[i]) {
      ASSERT_EQ(cover[i], 1) << "pixel " << i % 320 << "," << i / 320 << " changed but not covered";
    }
  }
}

// The spans must match what the taps read: every output pixel whose filter
// reads source pixel s lies inside s's span, and nothing reads s outside it.
TEST(WindowTiles, PixelSpansHoldExactlyTheOutputsThatReadEachPixel) {
  struct Case {
    int src, prescale, out, offset;
  };
  for (const Case c : {Case{320, 3, 960, 0}, Case{200, 4, 720, 40}, Case{320, 1, 160, 0}, Case{256, 4, 1000, 7}}) {
    const std::vector<pc::scale::Tap> taps = pc::scale::AxisTaps(c.src, c.prescale, c.out);
    const std::vector<Span> spans = pc::window::PixelSpans(taps, c.src, c.offset);
    ASSERT_EQ(spans.size(), static_cast<size_t>(c.src));
    for (int s = 0; s < c.src; ++s) {
      for (int o = 0; o < c.out; ++o) {
        const bool reads = taps[static_cast<size_t>(o)].a == s ||
                           (taps[static_cast<size_t>(o)].weight_b != 0 && taps[static_cast<size_t>(o)].b == s);
        const bool inside =
            c.offset + o >= spans[static_cast<size_t>(s)].lo && c.offset + o < spans[static_cast<size_t>(s)].hi;
        if (reads) {
          ASSERT_TRUE(inside) << "src " << c.src << " out " << c.out << ": output " << o << " reads " << s;
        }
      }
      if (s > 0) {  // never backwards, so a box's ends give its area
        EXPECT_GE(spans[static_cast<size_t>(s)].lo, spans[static_cast<size_t>(s - 1)].lo);
        EXPECT_GE(spans[static_cast<size_t>(s)].hi, spans[static_cast<size_t>(s - 1)].hi);
      }
    }
  }
}

// Redrawing only the window areas of the changed boxes over the old picture
// gives exactly the full picture of the new frame.
TEST(WindowTiles, RedrawingChangedAreasEqualsAFullRender) {
  struct Case {
    int win_w, win_h;
  };
  for (const Case c : {Case{960, 720}, Case{1280, 800}, Case{1600, 1200}, Case{333, 251}}) {
    pc::Frame before, now;
    before.width = now.width = 320;
    before.height = now.height = 200;
    before.pixels.assign(320 * 200, 0);
    for (int i = 0; i < 256; ++i) {
      before.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                                                static_cast<uint8_t>(63 - i % 64)};
    }
    now.palette = before.palette;
    std::mt19937 rng(11);
    for (auto& p : before.pixels) {
      p = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : 0);
    }
    now.pixels = before.pixels;
    for (int i = 0; i < 150; ++i) {
      now.pixels[rng() % now.pixels.size()] = static_cast<uint8_t>(rng() % 256);
    }
    const size_t n = static_cast<size_t>(c.win_w) * c.win_h;
    std::vector<uint32_t> screen(n), expect(n);
    ASSERT_TRUE(pc::scale::Render(before, c.win_w, c.win_h, screen));
    ASSERT_TRUE(pc::scale::Render(now, c.win_w, c.win_h, expect));
    const pc::scale::Placement p = pc::scale::Place(320, 200, c.win_w, c.win_h);
    const auto tx = pc::scale::AxisTaps(320, p.prescale_x, p.dest.w);
    const auto ty = pc::scale::AxisTaps(200, p.prescale_y, p.dest.h);
    const auto xs = pc::window::PixelSpans(tx, 320, p.dest.x);
    const auto ys = pc::window::PixelSpans(ty, 200, p.dest.y);
    pc::window::TileDiff diff;
    std::vector<Rect> boxes;
    diff.Find(now.pixels, before.pixels, 320, 200, boxes);
    const pc::scale::Source source(now, false);
    for (const Rect& b : boxes) {
      const Rect area = pc::window::WindowArea(b, xs, ys);
      pc::scale::RenderArea(source, p, tx, ty, area, screen, c.win_w);
    }
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
      wrong += screen[i] != expect[i] ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << c.win_w << "x" << c.win_h;
  }
}

TEST(WindowTiles, BoxesSideBySideInABandJoinAndOthersStay) {
  using R = pc::scale::Rect;
  struct Case {
    const char* name;
    std::vector<R> in;
    int max_gap;
    std::vector<R> want;
  } cases[] = {
      {"abutting in one band", {{0, 0, 8, 8}, {8, 2, 8, 3}}, 0, {{0, 0, 16, 8}}},
      {"a run of three, heights joined", {{0, 9, 8, 2}, {8, 8, 8, 5}, {16, 12, 3, 4}}, 0, {{0, 8, 19, 8}}},
      {"a gap of one column with no gap allowed", {{0, 0, 7, 8}, {8, 0, 8, 8}}, 0, {{0, 0, 7, 8}, {8, 0, 8, 8}}},
      {"the same gap allowed", {{0, 0, 7, 8}, {8, 0, 8, 8}}, 1, {{0, 0, 16, 8}}},
      {"side by side in different bands", {{0, 0, 8, 8}, {8, 8, 8, 8}}, 0, {{0, 0, 8, 8}, {8, 8, 8, 8}}},
      {"a band's last box and the next band's first",
       {{312, 0, 8, 8}, {0, 8, 8, 8}},
       400,
       {{312, 0, 8, 8}, {0, 8, 8, 8}}},
      {"nothing", {}, 0, {}},
  };
  for (Case& c : cases) {
    pc::window::JoinAlongBands(c.in, c.max_gap);
    EXPECT_EQ(c.in, c.want) << c.name;
  }
}

TEST(WindowTiles, WindowAreaOfABoxOutsideTheSpansIsEmpty) {
  const std::vector<Span> xs{{0, 3}, {3, 6}}, ys{{0, 4}};
  EXPECT_EQ(pc::window::WindowArea(Rect{1, 0, 2, 1}, xs, ys), Rect{});
  EXPECT_EQ(pc::window::WindowArea(Rect{0, 0, 0, 1}, xs, ys), Rect{});
  EXPECT_EQ(pc::window::WindowArea(Rect{0, 0, 2, 1}, xs, ys), (Rect{0, 0, 6, 4}));
}

}  // namespace

// Keep compares and copies in one pass and collects boxes until Take: a
// change and its change back stay collected (the screen may show either).
TEST(WindowTiles, KeepCollectsChangesOverSeveralFramesUntilTaken) {
  pc::Frame first, second, third, kept;
  first.width = second.width = third.width = 320;
  first.height = second.height = third.height = 200;
  first.pixels.assign(320 * 200, 7);
  second.pixels = first.pixels;
  second.pixels[5 * 320 + 319] = 1;  // last byte of row 5
  second.palette[3] = {1, 2, 3};
  second.refresh = 41;
  second.refresh_hz = 70.086;
  third.pixels = first.pixels;  // row 5 back as it was
  third.pixels[199 * 320] = 9;  // first byte of the last row
  third.pixels[199 * 320 + 3] = 9;
  third.palette = second.palette;
  third.refresh = 42;
  pc::window::TileDiff diff;
  std::vector<Rect> boxes;
  diff.Keep(first, kept);
  EXPECT_EQ(kept.pixels, first.pixels);
  diff.Take(boxes);
  ASSERT_EQ(boxes.size(), 40u * 25u) << "a frame of a new size is changed all over, tile by tile";
  EXPECT_EQ(boxes.front(), (Rect{0, 0, 8, 8}));
  EXPECT_EQ(boxes.back(), (Rect{312, 192, 8, 8}));

  diff.Keep(second, kept);
  EXPECT_EQ(kept.pixels, second.pixels);
  EXPECT_EQ(kept.palette, second.palette);
  EXPECT_EQ(kept.refresh, 41u);
  EXPECT_EQ(kept.refresh_hz, 70.086);
  diff.Keep(third, kept);
  EXPECT_EQ(kept.pixels, third.pixels);
  EXPECT_EQ(kept.refresh, 42u);
  diff.Take(boxes);
  EXPECT_EQ(boxes, (std::vector<Rect>{Rect{319, 5, 1, 1}, Rect{0, 199, 4, 1}}));
  diff.Take(boxes);
  EXPECT_TRUE(boxes.empty()) << "Take starts a new collection";
  diff.Keep(third, kept);
  diff.Take(boxes);
  EXPECT_TRUE(boxes.empty()) << "the same frame again changes nothing";

  pc::Frame square;
  square.width = 256;
  square.height = 256;
  square.pixels.assign(256 * 256, 4);
  diff.Keep(square, kept);
  EXPECT_EQ(kept.width, 256);
  EXPECT_EQ(kept.pixels, square.pixels);
  diff.Take(boxes);
  EXPECT_EQ(boxes.size(), 32u * 32u);
}

// The window's steady path over many frames, some never shown: keep each
// frame as it comes, and at each picture redraw the areas of the boxes taken.
// The window always equals a full render of the newest frame.
TEST(WindowTiles, KeptBoxesRedrawnEqualAFullRenderOverManyFrames) {
  for (const int win_w : {960, 1280, 333}) {
    const int win_h = win_w * 3 / 4;
    pc::Frame frame, kept;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.assign(320 * 200, 0);
    for (int i = 0; i < 256; ++i) {
      frame.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                                               static_cast<uint8_t>(63 - i % 64)};
    }
    pc::window::TileDiff diff;
    std::vector<Rect> boxes;
    diff.Keep(frame, kept);
    diff.Take(boxes);
    const size_t n = static_cast<size_t>(win_w) * win_h;
    std::vector<uint32_t> screen(n), expect(n);
    ASSERT_TRUE(pc::scale::Render(kept, win_w, win_h, screen));
    const pc::scale::Placement p = pc::scale::Place(320, 200, win_w, win_h);
    const auto tx = pc::scale::AxisTaps(320, p.prescale_x, p.dest.w);
    const auto ty = pc::scale::AxisTaps(200, p.prescale_y, p.dest.h);
    const auto xs = pc::window::PixelSpans(tx, 320, p.dest.x);
    const auto ys = pc::window::PixelSpans(ty, 200, p.dest.y);
    std::mt19937 rng(5);
    for (int f = 1; f <= 30; ++f) {
      // Dots that move: some pixels set, some set back to black.
      for (int i = 0; i < 60; ++i) {
        frame.pixels[rng() % frame.pixels.size()] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng() % 256);
      }
      diff.Keep(frame, kept);
      if (f % 4 == 0) {
        continue;  // replaced before a picture went out
      }
      diff.Take(boxes);
      const pc::scale::Source source(kept, false);
      for (const Rect& b : boxes) {
        pc::scale::RenderArea(source, p, tx, ty, pc::window::WindowArea(b, xs, ys), screen, win_w);
      }
      ASSERT_TRUE(pc::scale::Render(frame, win_w, win_h, expect));
      size_t wrong = 0;
      for (size_t i = 0; i < n; ++i) {
        wrong += screen[i] != expect[i] ? 1 : 0;
      }
      ASSERT_EQ(wrong, 0u) << win_w << "x" << win_h << ", picture " << f;
    }
  }
}

namespace {

// A 320x200 frame with mode 13h's border (8 pixels left, 4 rows above, 3
// below) in overscan index 3, black everywhere but where a test draws.
pc::Frame BorderedFrame() {
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, 0);
  for (int i = 0; i < 256; ++i) {
    f.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 3) % 64),
                                         static_cast<uint8_t>((i * 7) % 64)};
  }
  f.border.left = 8;
  f.border.top = 4;
  f.border.bottom = 3;
  f.border.index.assign(207, 3);
  return f;
}

// What Shown gives for `now` over `before` (drawn whole), with `index` the
// pixels whose indices changed.
std::vector<Rect> ShownChanges(const pc::Frame& before, const pc::Frame& now, const std::vector<Rect>& index = {}) {
  pc::window::Shown shown;
  shown.Drawn(pc::scale::Source(before, true), true);
  std::vector<Rect> boxes;
  const pc::scale::Source source(now, true);
  EXPECT_TRUE(shown.Matches(source));
  shown.Changes(source, index, boxes);
  return boxes;
}

// Every pixel of the bordered picture that the boxes cover.
std::vector<int> Covered(const std::vector<Rect>& boxes) {
  std::vector<int> cover(328 * 207, 0);
  for (const Rect& r : boxes) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        cover[static_cast<size_t>(y * 328 + x)] = 1;
      }
    }
  }
  return cover;
}

// A palette change costs the pixels of the entries that changed: the boxes
// cover each of them (in the bordered picture, 8 right and 4 down of the
// frame's own place), and no tile without one.
TEST(WindowShown, APaletteChangeCostsThePixelsOfTheEntriesThatChanged) {
  pc::Frame before = BorderedFrame();
  for (int x = 100; x < 140; x += 3) {
    before.pixels[static_cast<size_t>(90) * 320 + x] = 7;  // a dotted line in entry 7
    before.pixels[static_cast<size_t>(150) * 320 + x] = 9;
  }
  pc::Frame now = before;
  now.palette[9] = {1, 2, 3};    // nine's dots, row 150
  now.palette[200] = {1, 2, 3};  // used by no pixel
  const std::vector<Rect> boxes = ShownChanges(before, now);
  ASSERT_FALSE(boxes.empty());
  const std::vector<int> cover = Covered(boxes);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool nine = now.pixels[static_cast<size_t>(y) * 320 + x] == 9;
      const size_t at = static_cast<size_t>((y + 4) * 328 + x + 8);
      if (nine) {
        EXPECT_EQ(cover[at], 1) << "entry 9's pixel at " << x << "," << y << " left out";
      }
    }
  }
  for (const Rect& r : boxes) {
    EXPECT_EQ(r.y, 150 + 4) << "only row 150 has entry 9";
    EXPECT_EQ(r.h, 1);
  }
  EXPECT_TRUE(ShownChanges(before, before).empty()) << "nothing changed, nothing to draw";
  pc::Frame unused = before;
  unused.palette[200] = {63, 63, 63};
  EXPECT_TRUE(ShownChanges(before, unused).empty()) << "an entry no pixel uses costs nothing";
}

// With a palette from row 100 down, a change of that palette's entry touches
// only the rows below it; the same entry above keeps its colour.
TEST(WindowShown, RowsAreLookedAtThroughTheirOwnPalette) {
  pc::Frame before = BorderedFrame();
  for (int y = 0; y < 200; y += 10) {
    before.pixels[static_cast<size_t>(y) * 320 + 50] = 7;
  }
  pc::PaletteChange lower{100, before.palette};
  before.palette_changes.push_back(lower);
  pc::Frame now = before;
  now.palette_changes[0].palette[7] = {63, 0, 0};
  const std::vector<Rect> boxes = ShownChanges(before, now);
  ASSERT_FALSE(boxes.empty());
  for (const Rect& r : boxes) {
    EXPECT_GE(r.y, 100 + 4) << "a row above the change was marked";
  }
  const std::vector<int> cover = Covered(boxes);
  for (int y = 100; y < 200; y += 10) {
    EXPECT_EQ(cover[static_cast<size_t>((y + 4) * 328 + 58)], 1) << "row " << y;
  }
  // The border's lines take the palette of the nearest row: the lower
  // palette's overscan entry changes the border lines from row 100 down.
  pc::Frame border = before;
  border.palette_changes[0].palette[3] = {0, 0, 63};
  const std::vector<int> lines = Covered(ShownChanges(before, border));
  for (int line = 0; line < 207; ++line) {
    EXPECT_EQ(lines[static_cast<size_t>(line * 328)], line >= 104 ? 1 : 0) << "border line " << line;
  }
  EXPECT_EQ(lines[static_cast<size_t>(206 * 328 + 200)], 1) << "the bottom border is border all across";
  EXPECT_EQ(lines[static_cast<size_t>(150 * 328 + 200)], 0) << "the picture's own pixels are not the border";
}

// A line whose overscan index changes is drawn again, its border only; the
// same colour under another index is no change.
TEST(WindowShown, BorderLinesWhoseOverscanColorChanged) {
  pc::Frame before = BorderedFrame();
  pc::Frame now = before;
  for (int line = 50; line < 53; ++line) {
    now.border.index[static_cast<size_t>(line)] = 12;
  }
  now.border.index[0] = 13;  // a line of the top border
  const std::vector<int> cover = Covered(ShownChanges(before, now));
  for (int line = 0; line < 207; ++line) {
    const bool changed = line == 0 || (line >= 50 && line < 53);
    EXPECT_EQ(cover[static_cast<size_t>(line * 328 + 3)], changed ? 1 : 0) << "line " << line;
    EXPECT_EQ(cover[static_cast<size_t>(line * 328 + 100)], line == 0 ? 1 : 0) << "line " << line;
  }
  pc::Frame same = before;
  same.palette[13] = same.palette[3];
  same.border.index[20] = 13;
  EXPECT_TRUE(ShownChanges(before, same).empty());
}

// The strongest check: frame after frame of moving pixels, palette entries
// changing above and below a palette change part-way down, overscan colours
// changing, and the rows where the palette changes moving, the window drawn
// only where Shown says (the rows a large area leaves out put from the row
// above, as the X server does) equals the whole picture drawn afresh.
TEST(WindowShown, DrawingWhatChangedFrameAfterFrameEqualsAWholeRender) {
  for (const auto& [win_w, win_h] : {std::pair{960, 720}, std::pair{1100, 700}}) {
    pc::Frame frame = BorderedFrame();
    frame.palette_changes.push_back(pc::PaletteChange{120, frame.palette});
    std::mt19937 rng(3);
    for (auto& p : frame.pixels) {
      p = static_cast<uint8_t>(rng() % 3 == 0 ? rng() % 32 : 0);
    }
    pc::window::TileDiff diff;
    pc::window::Shown shown;
    pc::Frame kept;
    diff.Keep(frame, kept);
    const size_t n = static_cast<size_t>(win_w) * win_h;
    std::vector<uint32_t> screen(n), expect(n);
    ASSERT_TRUE(pc::scale::Render(kept, win_w, win_h, screen, 0, true));
    pc::scale::Source first(kept, true);
    const pc::scale::Placement p = pc::scale::Place(first.Width(), first.Height(), win_w, win_h);
    const auto tx = pc::scale::AxisTaps(first.Width(), p.prescale_x, p.dest.w);
    const auto ty = pc::scale::AxisTaps(first.Height(), p.prescale_y, p.dest.h);
    const auto xs = pc::window::PixelSpans(tx, first.Width(), p.dest.x);
    const auto ys = pc::window::PixelSpans(ty, first.Height(), p.dest.y);
    std::vector<Rect> boxes, areas;
    diff.Take(boxes);
    shown.Drawn(first, true);
    for (int f = 1; f <= 40; ++f) {
      for (int i = 0; i < 40; ++i) {
        frame.pixels[rng() % frame.pixels.size()] = static_cast<uint8_t>(rng() % 32);
      }
      const auto entry = static_cast<size_t>(rng() % 32);
      (f % 2 == 0 ? frame.palette : frame.palette_changes[0].palette)[entry] = {
          static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64)};
      if (f % 5 == 0) {
        frame.border.index[rng() % frame.border.index.size()] = static_cast<uint8_t>(rng() % 32);
      }
      if (f % 7 == 0) {
        frame.palette_changes[0].row = static_cast<uint16_t>(60 + rng() % 120);
      }
      if (f % 11 == 0) {
        std::rotate(frame.palette.begin(), frame.palette.begin() + 1, frame.palette.begin() + 32);  // every entry
      }
      diff.Keep(frame, kept);
      if (f % 4 == 0) {
        continue;  // replaced before a picture went out
      }
      const pc::scale::Source source(kept, true);
      ASSERT_TRUE(shown.Matches(source));
      diff.Take(boxes);
      shown.Changes(source, boxes, areas);
      pc::window::JoinAlongBands(areas, 8);
      pc::window::JoinAcrossBands(areas, source.Width(), source.Height());
      for (const Rect& b : areas) {
        const Rect r = pc::window::WindowArea(b, xs, ys);
        const bool left_out = f % 3 == 0;
        pc::scale::RenderArea(source, p, tx, ty, r, screen, win_w, left_out);
        for (int y = r.y + 1; left_out && y < r.y + r.h; ++y) {
          if (ty[static_cast<size_t>(y - p.dest.y)] == ty[static_cast<size_t>(y - 1 - p.dest.y)]) {
            std::copy_n(screen.begin() + static_cast<ptrdiff_t>(y - 1) * win_w + r.x, r.w,
                        screen.begin() + static_cast<ptrdiff_t>(y) * win_w + r.x);
          }
        }
      }
      shown.Drawn(source, false);
      ASSERT_TRUE(pc::scale::Render(kept, win_w, win_h, expect, 0, true));
      size_t wrong = 0, first_wrong = n;
      for (size_t i = 0; i < n; ++i) {
        if (screen[i] != expect[i]) {
          first_wrong = std::min(first_wrong, i);
          ++wrong;
        }
      }
      ASSERT_EQ(wrong, 0u) << win_w << "x" << win_h << ", picture " << f << ": first at window "
                           << first_wrong % static_cast<size_t>(win_w) << ","
                           << first_wrong / static_cast<size_t>(win_w);
    }
  }
}

// `f` as a frame of every scan line: each row, its border line and its
// palette change twice, as the card shows a doubled mode.
pc::Frame ScanLinesOf(const pc::Frame& f) {
  pc::Frame d = f;
  d.height = static_cast<uint16_t>(2 * f.height);
  d.pixels.clear();
  for (int y = 0; y < f.height; ++y) {
    for (int twice = 0; twice < 2; ++twice) {
      d.pixels.insert(d.pixels.end(), f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
    }
  }
  for (pc::PaletteChange& c : d.palette_changes) {
    c.row = static_cast<uint16_t>(2 * c.row);
  }
  d.border.top = static_cast<uint16_t>(2 * f.border.top);
  d.border.bottom = static_cast<uint16_t>(2 * f.border.bottom);
  d.border.index.clear();
  for (const uint8_t i : f.border.index) {
    d.border.index.insert(d.border.index.end(), 2, i);
  }
  return d;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t wrong = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    wrong += a[i] != b[i] ? 1 : 0;
  }
  return wrong;
}

// A frame drawn with its rows doubled is the same window picture exactly
// where the check says so, and it says so at the window's own 960x720.
TEST(WindowDoubling, TheCheckAgreesWithWhatTheWindowWouldShow) {
  pc::Frame frame = BorderedFrame();
  for (int y = 0; y < 200; ++y) {
    std::fill_n(frame.pixels.begin() + y * 320, 320, static_cast<uint8_t>(y % 7 == 0 ? 200 : y));
  }
  frame.palette_changes.push_back(pc::PaletteChange{77, frame.palette});
  frame.palette_changes[0].palette[200] = {63, 0, 0};
  frame.border.index[100] = 9;
  const pc::Frame doubled = ScanLinesOf(frame);
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{640, 480}, std::pair{1280, 960}, std::pair{1440, 1080},
                             std::pair{800, 600}, std::pair{1100, 700}}) {
    for (const bool bordered : {true, false}) {
      std::vector<uint32_t> rows(static_cast<size_t>(w) * h), lines(rows.size());
      ASSERT_TRUE(pc::scale::Render(frame, w, h, rows, 0, bordered));
      ASSERT_TRUE(pc::scale::Render(doubled, w, h, lines, 0, bordered));
      EXPECT_EQ(pc::window::DoublingShowsTheSame(frame, bordered, w, h), Differing(rows, lines) == 0)
          << w << "x" << h << (bordered ? " bordered" : "");
    }
  }
  EXPECT_TRUE(pc::window::DoublingShowsTheSame(frame, true, 960, 720));
  EXPECT_TRUE(pc::window::DoublingShowsTheSame(frame, false, 960, 720));
}

// Frames that take turns between rows and scan lines (a palette change on
// an odd line keeps a frame's lines), taken in as the window takes them: a
// frame of rows doubled when what is kept has twice its rows. After the
// first frame of each size, every picture is drawn only where it changed,
// and equals the frame as it came drawn whole; the frame kept, undoubled,
// is the frame as it came (what a screenshot saves).
TEST(WindowDoubling, AlternatingRowsAndScanLinesDrawnWhereChangedEqualAWholeRender) {
  const int win_w = 960, win_h = 720;
  pc::Frame rows = BorderedFrame();
  std::mt19937 rng(11);
  for (auto& p : rows.pixels) {
    p = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 32 : 0);
  }
  rows.palette_changes.push_back(pc::PaletteChange{50, rows.palette});
  pc::window::TileDiff diff;
  pc::window::Shown shown;
  pc::Frame kept;
  bool doubled = false;
  const size_t n = static_cast<size_t>(win_w) * win_h;
  std::vector<uint32_t> screen(n), expect(n);
  std::vector<Rect> boxes, areas;
  int wholes = 0;
  for (int f = 0; f < 40; ++f) {
    for (int i = 0; i < 50; ++i) {
      rows.pixels[rng() % rows.pixels.size()] = static_cast<uint8_t>(rng() % 32);
    }
    rows.palette_changes[0].palette[rng() % 32] = {static_cast<uint8_t>(rng() % 64), 0, 0};
    rows.palette_changes[0].row = static_cast<uint16_t>(40 + rng() % 100);
    rows.border.index[rng() % rows.border.index.size()] = static_cast<uint8_t>(rng() % 32);
    // Every third frame is one of scan lines, with entry 0 changed from an
    // odd line on, so that it cannot be rows.
    pc::Frame frame = rows;
    if (f % 3 == 1) {
      frame = ScanLinesOf(rows);
      pc::PaletteChange odd{static_cast<uint16_t>(2 * (60 + rng() % 100) + 1), frame.palette};
      odd.palette[0] = {static_cast<uint8_t>(rng() % 64), 63, 0};
      frame.palette_changes.insert(frame.palette_changes.begin(), odd);
      std::sort(frame.palette_changes.begin(), frame.palette_changes.end(),
                [](const pc::PaletteChange& a, const pc::PaletteChange& b) { return a.row < b.row; });
      for (size_t k = 1; k < frame.palette_changes.size(); ++k) {
        frame.palette_changes[k].palette[0] = frame.palette_changes[k - 1].palette[0];
      }
    }
    doubled = kept.height == 2 * frame.height && kept.width == frame.width &&
              pc::window::DoublingShowsTheSame(frame, true, win_w, win_h);
    if (doubled) {
      diff.KeepDoubled(frame, kept);
      EXPECT_TRUE(pc::SamePicture(pc::window::UndoubledRows(kept), frame)) << "frame " << f;
    } else {
      diff.Keep(frame, kept);
    }
    const pc::scale::Source source(kept, true);
    const pc::scale::Placement p = pc::scale::Place(source.Width(), source.Height(), win_w, win_h);
    diff.Take(boxes);
    if (!shown.Matches(source)) {
      ASSERT_TRUE(pc::scale::Render(kept, win_w, win_h, screen, 0, true));
      shown.Drawn(source, true);
      ++wholes;
    } else {
      const auto tx = pc::scale::AxisTaps(source.Width(), p.prescale_x, p.dest.w);
      const auto ty = pc::scale::AxisTaps(source.Height(), p.prescale_y, p.dest.h);
      const auto xs = pc::window::PixelSpans(tx, source.Width(), p.dest.x);
      const auto ys = pc::window::PixelSpans(ty, source.Height(), p.dest.y);
      // Rows doubled are drawn as the rows they are: each window row from
      // the first line of the rows its own taps read (what changed is still
      // found through the scan lines' spans).
      auto draw_ty = ty;
      if (doubled) {
        const pc::scale::Placement q = pc::scale::Place(source.Width(), source.Height() / 2, win_w, win_h);
        draw_ty = pc::scale::AxisTaps(source.Height() / 2, q.prescale_y, q.dest.h);
        for (auto& t : draw_ty) {
          t.a = static_cast<uint16_t>(2 * t.a);
          t.b = static_cast<uint16_t>(2 * t.b);
        }
      }
      shown.Changes(source, boxes, areas);
      pc::window::JoinAlongBands(areas, 8);
      pc::window::JoinAcrossBands(areas, source.Width(), source.Height());
      for (const Rect& b : areas) {
        pc::scale::RenderArea(source, p, tx, draw_ty, pc::window::WindowArea(b, xs, ys), screen, win_w);
      }
      shown.Drawn(source, false);
    }
    ASSERT_TRUE(pc::scale::Render(frame, win_w, win_h, expect, 0, true));
    ASSERT_EQ(Differing(screen, expect), 0u) << "frame " << f << (doubled ? " (rows doubled)" : "");
  }
  EXPECT_EQ(wholes, 2);  // the first frame of rows, then the first of scan lines
}

}  // namespace
