// gfx13::FillTriangle: the stepper rules to the pixel. Each test fills a
// draw target with a sentinel, draws, and reads back every byte that changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace {

constexpr uint8_t kSentinel = 0xEE;  // no test colour reaches it
constexpr int kRowBytes = 320;
constexpr uint32_t kBlock = 0xFFF0;                 // the run time's largest block
constexpr int kRowsInSegment = kBlock / kRowBytes;  // 204 rows: the filler's spare rows fit

struct Tri {
  int16_t x1, y1, c1, x2, y2, c2, x3, y3, c3;
};

class FillTriangle : public ::testing::Test {
 protected:
  void SetUp() override {
    gfx13::ResetGfx13();
    target_ = pc::Alloc(kBlock);
    gfx13::ScreenPtr = target_;
    gfx13::ScreenSeg = target_.seg;
    Clear();
  }
  void TearDown() override { gfx13::ResetGfx13(); }

  void Clear() { pc::Fill(target_, kSentinel, kBlock); }
  void Draw(const Tri& t) { gfx13::FillTriangle(t.x1, t.y1, t.c1, t.x2, t.y2, t.c2, t.x3, t.y3, t.c3); }
  uint8_t At(int x, int y) const { return pc::Peek(target_.seg, static_cast<uint16_t>(y * kRowBytes + x)); }

  // Every written byte, row by row, as "row y: first..last = colours".
  std::string Written() const {
    std::ostringstream out;
    for (int y = 0; y < kRowsInSegment; ++y) {
      int first = -1, last = -1;
      std::vector<int> colors;
      for (int x = 0; x < kRowBytes; ++x) {
        const uint8_t v = At(x, y);
        if (v == kSentinel) {
          continue;
        }
        if (first < 0) {
          first = x;
        } else if (x != last + 1) {
          out << "row " << y << ": gap before " << x << "\n";
        }
        last = x;
        colors.push_back(v);
      }
      if (first >= 0) {
        out << "row " << y << ": " << first << ".." << last << " =";
        for (int c : colors) {
          out << " " << c;
        }
        out << "\n";
      }
    }
    return out.str();
  }

  std::vector<uint8_t> Raster() const {
    std::vector<uint8_t> r(static_cast<size_t>(kRowsInSegment) * kRowBytes);
    for (size_t i = 0; i < r.size(); ++i) {
      r[i] = pc::Peek(target_.seg, static_cast<uint16_t>(i));
    }
    return r;
  }

  pc::Machine machine_{pc::MachineConfig::VgaColor()};
  pc::MachineScope scope_{machine_};
  pc::FarPtr target_{};
};

// A triangle and every pixel it must fill, as Written() lists them.
struct ExactFill {
  const char* name;
  Tri tri;
  const char* pixels;
};

