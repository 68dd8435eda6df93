// The window's picture placement and sharp-bilinear scaling, drawn into
// memory through the same code the window uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/display/scale.h"
#include "platform/frame.h"

namespace {

using pc::Frame;
using pc::scale::Place;
using pc::scale::Placement;
using pc::scale::Rect;

Frame MakeFrame(int w, int h) {
  Frame f;
  f.width = static_cast<uint16_t>(w);
  f.height = static_cast<uint16_t>(h);
  f.pixels.assign(static_cast<size_t>(w) * h, 0);
  f.palette[0] = {0, 0, 0};
  f.palette[1] = {63, 63, 63};
  f.palette[2] = {63, 0, 0};
  f.palette[3] = {0, 0, 63};
  return f;
}

uint32_t Argb(uint8_t r6, uint8_t g6, uint8_t b6) {
  return 0xFF000000u | uint32_t{pc::Expand6(r6)} << 16 | uint32_t{pc::Expand6(g6)} << 8 | pc::Expand6(b6);
}

struct PlaceCase {
  int src_w, src_h, win_w, win_h;
  Rect dest;
  int px, py;
  bool exact;
};

TEST(Place, FillsCentredFourThreeAreaWithExactMultipleWhenItFits) {
  const PlaceCase cases[] = {
      {320, 200, 960, 720, {0, 0, 960, 720}, 3, 4, false},       // default window: sharp-bilinear
      {320, 200, 1600, 1200, {0, 0, 1600, 1200}, 5, 6, true},    // 5x6 keeps 4:3 exactly
      {320, 200, 1920, 1200, {160, 0, 1600, 1200}, 5, 6, true},  // wide window: side borders
      {320, 200, 3300, 2500, {50, 50, 3200, 2400}, 10, 12, true},
      {256, 256, 1024, 768, {0, 0, 1024, 768}, 4, 3, true},
      {256, 256, 960, 720, {0, 0, 960, 720}, 4, 3, false},
      {320, 200, 800, 800, {0, 100, 800, 600}, 3, 3, false},  // tall window: top and bottom borders
      {320, 200, 2000, 600, {600, 0, 800, 600}, 3, 3, false},
      {720, 400, 960, 720, {0, 0, 960, 720}, 2, 2, false},  // text mode fills the same area
      {640, 400, 640, 480, {0, 0, 640, 480}, 1, 2, false},
      {320, 200, 100, 50, {16, 0, 67, 50}, 1, 1, false},  // smaller than the mode: linear down
  };
  for (const PlaceCase& c : cases) {
    const Placement p = Place(c.src_w, c.src_h, c.win_w, c.win_h);
    SCOPED_TRACE(testing::Message() << c.src_w << "x" << c.src_h << " in " << c.win_w << "x" << c.win_h);
    EXPECT_EQ(p.dest, c.dest);
    EXPECT_EQ(p.prescale_x, c.px);
    EXPECT_EQ(p.prescale_y, c.py);
    EXPECT_EQ(p.exact, c.exact);
  }
}

TEST(Place, EmptyWindowOrModeGivesNoPicture) {
  EXPECT_EQ(Place(320, 200, 0, 720).dest, Rect{});
  EXPECT_EQ(Place(320, 200, 960, -1).dest, Rect{});
  EXPECT_EQ(Place(0, 200, 960, 720).dest, Rect{});
}

TEST(Place, EveryWindowShapeGetsFourThreeInsideAndCentred) {
  for (int w = 1; w <= 2100; w += 37) {
    for (int h = 1; h <= 1300; h += 29) {
      for (const auto& [sw, sh] : {std::pair{320, 200}, std::pair{256, 256}, std::pair{720, 400}}) {
        const Placement p = Place(sw, sh, w, h);
        SCOPED_TRACE(testing::Message() << sw << "x" << sh << " in " << w << "x" << h);
        ASSERT_GE(p.dest.x, 0);
        ASSERT_GE(p.dest.y, 0);
        ASSERT_LE(p.dest.x + p.dest.w, w);
        ASSERT_LE(p.dest.y + p.dest.h, h);
        // Borders on opposite sides differ by at most one pixel.
        ASSERT_LE(std::abs((w - p.dest.x - p.dest.w) - p.dest.x), 1);
        ASSERT_LE(std::abs((h - p.dest.y - p.dest.h) - p.dest.y), 1);
        // 4:3 within the rounding of one pixel, and touching the window on one axis
        // unless an exact multiple was chosen.
        ASSERT_LE(std::abs(3 * p.dest.w - 4 * p.dest.h), 4);
        if (!p.exact) {
          ASSERT_TRUE(p.dest.w == w || p.dest.h == h);
          ASSERT_GE(p.prescale_x * sw, p.dest.w);
          ASSERT_GE(p.prescale_y * sh, p.dest.h);
          ASSERT_LT((p.prescale_x - 1) * sw, p.dest.w);
          ASSERT_LT((p.prescale_y - 1) * sh, p.dest.h);
        } else {
          ASSERT_EQ(p.dest.w, p.prescale_x * sw);
          ASSERT_EQ(p.dest.h, p.prescale_y * sh);
        }
      }
    }
  }
}

TEST(AxisTaps, ExactMultipleIsPureNearestNeighbour) {
  const auto taps = pc::scale::AxisTaps(200, 6, 1200);
  for (int o = 0; o < 1200; ++o) {
    ASSERT_EQ(taps[static_cast<size_t>(o)],
              (pc::scale::Tap{static_cast<uint16_t>(o / 6), static_cast<uint16_t>(o / 6), 0}))
        << o;
  }
}

TEST(AxisTaps, SeamBlendsAtMostOnePixelAndEachPixelKeepsItsWidth) {
  struct Axis {
    int src, prescale, out;
  };
  for (const Axis a :
       {Axis{200, 4, 720}, Axis{320, 4, 1000}, Axis{256, 3, 600}, Axis{400, 2, 720}, Axis{200, 7, 1333}}) {
    SCOPED_TRACE(testing::Message() << a.src << "*" << a.prescale << "->" << a.out);
    const auto taps = pc::scale::AxisTaps(a.src, a.prescale, a.out);
    std::vector<double> coverage(static_cast<size_t>(a.src), 0.0);
    for (int o = 0; o < a.out; ++o) {
      const auto& t = taps[static_cast<size_t>(o)];
      ASSERT_LT(t.weight_b, 256);
      if (o > 0) {
        ASSERT_GE(t.a, taps[static_cast<size_t>(o - 1)].a);  // monotone
        // A seam never spreads over two neighbouring output pixels (no smear).
        ASSERT_FALSE(t.weight_b != 0 && taps[static_cast<size_t>(o - 1)].weight_b != 0 &&
                     taps[static_cast<size_t>(o - 1)].a == t.a);
      }
      if (t.weight_b != 0) {
        ASSERT_EQ(t.b, t.a + 1);  // only neighbours are ever mixed
      }
      coverage[t.a] += (256 - t.weight_b) / 256.0;
      coverage[t.b] += t.weight_b / 256.0;
    }
    // Every source pixel covers the same width on screen, out/src, to within
    // a fraction of one output pixel: thin lines keep one width.
    const double width = static_cast<double>(a.out) / a.src;
    for (int s = 1; s + 1 < a.src; ++s) {
      ASSERT_NEAR(coverage[static_cast<size_t>(s)], width, 0.26) << "source pixel " << s;
    }
  }
}

TEST(Render, ExactMultipleIsBlockOfSourcePixelsAndBordersAreBlack) {
  Frame f = MakeFrame(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>((x * 7 + y * 3) & 3);
    }
  }
  const int w = 1920, h = 1200;  // 5x6 picture at x = 160
  std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
  ASSERT_TRUE(pc::scale::Render(f, w, h, out));
  const auto pal = pc::scale::PaletteArgb(f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t got = out[static_cast<size_t>(y) * w + x];
      const uint32_t want = (x < 160 || x >= 1760) ? 0xFF000000u : pal[f.At((x - 160) / 5, y / 6)];
      ASSERT_EQ(got, want) << "at " << x << "," << y;
    }
  }
}

