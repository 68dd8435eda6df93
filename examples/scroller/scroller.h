#pragma once
// scroller: an effect of this project's own, not one of the six programs. It
// shows the card features a period effect leans on: an unchained 320x200
// mode (mode X) on a 640-pixel-wide virtual screen (the offset register),
// page flipping through the start address the CRTC latches at the vertical
// retrace, pel-panned smooth scrolling (attribute 13h), a split-screen status
// bar below the line compare line that the pel-panning compatibility bit
// keeps still, and frames paced on the retrace. It ends on Escape.
//
// Video memory, in each plane (160 bytes a line):
//   0..3199        the status bar, 20 lines: the split screen shows address 0
//   3200..31999    page 0, the 180-line playfield
//   32000..60799   page 1

#include <cstdint>

namespace scroller {

constexpr int kVirtualWidth = 640;  // pixels of a line in memory
constexpr int kLineBytes = kVirtualWidth / 4;
constexpr int kViewWidth = 320;
constexpr int kFieldLines = 180;  // the playfield above the split
constexpr int kBarLines = 20;     // the status bar below it
constexpr uint16_t kBarBase = 0;
constexpr uint16_t kPageBase[2] = {kBarLines * kLineBytes, kBarLines* kLineBytes + kFieldLines* kLineBytes};
constexpr int kBallSize = 16;
constexpr int kMaxScroll = kVirtualWidth - kViewWidth - 4;  // the panned line reads up to 3 pixels further

// Where iteration n of the loop puts the view and the ball, in virtual pixels.
int ScrollX(uint32_t n);
int BallX(uint32_t n);
int BallY(uint32_t n);
// The playfield's picture at virtual pixel (u, v): diagonal bands of 8x8
// squares through the BIOS palette's hue wheel (entries 32..55).
uint8_t Background(int u, int v);

// Mode X pixel (u, v) of the lines that start at plane offset `base`.
void PutPixelX(uint16_t base, int u, int v, uint8_t color);
// The mode, the wide virtual screen and the split below line 180.
void SetUpScreen();
void DrawStatusBar();
void DrawPage(uint16_t base);
// The background back under the ball at (x, y), then the ball at (bx, by).
void MoveBall(uint16_t base, int x, int y, int bx, int by);
void Main();

}  // namespace scroller