TEST_F(FillTriangle, DegenerateAndThinTrianglesFillExactlyThesePixels) {
  const ExactFill cases[] = {
      {"all corners equal", {5, 5, 10, 5, 5, 10, 5, 5, 10}, "row 5: 5..5 = 10\nrow 6: 6..6 = 11\n"},
      {"horizontal", {2, 5, 10, 8, 5, 16, 5, 5, 13}, "row 5: 2..2 = 10\nrow 6: 5..8 = 13 14 15 16\n"},
      {"vertical",
       {10, 0, 5, 10, 3, 5, 10, 6, 5},
       "row 0: 10..10 = 5\nrow 1: 10..10 = 5\nrow 2: 10..10 = 5\nrow 3: 10..10 = 5\n"
       "row 4: 10..11 = 5 5\nrow 5: 10..11 = 5 5\nrow 6: 10..11 = 5 5\nrow 7: 11..11 = 6\n"},
      {"general",
       {3, 1, 1, 9, 4, 9, 1, 8, 20},
       "row 1: 3..3 = 1\nrow 2: 3..4 = 3 3\nrow 3: 3..6 = 5 5 5 5\nrow 4: 2..8 = 8 8 8 8 7 7 7\n"
       "row 5: 2..9 = 10 10 10 10 9 9 9 9\nrow 6: 2..8 = 13 13 13 12 12 11 11\n"
       "row 7: 1..6 = 15 15 14 14 13 13\nrow 8: 1..4 = 18 18 17 16\nrow 9: 0..2 = 20 19 18\n"},
      {"general, corners permuted",
       {1, 8, 20, 3, 1, 1, 9, 4, 9},
       "row 1: 3..3 = 1\nrow 2: 3..4 = 3 3\nrow 3: 3..6 = 5 5 5 5\nrow 4: 2..8 = 8 8 8 8 7 7 7\n"
       "row 5: 2..9 = 10 10 10 10 9 9 9 9\nrow 6: 2..8 = 13 13 13 12 12 11 11\n"
       "row 7: 1..6 = 15 15 14 14 13 13\nrow 8: 1..4 = 18 18 17 16\nrow 9: 0..2 = 20 19 18\n"},
      {"flat bottom, one column beyond each bottom corner",
       {5, 2, 1, 2, 6, 7, 8, 6, 4},
       "row 2: 5..5 = 1\nrow 3: 5..5 = 1\nrow 4: 4..6 = 3 3 2\nrow 5: 3..7 = 5 5 4 4 3\n"
       "row 6: 2..8 = 6 6 6 5 5 4 4\nrow 7: 1..9 = 7 7 7 6 6 6 5 5 5\n"},
      {"colours past 255 write their low byte; the span wraps within 8 bits",
       {2, 5, 254, 8, 5, 260, 5, 5, 257},
       "row 5: 2..2 = 254\nrow 6: 5..8 = 1 2 3 4\n"},
      // 8001h and 8002h are negative as signed words; colours compare unsigned, so the
      // long edge steps down from 8002h to 7FFEh and the span up from 7FFEh to 8001h.
      {"colours across 8000h compare as unsigned words",
       {2, 5, static_cast<int16_t>(0x8002), 8, 5, static_cast<int16_t>(0x8001), 5, 5, 0x7FFE},
       "row 5: 2..2 = 2\nrow 6: 5..8 = 254 255 0 1\n"},
  };
  for (const ExactFill& k : cases) {
    Clear();
    Draw(k.tri);
    EXPECT_EQ(Written(), k.pixels) << k.name;
  }
}

// Only the start of the pattern is fixed for the tied tops: the single top
// pixel sits at whichever tied corner was given first.
TEST_F(FillTriangle, TiedTopCornerKeepsArgumentOrder) {
  struct Tied {
    Tri tri;
    const char* first_rows;
  } cases[] = {
      {{2, 2, 1, 8, 2, 7, 5, 6, 4}, "row 2: 2..2 = 1\nrow 3: 2..8 = 1 2 3 4 5 6 7\n"},
      {{8, 2, 7, 2, 2, 1, 5, 6, 4}, "row 2: 8..8 = 7\nrow 3: 2..8 = 1 2 3 4 5 6 7\n"},
  };
  for (const Tied& k : cases) {
    Clear();
    Draw(k.tri);
    const std::string all = Written();
    EXPECT_EQ(all.substr(0, std::string(k.first_rows).size()), k.first_rows) << all;
    EXPECT_NE(all.find("row 7: "), std::string::npos) << "covers rows 2..7: " << all;
    EXPECT_EQ(all.find("row 8: "), std::string::npos) << all;
  }
}

// The cube's first frame: triangles 11 and 12 over a cleared buffer.
TEST_F(FillTriangle, CubeFirstFrameBottomRowShowsOvershoot) {
  pc::Fill(target_, 0, kBlock);
  gfx13::FillTriangle(240, 167, 7, 80, 167, 7, 80, 33, 7);
  gfx13::FillTriangle(240, 167, 7, 80, 33, 7, 240, 33, 7);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < kRowBytes; ++x) {
      uint8_t want = 0;
      if (y == 33) {
        want = x == 80 ? 7 : 0;
      } else if (y >= 34 && y <= 167) {
        want = x >= 80 && x <= 240 ? 7 : 0;
      } else if (y == 168) {
        want = (x >= 81 && x <= 160) || x == 240 ? 8 : (x >= 161 && x <= 239 ? 7 : 0);
      }
      ASSERT_EQ(At(x, y), want) << "x " << x << " y " << y;
    }
  }
}