TEST(Render, PaletteGoesThroughDacExpansion) {
  Frame f = MakeFrame(2, 1);
  f.palette[5] = {63, 32, 1};
  f.pixels = {5, 5};
  const auto pal = pc::scale::PaletteArgb(f);
  EXPECT_EQ(pal[5], 0xFFFF8204u);  // 63 -> 255, 32 -> 130, 1 -> 4
  EXPECT_EQ(pal[5], Argb(63, 32, 1));
}

// A screenshot at two window shapes: the 4:3 picture is centred with black
// borders, and away from the seams every window pixel is the colour of the
// source pixel under its centre.
TEST(Render, TwoWindowSizesShowSharpCentredPicture) {
  Frame f = MakeFrame(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(1 + ((x + y) % 3));
    }
  }
  const auto pal = pc::scale::PaletteArgb(f);
  struct Size {
    int w, h;
    Rect pic;
  };
  for (const Size s : {Size{1280, 720, {160, 0, 960, 720}}, Size{800, 900, {0, 150, 800, 600}}}) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const Placement place = Place(320, 200, s.w, s.h);
    ASSERT_EQ(place.dest, s.pic);
    std::vector<uint32_t> out(static_cast<size_t>(s.w) * s.h, 0);
    ASSERT_TRUE(pc::scale::Render(f, s.w, s.h, out));
    int sharp = 0, blended = 0;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        const uint32_t got = out[static_cast<size_t>(y) * s.w + x];
        const bool inside = x >= s.pic.x && x < s.pic.x + s.pic.w && y >= s.pic.y && y < s.pic.y + s.pic.h;
        if (!inside) {
          ASSERT_EQ(got, 0xFF000000u) << "border at " << x << "," << y;
          continue;
        }
        // Where the pixel centre lies more than half a prescaled pixel from a
        // source seam on both axes, the colour is that source pixel's alone.
        const double sx = (x - s.pic.x + 0.5) * 320.0 / s.pic.w, sy = (y - s.pic.y + 0.5) * 200.0 / s.pic.h;
        const double mx = 0.5 / place.prescale_x, my = 0.5 / place.prescale_y;
        const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
        if (fx > mx && fx < 1 - mx && fy > my && fy < 1 - my) {
          ASSERT_EQ(got, pal[f.At(static_cast<int>(sx), static_cast<int>(sy))]) << "at " << x << "," << y;
          ++sharp;
        } else if (got != pal[f.At(static_cast<int>(sx), static_cast<int>(sy))]) {
          ++blended;
        }
      }
    }
    // Blends occupy only the seam rows and columns: at most one output pixel
    // per seam on each axis.
    const int seam_pixels = 319 * s.pic.h + 199 * s.pic.w;
    EXPECT_LE(blended, seam_pixels);
    EXPECT_GT(sharp, s.pic.w * s.pic.h / 3);
  }
}

