#pragma once
// planes: an effect of this project's own, not one of the six programs. It
// shows the four planes of the card through modes its BIOS sets, in two
// parts that take turns until Escape ends it:
//
// Rings (INT 10h mode 12h, 640x480 in 16 colours at 60 Hz): fifteen rings of
// 16 pixels round the centre, drawn pixel-exact through write mode 2 and the
// bit mask (each byte's pixels of one colour at a time, the latches loaded
// by a read before each write, which keeps the byte's other pixels), then a
// disc XORed over them (the data rotate register's XOR function) that moves
// a step each frame, rubbed out by XORing it again; the border (the
// overscan colour, INT 10h 1001h) takes the next colour every 20 frames.
//
// Banner (INT 10h mode 03h, made 640x400 with 8-dot characters): a line of
// 80 characters scrolling a pixel each frame, made of character map 1 in
// plane 2, whose 80 glyphs are written again every frame (the sequencer and
// the graphics controller opened to plane 2, the period's way) a pixel
// further into the message; the character map select (INT 10h 1103h) gives
// attribute bit 3 map 1 and leaves the ROM font in map 0 for the rest of
// the screen: 512 characters at once.
//
// Every frame waits for the retrace, draws, and reads port 60h once.

#include <cstdint>
#include <string_view>

namespace planes {

// Rings: pixel (x, y) is colour (isqrt(dx^2 + dy^2) / 16) mod 15 + 1 of the
// distance from (320, 240); the disc of radius 40 (dx^2 + dy^2 <= 1600) is
// XORed in colour 15 at (DiscX(t), DiscY(t)) in frame t.
constexpr int kCentreX = 320, kCentreY = 240;
constexpr int kRingWidth = 16;
constexpr int kDiscRadius = 40;
constexpr uint8_t kDiscXor = 15;
constexpr int kBorderFrames = 20;  // frames each border colour lasts
constexpr int kRingFrames = 280;   // frames of each part
constexpr int kBannerFrames = 350;

// Banner: row 12 of the 80x25 screen, yellow (bit 3 set: map 1) on blue; the
// message is drawn in the ROM's 8x16 font, 8 pixels a character, and wraps.
constexpr int kBannerRow = 12;
constexpr uint8_t kBannerAttr = 0x1E;
constexpr std::string_view kMessage =
    "PLANE 2 HOLDS EVERY GLYPH ON THIS SCREEN: THESE 80 ARE WRITTEN AGAIN EACH FRAME, A PIXEL FURTHER ON. *** ";

int Isqrt(int n);
uint8_t RingColor(int x, int y);
// A back and forth walk: x from 80 to 560 three pixels a frame, y from 80 to
// 400 two pixels a frame.
int DiscX(uint32_t t);
int DiscY(uint32_t t);
// The colour 1..15 whose default palette value the border takes in frame t.
uint8_t BorderColor(uint32_t t);

void DrawRings();
void XorDisc(int x, int y);
void SetUpBanner();
void WriteBanner(uint32_t shift);
// The two parts; false when Escape ended one.
bool Rings();
bool Banner();
void Main();

}  // namespace planes