Tri RandomTri(std::mt19937& rng, bool distinct_y) {
  std::uniform_int_distribution<int> xs(1, 318), ys(0, 198), cs(0, 230);
  Tri t{};
  do {
    t = {static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
         static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
         static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng))};
  } while (distinct_y && (t.y1 == t.y2 || t.y2 == t.y3 || t.y1 == t.y3));
  return t;
}

TEST_F(FillTriangle, CornerOrderDoesNotMatterWhenYsDiffer) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 150; ++i) {
    const Tri t = RandomTri(rng, true);
    const std::array<std::array<int16_t, 3>, 3> corners = {
        {{t.x1, t.y1, t.c1}, {t.x2, t.y2, t.c2}, {t.x3, t.y3, t.c3}}};
    std::array<int, 3> order = {0, 1, 2};
    Clear();
    Draw(t);
    const std::vector<uint8_t> reference = Raster();
    while (std::next_permutation(order.begin(), order.end())) {
      const auto& a = corners[order[0]];
      const auto& b = corners[order[1]];
      const auto& c = corners[order[2]];
      Clear();
      Draw({a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]});
      ASSERT_TRUE(Raster() == reference) << "triangle " << i << " order " << order[0] << order[1] << order[2] << ": ("
                                         << t.x1 << "," << t.y1 << ") (" << t.x2 << "," << t.y2 << ") (" << t.x3 << ","
                                         << t.y3 << ")";
    }
  }
}

// The preconditions the cube relies on instead of clipping: rows min y ..
// max y + 1, columns min x - 1 .. max x + 1, and every one of those rows drawn.
TEST_F(FillTriangle, WritesOnlyInsideTheSpareBox) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const Tri t = RandomTri(rng, i % 2 == 0);
    Clear();
    Draw(t);
    const int min_y = std::min({t.y1, t.y2, t.y3}), max_y = std::max({t.y1, t.y2, t.y3});
    const int min_x = std::min({t.x1, t.x2, t.x3}), max_x = std::max({t.x1, t.x2, t.x3});
    const std::vector<uint8_t> r = Raster();
    std::vector<bool> row_drawn(kRowsInSegment, false);
    for (size_t off = 0; off < r.size(); ++off) {
      if (r[off] == kSentinel) {
        continue;
      }
      const int y = static_cast<int>(off) / kRowBytes, x = static_cast<int>(off) % kRowBytes;
      row_drawn[y] = true;
      ASSERT_TRUE(y >= min_y && y <= max_y + 1 && x >= min_x - 1 && x <= max_x + 1)
          << "triangle " << i << " wrote (" << x << "," << y << ") outside " << min_x - 1 << ".." << max_x + 1 << " x "
          << min_y << ".." << max_y + 1;
    }
    for (int y = min_y; y <= max_y + 1; ++y) {
      ASSERT_TRUE(row_drawn[y]) << "triangle " << i << " skipped row " << y;
    }
  }
}

// The span rule on its own: N bytes from the left colour's low byte, a
// stepper with D = |right - left| + 1 and H = N, wrapping within 8 bits.
std::vector<uint8_t> SpanByTheRule(uint16_t n, uint16_t left_c, uint16_t right_c) {
  const int16_t d = static_cast<int16_t>((right_c >= left_c ? right_c - left_c : left_c - right_c) + 1);
  const int16_t h = static_cast<int16_t>(n);
  int16_t acc = h;
  uint8_t color = static_cast<uint8_t>(left_c);
  std::vector<uint8_t> out;
  for (uint16_t i = 0; i < n; ++i) {
    out.push_back(color);
    acc = static_cast<int16_t>(acc - d);
    if (acc <= 0) {
      do {
        color = static_cast<uint8_t>(color + (right_c >= left_c ? 1 : -1));
        acc = static_cast<int16_t>(acc + h);
      } while (acc < 0);
    }
  }
  return out;
}