TEST(Render, OnePixelLineHasOneWidthWherever) {
  // 320 -> 1000 columns: 3.125 window pixels per source pixel.
  const int w = 1000, h = 750;
  for (int lx : {0, 1, 100, 101, 102, 103, 200, 319}) {
    Frame f = MakeFrame(320, 200);
    for (int y = 0; y < 200; ++y) {
      f.pixels[static_cast<size_t>(y) * 320 + lx] = 1;
    }
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    ASSERT_TRUE(pc::scale::Render(f, w, h, out));
    const uint32_t* row = out.data() + static_cast<size_t>(h / 2) * w;
    double intensity = 0;
    int lit = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = row[x] & 0xFF;
      intensity += v / 255.0;
      lit += v != 0;
    }
    EXPECT_NEAR(intensity, 3.125, 0.3) << "line at " << lx;
    EXPECT_LE(lit, 5) << "line at " << lx << " smeared";
  }
}

TEST(Render, RefusesTooSmallBufferAndDrawsNothing) {
  Frame f = MakeFrame(320, 200);
  std::vector<uint32_t> out(100, 7);
  EXPECT_FALSE(pc::scale::Render(f, 20, 10, out));
  EXPECT_EQ(out[0], 7u);
  EXPECT_TRUE(pc::scale::Render(f, 10, 10, out));
  EXPECT_FALSE(pc::scale::Render(f, 10, 10, out, 11));  // stride 11 needs 109 words
}

