// The triangle filler's fast way, each piece against the plain steppers over
// the whole range where it is used: every edge's D and H, every span's width
// and colour distance, in each kernel the host has; and whole triangles
// against the rule at the edges of that range, where the filler turns to the
// plain steppers.
#include "lib/filltri_fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using gfx13::fast::Kernel;

// The stepper of the rule, 16-bit throughout: D = |to - from| + 1 and H as
// signed words, the accumulator starting at H. Counts the steps it takes.
struct PlainStepper {
  int16_t d, h, acc;
  int32_t steps = 0;
  PlainStepper(int32_t distance, int32_t count)
      : d(static_cast<int16_t>(distance)), h(static_cast<int16_t>(count)), acc(h) {}
  void Advance() {
    acc = static_cast<int16_t>(acc - d);
    if (acc > 0) {
      return;
    }
    do {
      ++steps;
      acc = static_cast<int16_t>(acc + h);
    } while (acc < 0);
  }
};

std::vector<Kernel> Kernels() {
  std::vector<Kernel> k;
  for (const Kernel each : {Kernel::Portable, Kernel::Avx512}) {
    if (gfx13::fast::Available(each)) {
      k.push_back(each);
    }
  }
  return k;
}

const char* Name(Kernel k) { return k == Kernel::Avx512 ? "avx512" : "portable"; }

// Puts the kernel back the way it was.
class UsingKernel {
 public:
  explicit UsingKernel(Kernel k) : was_(gfx13::fast::Current()) { gfx13::fast::Use(k); }
  ~UsingKernel() { gfx13::fast::Use(was_); }
  UsingKernel(const UsingKernel&) = delete;
  UsingKernel& operator=(const UsingKernel&) = delete;

 private:
  Kernel was_;
};

TEST(FillTriangleFast, EveryEdgeInTheClosedRangeStepsAsThePlainStepper) {
  using gfx13::fast::kMaxEdgeDistance;
  using gfx13::fast::kMaxEdgeRows;
  ASSERT_TRUE(gfx13::fast::EdgeIsClosed(kMaxEdgeDistance, kMaxEdgeRows));
  ASSERT_FALSE(gfx13::fast::EdgeIsClosed(kMaxEdgeDistance + 1, 1));
  ASSERT_FALSE(gfx13::fast::EdgeIsClosed(1, kMaxEdgeRows + 1));
  ASSERT_FALSE(gfx13::fast::EdgeIsClosed(0, 1));
  for (const Kernel k : Kernels()) {
    UsingKernel use(k);
    std::vector<int32_t> got(static_cast<size_t>(kMaxEdgeRows) + 1);
    for (int32_t h = 1; h <= kMaxEdgeRows; ++h) {
      for (int32_t d = 1; d <= kMaxEdgeDistance; ++d) {
        // Every advance the filler asks of an edge: up to all H of them.
        const std::span<int32_t> steps(got.data(), static_cast<size_t>(h) + 1);
        gfx13::fast::EdgeSteps(gfx13::fast::EdgeFormOf(0, 1, d, h), steps);
        PlainStepper plain(d, h);
        for (int32_t a = 0; a <= h; ++a) {
          ASSERT_EQ(steps[static_cast<size_t>(a)], plain.steps)
              << Name(k) << ": D " << d << ", H " << h << ", after " << a << " advances";
          plain.Advance();
        }
      }
    }
  }
}

// The span rule byte by byte: the left colour's low byte, then a stepper
// with D = |right - left| + 1 and H = N.
void PlainRamp(uint8_t* out, int32_t n, uint16_t left_c, uint16_t right_c) {
  const int32_t distance = (right_c >= left_c ? right_c - left_c : left_c - right_c) + 1;
  PlainStepper s(distance, n);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t color = right_c >= left_c ? left_c + s.steps : left_c - s.steps;
    out[j] = static_cast<uint8_t>(color);
    s.Advance();
  }
}

TEST(FillTriangleFast, EverySpanInTheSixteenBitRangeFollowsThePlainStepper) {
  using gfx13::fast::kMaxRampBytes;
  using gfx13::fast::kMaxRampProduct;
  constexpr uint8_t kSentinel = 0xEE;
  for (const Kernel k : Kernels()) {
    UsingKernel use(k);
    for (const bool falling : {false, true}) {
      // Every width, every colour distance that keeps N * D in range, each
      // at an offset of its own in one segment, the rows written together
      // as a triangle's are; a spare byte after each must stay untouched.
      std::vector<uint8_t> got(0x10000), want(0x10000);
      gfx13::fast::Ramps ramps;
      size_t rows = 0, at = 0;
      auto flush = [&] {
        std::fill(got.begin(), got.end(), kSentinel);
        gfx13::fast::WriteRamps(got.data(), ramps, 0, rows);
        for (size_t i = 0; i < rows; ++i) {
          const size_t from = static_cast<size_t>(ramps.out[i]), n = static_cast<size_t>(ramps.n[i]);
          for (size_t j = from; j <= from + n; ++j) {
            ASSERT_EQ(int{got[j]}, int{want[j]}) << Name(k) << ": span of " << n << " bytes, D " << ramps.twice_d[i] / 2
                                                 << (falling ? " falling" : "") << ", byte " << j - from;
          }
        }
        std::fill(want.begin(), want.end(), kSentinel);
        rows = 0;
        at = 0;
      };
      std::fill(want.begin(), want.end(), kSentinel);
      for (int32_t n = 1; n <= kMaxRampBytes; ++n) {
        for (int32_t d = 1; n * d <= kMaxRampProduct; ++d) {
          // Colours near the top of the word too: only the distance and the
          // left colour's low byte may matter.
          const auto left_c = static_cast<uint16_t>(falling ? 60000 + n : 7 * n + d);
          const auto right_c = static_cast<uint16_t>(falling ? left_c - (d - 1) : left_c + (d - 1));
          ASSERT_TRUE(gfx13::fast::RampIsExact(static_cast<uint16_t>(n), left_c, right_c));
          if (rows == ramps.n.size() || at + static_cast<size_t>(n) + 1 > want.size()) {
            flush();
          }
          gfx13::fast::SetRamp(ramps, rows++, static_cast<uint16_t>(at), static_cast<uint16_t>(n), left_c, right_c);
          PlainRamp(want.data() + at, n, left_c, right_c);
          at += static_cast<size_t>(n) + 1;
        }
        ASSERT_FALSE(
            gfx13::fast::RampIsExact(static_cast<uint16_t>(n), 0, static_cast<uint16_t>(kMaxRampProduct / n + 1 - 1)));
      }
      flush();
    }
  }
  EXPECT_FALSE(gfx13::fast::RampIsExact(kMaxRampBytes + 1, 5, 5));
}