// A flat triangle (x1, y, c1), (x2, y, c2), (x3, y, c3) with three different
// x and c1 apart from c2 and c3 draws its top pixel, then one span from
// (x3, c3) to (x2, c2): long spans, where colour runs are hundreds of bytes.
TEST_F(FillTriangle, LongSpansFollowTheSpanStepperByteForByte) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> xs(1, 318);
  for (int i = 0; i < 400; ++i) {
    // Colour distances stay below 32767: beyond that the edges' 16-bit
    // accumulators wrap and the edge no longer ends on its far corner's colour.
    const int range = i % 4 == 0 ? 30000 : (i % 4 == 1 ? 600 : 40);
    std::uniform_int_distribution<int> cs(0, range);
    const int16_t y = static_cast<int16_t>(i % 150);
    Tri t{};
    do {
      t = {static_cast<int16_t>(xs(rng)), y, static_cast<int16_t>(cs(rng)),
           static_cast<int16_t>(xs(rng)), y, static_cast<int16_t>(cs(rng)),
           static_cast<int16_t>(xs(rng)), y, static_cast<int16_t>(cs(rng))};
    } while (t.x1 == t.x2 || t.x2 == t.x3 || t.x1 == t.x3 || t.c1 == t.c2 || t.c1 == t.c3);
    Clear();
    Draw(t);
    const int left = std::min(t.x2, t.x3), right = std::max(t.x2, t.x3);
    const uint16_t left_c = static_cast<uint16_t>(t.x3 < t.x2 ? t.c3 : t.c2);
    const uint16_t right_c = static_cast<uint16_t>(t.x3 < t.x2 ? t.c2 : t.c3);
    // Span colours run through all 256 values, the sentinel's too: compare
    // whole rasters rather than the changed bytes.
    std::vector<uint8_t> want(static_cast<size_t>(kRowsInSegment) * kRowBytes, kSentinel);
    want[static_cast<size_t>(y * kRowBytes + t.x1)] = static_cast<uint8_t>(t.c1);
    const std::vector<uint8_t> span = SpanByTheRule(static_cast<uint16_t>(right - left + 1), left_c, right_c);
    std::copy(span.begin(), span.end(), want.begin() + (y + 1) * kRowBytes + left);
    ASSERT_TRUE(Raster() == want) << "triangle " << i << "\n" << Written();
  }
}

// Every span width across the screen against every colour distance up to
// 400 either way, and the distances either side of where the filler stops
// writing spans in closed form and steps them byte by byte (N * D = 2^22):
// each span is the rule's, and nothing beside it is written.
TEST_F(FillTriangle, EverySpanWidthAndColorDistanceFollowsTheSpanStepper) {
  struct Ramp {
    int n, left_c, right_c;
  };
  std::vector<Ramp> ramps;
  for (int n = 2; n <= 317; ++n) {
    for (int dist = 0; dist <= 400; ++dist) {
      ramps.push_back({n, 500, 500 + dist});
      ramps.push_back({n, 500 + dist, 500});
    }
  }
  for (int n : {13, 128, 200, 317}) {
    const int at_limit = ((1 << 22) - 1) / n;  // the largest D in closed form
    for (int d = at_limit - 1; d <= std::min(at_limit + 1, 32767); ++d) {
      ramps.push_back({n, 0, d - 1});
      ramps.push_back({n, d - 1, 0});
    }
  }
  const int16_t y = 60;
  for (const Ramp& r : ramps) {
    pc::Fill({.off = static_cast<uint16_t>(y * kRowBytes), .seg = target_.seg}, kSentinel, 2 * kRowBytes);
    const int16_t c1 = static_cast<int16_t>(std::max(r.left_c, r.right_c) + 1);
    // The flat triangle's top pixel at x = 319 in row y, its span from x = 1
    // (the third corner) to x = n in row y + 1.
    Draw({319, y, c1, static_cast<int16_t>(r.n), y, static_cast<int16_t>(r.right_c), 1, y,
          static_cast<int16_t>(r.left_c)});
    std::vector<uint8_t> want(kRowBytes, kSentinel);
    const std::vector<uint8_t> span =
        SpanByTheRule(static_cast<uint16_t>(r.n), static_cast<uint16_t>(r.left_c), static_cast<uint16_t>(r.right_c));
    std::copy(span.begin(), span.end(), want.begin() + 1);
    std::vector<uint8_t> got(kRowBytes);
    for (int x = 0; x < kRowBytes; ++x) {
      got[static_cast<size_t>(x)] = At(x, y + 1);
    }
    ASSERT_EQ(got, want) << "span of " << r.n << " bytes from colour " << r.left_c << " to " << r.right_c;
    ASSERT_EQ(At(319, y), static_cast<uint8_t>(c1));
  }
}

