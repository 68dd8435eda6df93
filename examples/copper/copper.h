#pragma once
// copper: an effect of this project's own, not one of the six programs. It
// shows the card timed inside a frame: copper bars, made by changing DAC
// entry 0 (the background) between every two rows of mode 13h while the
// beam is in the horizontal blanking (input status 1 bit 0, a loop for each
// edge); a logo that wobbles by a different pel panning on each row, set in
// the same blanking; and a colour cycle through the logo stepped by the
// timer's interrupt at 50 Hz, not the refresh's 70, by a handler of the
// program on INT 08h that chains to the BIOS's at the BIOS's own 18.2 Hz so
// the time of day keeps. It ends on Escape, read at port 60h once a frame.
//
// Pass n of the loop (the frame that follows the nth vertical retrace):
// - row r's background is the three bars' colours there: bar k is centred on
//   row BarCentre(k, n) = 12 + PingPong(3n + 50k, 175) (a walk 12..187 and
//   back), lights the 25 rows within 12 of it at level 63 - 5d for distance
//   d, each component kBarColour[k] * level / 63, bars mixed by the larger
//   component; black elsewhere;
// - row r is panned left by Wobble(r, n) = kWobble[(r + 2n) mod 16] pixels
//   (pel panning register 2 * that);
// - the logo: kLogo in the ROM 8x8 font, every glyph pixel a 4x4 block, from
//   (kLogoX, kLogoY); glyph pixel (u, v) of the whole text in DAC entry
//   1 + (u + v) mod 16;
// - entries 1..16 hold kRamp rotated by the timer's ticks so far:
//   entry 1 + i = kRamp[(i + ticks) mod 16], set by the handler the moment
//   the tick comes, at whatever line the beam is on.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace copper {

constexpr int kRows = 200;
constexpr int kWidth = 320;
constexpr int kBars = 3;
constexpr int kBarReach = 12;  // rows lit on each side of a bar's centre
constexpr std::array<std::array<uint8_t, 3>, kBars> kBarColor = {{{63, 24, 0}, {0, 40, 63}, {40, 0, 63}}};
constexpr std::array<uint8_t, 16> kWobble = {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0};
constexpr std::string_view kLogo = "RASTER";
constexpr int kScale = 4;
constexpr int kLogoX = (kWidth - static_cast<int>(kLogo.size()) * 8 * kScale) / 2;
constexpr int kLogoY = 84;
// A hue wheel of 16 steps, 6 bits a component.
constexpr std::array<std::array<uint8_t, 3>, 16> kRamp = {{{63, 0, 0},
                                                           {63, 24, 0},
                                                           {63, 48, 0},
                                                           {56, 63, 0},
                                                           {32, 63, 0},
                                                           {8, 63, 0},
                                                           {0, 63, 16},
                                                           {0, 63, 40},
                                                           {0, 63, 63},
                                                           {0, 40, 63},
                                                           {0, 16, 63},
                                                           {8, 0, 63},
                                                           {32, 0, 63},
                                                           {56, 0, 63},
                                                           {63, 0, 48},
                                                           {63, 0, 24}}};
// The timer's count for 50 Hz: 1,193,182 / 23,864 = 49.9996 interrupts a second.
constexpr uint16_t kTimerCount = 23864;

int PingPong(int n, int limit);
int BarCentre(int bar, uint32_t pass);
// Row r's background in pass n, red, green and blue.
std::array<uint8_t, 3> BarColorAt(int row, uint32_t pass);
int Wobble(int row, uint32_t pass);

void DrawLogo();
// The timer at 50 Hz with the handler on INT 08h; Restore puts the BIOS's back.
void StartTimer();
void RestoreTimer();
void Main();

}  // namespace copper