// Whole triangles, the fast way in each kernel against the filler's plain
// way, in the shapes at the edges of the fast range: edges of 256 and 257
// rows and colour distances of 1024 and 1025, spans whose N * D is 16,383
// and 16,384, and rows that leave the segment at its end.
class FillTriangleAtTheEdges : public ::testing::Test {
 protected:
  void SetUp() override { gfx13::ResetGfx13(); }
  void TearDown() override {
    gfx13::fast::SetEnabled(true);
    gfx13::ResetGfx13();
  }
  std::vector<uint8_t> Drawn(const std::vector<std::array<int16_t, 9>>& tris, bool fast) {
    gfx13::fast::SetEnabled(fast);
    const pc::FarPtr seg{.off = 0, .seg = 0x3000};
    gfx13::ScreenSeg = seg.seg;
    pc::Fill(seg, 0xEE, 0x10000);
    for (const auto& t : tris) {
      gfx13::FillTriangle(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
    }
    std::vector<uint8_t> out(0x10000);
    for (uint32_t off = 0; off < out.size(); ++off) {
      out[off] = pc::Peek(seg.seg, static_cast<uint16_t>(off));
    }
    return out;
  }
  pc::Machine machine_{pc::MachineConfig::VgaColor()};
  pc::MachineScope scope_{machine_};
};

TEST_F(FillTriangleAtTheEdges, FastAndPlainWaysWriteTheSameBytes) {
  struct Shape {
    const char* name;
    int x_lo, x_hi, y_lo, y_hi, c_lo, c_hi;
  } shapes[] = {
      {"cube-like", 1, 318, 0, 198, 1, 31},
      {"colour distances about 1024", 1, 318, 0, 198, 0, 1030},
      {"narrow rows, steep colours", 150, 170, 0, 198, 0, 3000},
      {"colour distances past 7FFFh", 1, 318, 0, 198, 0, 65535},
      {"rows across the end of the segment", 1, 318, 180, 207, 0, 60},
  };
  std::mt19937 rng(2025);
  for (const Kernel k : Kernels()) {
    UsingKernel use(k);
    for (const Shape& sh : shapes) {
      std::uniform_int_distribution<int> xs(sh.x_lo, sh.x_hi), ys(sh.y_lo, sh.y_hi), cs(sh.c_lo, sh.c_hi);
      for (int i = 0; i < 200; ++i) {
        const std::array<int16_t, 9> t = {
            static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
            static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng)),
            static_cast<int16_t>(xs(rng)), static_cast<int16_t>(ys(rng)), static_cast<int16_t>(cs(rng))};
        ASSERT_TRUE(Drawn({t}, true) == Drawn({t}, false))
            << Name(k) << ", " << sh.name << ", triangle " << i << ": (" << t[0] << "," << t[1] << "," << t[2] << ") ("
            << t[3] << "," << t[4] << "," << t[5] << ") (" << t[6] << "," << t[7] << "," << t[8] << ")";
      }
    }
    // Exactly at the limits and one past: a long edge of 256 and 257 rows
    // (whose rows run past the segment's end), a colour distance of 1024 and
    // 1025 down the long edge, and a flat triangle whose one span (row 61,
    // x 1..127) has N * D = 127 * 129 = 16,383 and 127 * 130.
    const std::vector<std::array<int16_t, 9>> limits = {
        {10, 0, 5, 20, 100, 5, 30, 255, 5},      {10, 0, 5, 20, 100, 5, 30, 256, 5},
        {10, 0, 0, 200, 50, 3, 15, 99, 1023},    {10, 0, 0, 200, 50, 3, 15, 99, 1024},
        {319, 60, 2000, 127, 60, 128, 1, 60, 0}, {319, 60, 2000, 127, 60, 129, 1, 60, 0},
    };
    for (size_t i = 0; i < limits.size(); ++i) {
      ASSERT_TRUE(Drawn({limits[i]}, true) == Drawn({limits[i]}, false)) << Name(k) << ", limit case " << i;
    }
  }
}

}  // namespace