// The filling rule written out plainly, byte by byte, into a 64 KiB image of
// the target's segment: every 16-bit value wraps, offsets wrap within the
// segment. An independent reading of the rule for whole triangles.
class RuleFiller {
 public:
  explicit RuleFiller(std::vector<uint8_t>& segment) : mem_(segment) {}

  void Fill(Tri t) {
    struct C {
      uint16_t x, y, c;
    };
    C k[3] = {{U(t.x1), U(t.y1), U(t.c1)}, {U(t.x2), U(t.y2), U(t.c2)}, {U(t.x3), U(t.y3), U(t.c3)}};
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& [i, j] : {std::pair{1, 2}, std::pair{0, 1}, std::pair{0, 2}}) {
        if (k[i].y > k[j].y) std::swap(k[i], k[j]);
      }
    }
    const uint16_t start = U(k[0].y * 320 + k[0].x);
    S lx{start}, lc{k[0].c}, sx{start}, sc{k[0].c};
    lx.Aim(k[0].x, k[2].x, U(k[2].y - k[0].y + 1));
    lc.Aim(k[0].c, k[2].c, U(k[2].y - k[0].y + 1));
    sx.Aim(k[0].x, k[1].x, U(k[1].y - k[0].y + 1));
    sc.Aim(k[0].c, k[1].c, U(k[1].y - k[0].y + 1));
    auto rows = [&](uint16_t count) {
      for (uint16_t r = 0; r < count; ++r) {
        Span(lx.value, lc.value, sx.value, sc.value);
        lx.Advance();
        lc.Advance();
        sx.Advance();
        sc.Advance();
        lx.value = U(lx.value + 320);
        sx.value = U(sx.value + 320);
      }
    };
    rows(U(k[1].y - k[0].y + 1));
    sx.Aim(k[1].x, k[2].x, U(k[2].y - k[1].y + 1));
    sc.value = k[1].c;
    sc.Aim(k[1].c, k[2].c, U(k[2].y - k[1].y + 1));
    rows(U(k[2].y - k[1].y + 1));
  }

 private:
  static uint16_t U(int v) { return static_cast<uint16_t>(v); }
  static int16_t W(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
  struct S {
    uint16_t value;
    int16_t step = 0, d = 0, h = 0, acc = 0;
    void Aim(uint16_t from, uint16_t to, uint16_t count) {
      step = to >= from ? 1 : -1;
      d = W((to >= from ? to - from : from - to) + 1);
      h = W(count);
      acc = h;
    }
    void Advance() {
      acc = W(acc - d);
      if (acc <= 0) {
        do {
          value = U(value + step);
          acc = W(acc + h);
        } while (acc < 0);
      }
    }
  };
  void Span(uint16_t long_off, uint16_t long_c, uint16_t short_off, uint16_t short_c) {
    const bool long_left = long_off <= short_off;
    const uint16_t left = long_left ? long_off : short_off, right = long_left ? short_off : long_off;
    const uint16_t left_c = long_left ? long_c : short_c, right_c = long_left ? short_c : long_c;
    const uint16_t n = U(right - left + 1);
    S color{left_c};
    color.Aim(left_c, right_c, n);
    for (uint16_t i = 0; i < n; ++i) {
      mem_[U(left + i)] = static_cast<uint8_t>(color.value);
      color.Advance();
    }
  }
  std::vector<uint8_t>& mem_;
};