TEST(Lerp, BlendsEachChannelAndKeepsEnds) {
  EXPECT_EQ(pc::scale::Lerp(0xFF000000u, 0xFFFFFFFFu, 0), 0xFF000000u);
  EXPECT_EQ(pc::scale::Lerp(0xFF000000u, 0xFFFFFFFFu, 128), 0xFF808080u);
  EXPECT_EQ(pc::scale::Lerp(0xFF102030u, 0xFF302010u, 64), 0xFF182028u);
}

}  // namespace

namespace {

TEST(RenderArea, RedrawingChangedAreasMatchesWholeRender) {
  // What the window does for a changed tile: draw only that area of the
  // window; the result must equal drawing the whole new frame.
  const int w = 1000, h = 700;
  pc::Frame a;
  a.width = 320;
  a.height = 200;
  a.pixels.assign(320 * 200, 0);
  for (int i = 0; i < 256; ++i) {
    a.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>(i >> 2), 7};
  }
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    a.pixels[i] = static_cast<uint8_t>(i * 37 % 251);
  }
  pc::Frame b = a;
  b.pixels[static_cast<size_t>(77) * 320 + 13] = 200;
  b.pixels[static_cast<size_t>(199) * 320 + 319] = 201;
  std::vector<uint32_t> whole(static_cast<size_t>(w) * h), patched(static_cast<size_t>(w) * h);
  ASSERT_TRUE(pc::scale::Render(b, w, h, whole));
  ASSERT_TRUE(pc::scale::Render(a, w, h, patched));
  const auto p = pc::scale::Place(320, 200, w, h);
  const auto tx = pc::scale::AxisTaps(320, p.prescale_x, p.dest.w);
  const auto ty = pc::scale::AxisTaps(200, p.prescale_y, p.dest.h);
  // Generous areas around both changes, clipped to the picture.
  for (const Rect area : {Rect{p.dest.x + 30, p.dest.y + 260, 40, 30},
                          Rect{p.dest.x + p.dest.w - 10, p.dest.y + p.dest.h - 10, 10, 10}}) {
    pc::scale::RenderArea(pc::scale::Source(b, false), p, tx, ty, area, patched, w);
  }
  EXPECT_EQ(patched, whole);
}

}  // namespace

namespace {

// A frame as the VGA gives mode 13h with its border: 8 pixels on the left, 4
// rows above and 3 below (328x207 bordered), each line's overscan index
// given, and palettes that take effect from given rows down.
Frame BorderedFrame() {
  Frame f = MakeFrame(320, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>(1 + (x / 40 + y / 25) % 3);
    }
  }
  f.border.left = 8;
  f.border.top = 4;
  f.border.bottom = 3;
  f.border.index.assign(207, 4);
  for (int line = 100; line < 110; ++line) {
    f.border.index[static_cast<size_t>(line)] = 5;  // a band of another overscan colour
  }
  f.palette[4] = {10, 20, 30};
  f.palette[5] = {50, 0, 50};
  pc::Palette lower = f.palette;
  lower[1] = {0, 63, 0};   // from row 150 down, index 1 is green
  lower[4] = {63, 63, 0};  // and the overscan entry yellow
  f.palette_changes.push_back(pc::PaletteChange{150, lower});
  return f;
}

// What the monitor shows at a point of the bordered picture (column ox, line
// oy of 328x207), worked out from the frame as given.
uint32_t Shows(const Frame& f, int ox, int oy) {
  const int row = std::clamp(oy - 4, 0, 199);
  const pc::Palette& pal = row >= 150 ? f.palette_changes[0].palette : f.palette;
  const bool active = ox >= 8 && oy >= 4 && oy < 204;
  const uint8_t index = active ? f.At(ox - 8, oy - 4) : f.border.index[static_cast<size_t>(oy)];
  const pc::Rgb6 c = pal[index];
  return Argb(c.r, c.g, c.b);
}

