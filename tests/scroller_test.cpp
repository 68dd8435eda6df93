// scroller, the example effect: a whole headless run whose captured frames
// are compared with pictures worked out here from what the effect promises
// to show, not from its code: a 640-pixel-wide field of diagonal colour bands
// seen through a 320-pixel view that walks 0..316 and back a pixel a frame
// (start address plus pel panning), a 16x16 white ball in the middle of the
// view bouncing two lines a frame over the 180-line playfield, and a status
// bar on frame lines 180..199 (the line compare split) that does not move.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/font_data.h"
#include "tests/support/run.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kField = 180;
constexpr int kBall = 16;

int PingPong(int n, int limit) {
  const int t = n % (2 * limit);
  return t <= limit ? t : 2 * limit - t;
}

// Pass n of the effect's loop: the view's left edge in the field, the ball's
// corner.
struct Pass {
  int view, ball_x, ball_y;
};
Pass PassAt(int n) {
  const int view = PingPong(n, 316);
  return {view, view + (kWidth - kBall) / 2, PingPong(2 * n, kField - kBall)};
}

// Diagonal bands of 8x8 squares through the BIOS palette's 24-entry hue wheel.
uint8_t Field(int u, int v) { return static_cast<uint8_t>(32 + (u / 8 + v / 8) % 24); }

// The status bar: a yellow rule, then blue with the text in white from the
// ROM 8x8 font at (16, 7).
uint8_t Bar(int x, int row) {
  constexpr std::string_view kText = "SPLIT SCREEN  PAGE FLIP  PEL PANNING";
  if (row == 0) {
    return 14;
  }
  const int cx = x - 16, cy = row - 7;
  if (cx >= 0 && cy >= 0 && cy < 8 && cx / 8 < static_cast<int>(kText.size())) {
    const uint8_t bits = pc::kRomFont8x8[static_cast<uint8_t>(kText[static_cast<size_t>(cx / 8)]) * 8 + cy];
    if (((bits << (cx % 8)) & 0x80) != 0) {
      return 15;
    }
  }
  return 1;
}

std::vector<uint8_t> Expected(const Pass& p) {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int u = p.view + x;
      uint8_t c = 0;
      if (y >= kField) {
        c = Bar(x, y - kField);
      } else if (u >= p.ball_x && u < p.ball_x + kBall && y >= p.ball_y && y < p.ball_y + kBall) {
        c = 15;
      } else {
        c = Field(u, y);
      }
      px[static_cast<size_t>(y * kWidth + x)] = c;
    }
  }
  return px;
}

// Each refresh shows the pass that ran before its retrace, whole: the page
// that pass drew (never the one being drawn for the next), with its start
// address and its pan. A page shown a frame early or late would show the
// ball two lines off and the view a pixel off; a pan that missed the split's
// compatibility bit would move the status bar.
TEST(ScrollerRun, EveryFrameShowsItsPassWithTheBarStill) {
  testing_support::ScratchDir out("scroller");
  constexpr int kLast = 700;  // past one full walk of the view and back
  const auto r = testing_support::RunProgram("scroller", {{"DEMO_KEYS", "esc@" + std::to_string(kLast)},
                                                          {"DEMO_CAPTURE", out.path()},
                                                          {"DEMO_CAPTURE_FRAMES", "1.." + std::to_string(kLast)}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  for (int f = 1; f <= kLast; ++f) {
    const pc::Frame frame = testing_support::LoadFrame(out.path(), static_cast<unsigned long long>(f));
    ASSERT_TRUE(
        testing_support::FrameShows(frame, kWidth, kHeight, Expected(PassAt(f - 1)), "refresh-" + std::to_string(f)));
  }
}

// Two neighbouring frames in the middle of the walk: the field moved left by
// exactly one pixel, the bar not at all. Pel panning alone moves the view
// within four pixels; the start address carries it on across bytes.
TEST(ScrollerRun, TheViewMovesOnePixelAFrameAcrossByteBoundaries) {
  testing_support::ScratchDir out("scroller-step");
  const auto r = testing_support::RunProgram(
      "scroller", {{"DEMO_KEYS", "esc@12"}, {"DEMO_CAPTURE", out.path()}, {"DEMO_CAPTURE_FRAMES", "1..12"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (int f = 1; f < 12; ++f) {
    const pc::Frame a = testing_support::LoadFrame(out.path(), static_cast<unsigned long long>(f));
    const pc::Frame b = testing_support::LoadFrame(out.path(), static_cast<unsigned long long>(f + 1));
    ASSERT_EQ(a.width, kWidth);
    ASSERT_EQ(b.width, kWidth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x + 1 < kWidth; ++x) {
        const bool ball = a.At(x + 1, y) == 15 || b.At(x, y) == 15;
        if (y < kField && !ball) {
          ASSERT_EQ(b.At(x, y), a.At(x + 1, y)) << "refresh " << f + 1 << " at " << x << "," << y;
        } else if (y >= kField) {
          ASSERT_EQ(b.At(x, y), a.At(x, y)) << "status bar, refresh " << f + 1 << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
