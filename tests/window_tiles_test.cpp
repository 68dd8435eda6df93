// Which window pixels a new picture changes: per-tile boxes of changed
// source pixels and the window spans they reach through the filter.
#include <gtest/gtest.h>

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