TEST(PlaceBordered, TheBorderedPictureFillsTheFourThreeShape) {
  const Frame f = BorderedFrame();
  struct Case {
    int win_w, win_h;
    bool bordered;
    Rect outer;
    int outer_w, outer_h;
  } cases[] = {
      {960, 720, true, {0, 0, 960, 720}, 328, 207},
      {1920, 1080, true, {240, 0, 1440, 1080}, 328, 207},
      {960, 720, false, {0, 0, 960, 720}, 320, 200},
      {1600, 1200, false, {0, 0, 1600, 1200}, 320, 200},  // 5x6, exact
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.win_w << "x" << c.win_h << (c.bordered ? " bordered" : ""));
    const pc::scale::BorderedPlacement b = pc::scale::PlaceBordered(320, 200, f.border, c.bordered, c.win_w, c.win_h);
    EXPECT_EQ(b.outer.dest, c.outer);
    EXPECT_EQ(b.outer_w, c.outer_w);
    EXPECT_EQ(b.outer_h, c.outer_h);
    EXPECT_EQ(b.left, c.bordered ? 8 : 0);
    EXPECT_EQ(b.top, c.bordered ? 4 : 0);
    // The picture's share: 320 of 328 columns from the 8th, 200 of 207 rows from the 4th.
    const double sx = static_cast<double>(c.outer.w) / c.outer_w, sy = static_cast<double>(c.outer.h) / c.outer_h;
    EXPECT_NEAR(b.picture.x, c.outer.x + b.left * sx, 1.0);
    EXPECT_NEAR(b.picture.w, 320 * sx, 2.0);  // both ends rounded out
    EXPECT_NEAR(b.picture.y, c.outer.y + b.top * sy, 1.0);
    EXPECT_NEAR(b.picture.h, 200 * sy, 2.0);
  }
  // A frame with no border, or one whose lines do not add up, has none.
  Frame bare = f;
  bare.border.index.resize(10);
  EXPECT_EQ(pc::scale::PlaceBordered(320, 200, bare.border, true, 960, 720).outer_w, 320);
}

// Away from the seams every window pixel is the colour the bordered picture
// has under its centre: the border in each line's overscan colour, rows
// through the palette in force on them (more than 256 colours in one frame),
// the border's lines through the palette of the nearest row.
TEST(Render, BorderAndPalettesPartWayDownShowAsTheMonitorWould) {
  const Frame f = BorderedFrame();
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1312, 828}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    ASSERT_TRUE(pc::scale::Render(f, w, h, out, 0, true));
    const Placement place = Place(328, 207, w, h);
    int checked = 0;
    for (int y = place.dest.y; y < place.dest.y + place.dest.h; ++y) {
      for (int x = place.dest.x; x < place.dest.x + place.dest.w; ++x) {
        const double sx = (x - place.dest.x + 0.5) * 328.0 / place.dest.w;
        const double sy = (y - place.dest.y + 0.5) * 207.0 / place.dest.h;
        const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
        const double mx = 0.5 / place.prescale_x, my = 0.5 / place.prescale_y;
        if (fx <= mx || fx >= 1 - mx || fy <= my || fy >= 1 - my) {
          continue;  // a seam: blended
        }
        ASSERT_EQ(out[static_cast<size_t>(y) * w + x], Shows(f, static_cast<int>(sx), static_cast<int>(sy)))
            << "window " << x << "," << y << " = bordered picture " << static_cast<int>(sx) << ","
            << static_cast<int>(sy);
        ++checked;
      }
    }
    EXPECT_GT(checked, place.dest.w * place.dest.h / 3);
  }
  // Without the border the picture alone fills the shape, its palettes the same.
  std::vector<uint32_t> bare(960 * 720);
  ASSERT_TRUE(pc::scale::Render(f, 960, 720, bare, 0, false));
  EXPECT_EQ(bare[static_cast<size_t>(2) * 960 + 2], Shows(f, 8, 4));          // the picture's first pixel
  EXPECT_EQ(bare[static_cast<size_t>(717) * 960 + 2], Shows(f, 8, 4 + 199));  // its last row, lower palette
}

}  // namespace

