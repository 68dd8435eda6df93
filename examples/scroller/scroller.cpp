// scroller: the effect's routines and its loop. See scroller.h for what it
// shows and how video memory is laid out.

#include "examples/scroller/scroller.h"

#include <string_view>

#include "lib/gfx13.h"
#include "lib/tweakmode.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace scroller {

namespace {

constexpr uint8_t kEscape = 1;
constexpr uint8_t kBallColor = 15;
constexpr uint8_t kBarColor = 1;
constexpr uint8_t kRuleColor = 14;
constexpr uint8_t kTextColor = 15;
constexpr std::string_view kBarText = "SPLIT SCREEN  PAGE FLIP  PEL PANNING";
constexpr int kTextX = 16, kTextY = 7;
// The split starts on frame line 180: the line compare counts the 400 scan
// lines, and the address restarts at 0 after line 2 * 180 - 1.
constexpr int kLineCompare = 2 * kFieldLines - 1;

void SeqWrite(uint8_t reg, uint8_t value) { pc::OutW(pc::kSeqIndex, static_cast<uint16_t>((value << 8) | reg)); }
void CrtcWrite(uint8_t reg, uint8_t value) { pc::OutW(pc::kCrtcIndex, static_cast<uint16_t>((value << 8) | reg)); }
uint8_t CrtcRead(uint8_t reg) {
  pc::Out(pc::kCrtcIndex, reg);
  return pc::In(pc::kCrtcData);
}

// The start address is taken at the next vertical retrace; write it during
// the display, both bytes, and the flip never tears.
void SetStart(uint16_t address) {
  CrtcWrite(pc::kCrtcStartAddressHigh, static_cast<uint8_t>(address >> 8));
  CrtcWrite(pc::kCrtcStartAddressLow, static_cast<uint8_t>(address));
}

// Pel panning takes effect from the next line on: set it in the retrace, so
// the frame the new start address begins shows it from its first line. In
// 256 colours a pixel is two dots: 0, 2, 4, 6 pan by 0..3 pixels.
void SetPelPan(int pixels) {
  pc::In(pc::kInputStatus1);  // the attribute flip-flop to its index state
  pc::Out(pc::kAttrIndexData, pc::kAttrHorizontalPanning | pc::kAttrPaletteAddressSource);
  pc::Out(pc::kAttrIndexData, static_cast<uint8_t>(pixels * 2));
}

void WaitRetraceStart() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
  }
}

// A back and forth walk over 0..limit.
int PingPong(uint32_t n, int limit) {
  const auto t = static_cast<int>(n % static_cast<uint32_t>(2 * limit));
  return t <= limit ? t : 2 * limit - t;
}

void DrawChar(int x, int y, uint8_t ch) {
  for (int row = 0; row < 8; ++row) {
    const uint8_t bits = pc::Peek(gfx13::RomFont.seg, static_cast<uint16_t>(gfx13::RomFont.off + ch * 8 + row));
    for (int col = 0; col < 8; ++col) {
      if (((bits << col) & 0x80) != 0) {
        PutPixelX(kBarBase, x + col, y + row, kTextColor);
      }
    }
  }
}

}  // namespace

int ScrollX(uint32_t n) { return PingPong(n, kMaxScroll); }
int BallX(uint32_t n) { return ScrollX(n) + (kViewWidth - kBallSize) / 2; }
int BallY(uint32_t n) { return PingPong(2 * n, kFieldLines - kBallSize); }

uint8_t Background(int u, int v) { return static_cast<uint8_t>(32 + (u / 8 + v / 8) % 24); }

void PutPixelX(uint16_t base, int u, int v, uint8_t color) {
  SeqWrite(pc::kSeqMapMask, static_cast<uint8_t>(1 << (u & 3)));
  pc::Poke(gfx13::VideoSeg, static_cast<uint16_t>(base + v * kLineBytes + u / 4), color);
}

void SetUpScreen() {
  // Unchained 320x200 with a 640-pixel logical line; the unit also sets the
  // pel-panning compatibility bit, so the split screen is never panned.
  tweakmode::SetTweakMode(0, kVirtualWidth);
  // Line compare is ten bits: 18h, 07h bit 4 (bit 8), 09h bit 6 (bit 9).
  CrtcWrite(pc::kCrtcLineCompare, static_cast<uint8_t>(kLineCompare & 0xFF));
  const uint8_t overflow = CrtcRead(pc::kCrtcOverflow) & ~pc::kCrtcLineCompareBit8;
  CrtcWrite(pc::kCrtcOverflow, static_cast<uint8_t>(overflow | ((kLineCompare >> 4) & pc::kCrtcLineCompareBit8)));
  const uint8_t max_scan = CrtcRead(pc::kCrtcMaxScanLine) & ~pc::kCrtcLineCompareBit9;
  CrtcWrite(pc::kCrtcMaxScanLine, static_cast<uint8_t>(max_scan | ((kLineCompare >> 3) & pc::kCrtcLineCompareBit9)));
}

void DrawStatusBar() {
  for (int v = 0; v < kBarLines; ++v) {
    for (int u = 0; u < kViewWidth; ++u) {
      PutPixelX(kBarBase, u, v, v == 0 ? kRuleColor : kBarColor);
    }
  }
  for (size_t i = 0; i < kBarText.size(); ++i) {
    DrawChar(kTextX + 8 * static_cast<int>(i), kTextY, static_cast<uint8_t>(kBarText[i]));
  }
}

// One plane at a time: the map mask set once for each quarter of the pixels.
void DrawPage(uint16_t base) {
  for (int plane = 0; plane < 4; ++plane) {
    SeqWrite(pc::kSeqMapMask, static_cast<uint8_t>(1 << plane));
    for (int v = 0; v < kFieldLines; ++v) {
      for (int b = 0; b < kLineBytes; ++b) {
        pc::Poke(gfx13::VideoSeg, static_cast<uint16_t>(base + v * kLineBytes + b), Background(b * 4 + plane, v));
      }
    }
  }
}

void MoveBall(uint16_t base, int x, int y, int bx, int by) {
  for (int v = y; v < y + kBallSize; ++v) {
    for (int u = x; u < x + kBallSize; ++u) {
      PutPixelX(base, u, v, Background(u, v));
    }
  }
  for (int v = by; v < by + kBallSize; ++v) {
    for (int u = bx; u < bx + kBallSize; ++u) {
      PutPixelX(base, u, v, kBallColor);
    }
  }
}

// Each pass draws the page that is not on show, points the start address at
// it, waits for the retrace that takes the address, then pans: the frame
// after that retrace shows pass n whole.
void Main() {
  SetUpScreen();
  DrawStatusBar();
  DrawPage(kPageBase[0]);
  DrawPage(kPageBase[1]);
  int drawn_x[2] = {BallX(0), BallX(0)}, drawn_y[2] = {BallY(0), BallY(0)};
  for (uint32_t n = 0;; ++n) {
    const int page = static_cast<int>(n & 1);
    MoveBall(kPageBase[page], drawn_x[page], drawn_y[page], BallX(n), BallY(n));
    drawn_x[page] = BallX(n);
    drawn_y[page] = BallY(n);
    const int x = ScrollX(n);
    SetStart(static_cast<uint16_t>(kPageBase[page] + x / 4));
    WaitRetraceStart();
    SetPelPan(x & 3);
    if (pc::In(pc::kKeyboardData) == kEscape) {
      break;
    }
  }
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace scroller
