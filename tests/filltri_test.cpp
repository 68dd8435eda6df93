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
      std::vector<int> colours;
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
        colours.push_back(v);
      }
      if (first >= 0) {
        out << "row " << y << ": " << first << ".." << last << " =";
        for (int c : colours) {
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

struct EdgeCase {
  const char* name;
  Tri tri;
  const char* pixels;
};

TEST_F(FillTriangle, EdgeCasePixelPatterns) {
  const EdgeCase cases[] = {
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
  for (const EdgeCase& k : cases) {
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
  uint8_t colour = static_cast<uint8_t>(left_c);
  std::vector<uint8_t> out;
  for (uint16_t i = 0; i < n; ++i) {
    out.push_back(colour);
    acc = static_cast<int16_t>(acc - d);
    if (acc <= 0) {
      do {
        colour = static_cast<uint8_t>(colour + (right_c >= left_c ? 1 : -1));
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