namespace {

// Each window pixel worked out alone from the filter's definition: on each
// of its two source rows, the blend of its two source columns by the
// column's weight, then the blend of those two by the row's weight; every
// colour through its row's palette, the border lines in their overscan
// colour. Checked at every pixel of areas of every shape and place (a few
// pixels, runs of eight and the odd pixels after them, seams, the border),
// upscaled and downscaled, against what RenderArea leaves in a window that
// held other pixels before.
TEST(RenderArea, EveryPixelIsItsTwoByTwoBlendWhateverTheArea) {
  const Frame f = [] {
    Frame g = BorderedFrame();
    for (size_t i = 0; i < g.pixels.size(); ++i) {
      g.pixels[i] = static_cast<uint8_t>(i % 11 == 0 ? 200 : (i * 7 + i / 320 * 13) % 6);  // changes at every pixel
    }
    // Two more palettes further down, each a few entries off the one above.
    pc::Palette p2 = g.palette_changes[0].palette;
    p2[2] = {5, 6, 7};
    pc::Palette p3 = p2;
    p3[1] = g.palette[1];
    p3[200] = {1, 1, 1};
    g.palette_changes.push_back(pc::PaletteChange{170, p2});
    g.palette_changes.push_back(pc::PaletteChange{171, p3});
    return g;
  }();
  // The colour of an index on a line of the bordered picture: through the
  // last palette set at or above its row (the border's lines take the
  // nearest row's).
  auto color = [&](uint8_t index, int line) {
    const int row = std::clamp(line - f.border.top, 0, 199);
    const pc::Palette* pal = &f.palette;
    for (const pc::PaletteChange& c : f.palette_changes) {
      if (c.row <= row) pal = &c.palette;
    }
    const pc::Rgb6 v = (*pal)[index];
    return Argb(v.r, v.g, v.b);
  };
  const pc::scale::Source source(f, true);
  auto index = [&](int x, int y) {
    uint8_t scratch[328];
    return source.Indices(y, x, x, scratch)[0];
  };
  struct Case {
    int win_w, win_h;
  };
  for (const Case c : {Case{960, 720}, Case{1000, 700}, Case{656, 414}, Case{300, 200}}) {
    SCOPED_TRACE(testing::Message() << c.win_w << "x" << c.win_h);
    const Placement p = Place(source.Width(), source.Height(), c.win_w, c.win_h);
    const auto tx = pc::scale::AxisTaps(source.Width(), p.prescale_x, p.dest.w);
    const auto ty = pc::scale::AxisTaps(source.Height(), p.prescale_y, p.dest.h);
    auto expected = [&](int x, int y) {
      const pc::scale::Tap& h = tx[static_cast<size_t>(x - p.dest.x)];
      const pc::scale::Tap& v = ty[static_cast<size_t>(y - p.dest.y)];
      auto across = [&](int sy) {
        return pc::scale::Lerp(color(index(h.a, sy), sy), color(index(h.b, sy), sy), h.weight_b);
      };
      return pc::scale::Lerp(across(v.a), across(v.b), v.weight_b);
    };
    const Rect d = p.dest;
    for (const Rect area : {d, Rect{d.x, d.y, 1, 1}, Rect{d.x + 5, d.y + 7, 7, 3}, Rect{d.x + 3, d.y + 11, 9, 5},
                            Rect{d.x + 17, d.y + 40, 23, 2}, Rect{d.x + d.w - 13, d.y + d.h - 6, 13, 6},
                            Rect{d.x + d.w / 3, d.y + d.h / 2 - 3, d.w / 2 + 1, 40}}) {
      SCOPED_TRACE(testing::Message() << "area " << area.x << "," << area.y << " " << area.w << "x" << area.h);
      std::vector<uint32_t> out(static_cast<size_t>(c.win_w) * c.win_h, 0x12345678u);
      pc::scale::RenderArea(source, p, tx, ty, area, out, c.win_w);
      int wrong = 0;
      for (int y = 0; y < c.win_h; ++y) {
        for (int x = 0; x < c.win_w; ++x) {
          const bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
          const uint32_t want = inside ? expected(x, y) : 0x12345678u;
          if (out[static_cast<size_t>(y) * c.win_w + x] != want && ++wrong <= 3) {
            ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << out[static_cast<size_t>(y) * c.win_w + x]
                          << " instead of " << want;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
}

}  // namespace