// Whole triangles against the plain rule, in the shapes the steppers treat
// apart: steep and shallow edges, colour ramps shallower and steeper than
// their rows, colour distances whose D no longer fits a signed word, and rows
// that run over the end of the segment and wrap to its start (which the
// filler cannot write straight into host memory).
TEST_F(FillTriangle, WholeTrianglesFollowThePlainRule) {
  struct Shape {
    const char* name;
    int x_lo, x_hi, y_lo, y_hi, c_lo, c_hi;
  } shapes[] = {
      {"cube-like: shades 1..29 over wide rows", 1, 318, 0, 198, 1, 29},
      {"narrow and steep", 100, 110, 0, 198, 0, 255},
      {"wide and flat", 1, 318, 90, 96, 0, 40},
      {"colour steeper than the rows", 140, 180, 20, 40, 0, 5000},
      {"colour distances past 7FFFh", 1, 318, 0, 198, 0, 65535},
      {"rows across the end of the segment", 1, 318, 200, 207, 0, 60},
  };
  std::mt19937 rng(99);
  const pc::FarPtr seg{.off = 0, .seg = 0x3000};  // a whole 64 KiB segment of its own
  gfx13::ScreenSeg = seg.seg;
  for (const Shape& sh : shapes) {
    std::uniform_int_distribution<int> xs(sh.x_lo, sh.x_hi), ys(sh.y_lo, sh.y_hi), cs(sh.c_lo, sh.c_hi);
    for (int i = 0; i < 60; ++i) {
      const Tri t{static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
                  static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
                  static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng))};
      std::vector<uint8_t> want(0x10000, kSentinel);
      RuleFiller(want).Fill(t);
      pc::Fill(seg, kSentinel, 0x10000);
      Draw(t);
      std::vector<uint8_t> got(0x10000);
      for (uint32_t off = 0; off < got.size(); ++off) {
        got[off] = pc::Peek(seg.seg, static_cast<uint16_t>(off));
      }
      ASSERT_TRUE(testing_support::SameBytes(got, want, 320))
          << sh.name << ", triangle " << i << ": (" << t.x1 << "," << t.y1 << "," << t.c1 << ") (" << t.x2 << ","
          << t.y2 << "," << t.c2 << ") (" << t.x3 << "," << t.y3 << "," << t.c3 << ")";
    }
  }
}

// With chain-4 off the graphics window is the VGA's planes, which the machine
// cannot hand out as host memory: every byte goes through the planes, in the
// rule's order (later writes win), and with all four planes enabled each
// plane ends up holding the rule's image of the segment.
TEST_F(FillTriangle, InAPlanarWindowEveryByteReachesThePlanes) {
  gfx13::SetVideoMode(0x0013);
  pc::OutW(pc::kSeqIndex, static_cast<uint16_t>(0x06 << 8 | pc::kSeqMemoryMode));  // chain-4 off
  pc::OutW(pc::kSeqIndex, static_cast<uint16_t>(0x0F << 8 | pc::kSeqMapMask));     // write all planes
  ASSERT_TRUE(machine_.vga().Planar());
  gfx13::ScreenSeg = gfx13::VideoSeg;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> xs(1, 318), ys(0, 198), cs(0, 40);
  for (int i = 0; i < 20; ++i) {
    const Tri t{static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
                static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
                static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng))};
    std::vector<uint8_t> want(0x10000, kSentinel);
    RuleFiller(want).Fill(t);
    pc::Fill(gfx13::VideoPtr, kSentinel, 0x10000);
    Draw(t);
    for (int plane = 0; plane < 4; ++plane) {
      const uint8_t* got = machine_.vga().Plane(plane);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), got)) << "triangle " << i << ", plane " << plane;
    }
  }
}

// The filler addresses the target by ScreenSeg alone: neither ScreenPtr's
// offset nor its segment moves the pixels.
TEST_F(FillTriangle, DrawsThroughScreenSegNotScreenPtr) {
  const pc::FarPtr other = pc::Alloc(64000);
  pc::Fill(other, kSentinel, 64000);
  gfx13::ScreenPtr = {.off = 0x0123, .seg = other.seg};
  Draw({5, 5, 10, 5, 5, 10, 5, 5, 10});
  EXPECT_EQ(Written(), "row 5: 5..5 = 10\nrow 6: 6..6 = 11\n");
  for (uint16_t off = 0; off < 64000; ++off) {
    ASSERT_EQ(pc::Peek(other.seg, off), kSentinel) << off;
  }
}

}  // namespace
