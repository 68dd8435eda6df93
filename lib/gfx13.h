#pragma once
// gfx13: the display core of the demos. Remembers the video mode found at
// start-up, sets and reads BIOS modes, waits for the vertical retrace, keeps
// the row-offset table and the current draw target for mode-13h pixel writes,
// fetches the BIOS 8x8 font and clears and copies 64,000-byte frame buffers.
// InitGfx13 runs first of the library's initialisations (demolib::Startup).
//
// A draw target is a 320x200 byte raster that begins at offset 0 of its
// segment: pixel writes use only the segment of ScreenPtr / ScreenSeg.

#include <array>
#include <cstdint>

#include "platform/pc.h"

namespace gfx13 {

constexpr uint16_t VideoSeg = 0xA000;                      // the VGA graphics window
constexpr pc::FarPtr VideoPtr{.off = 0, .seg = VideoSeg};  // its start; the initial draw target
constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 200;

// Mode word: low byte a BIOS mode number; a non-zero high byte means text
// mode 3 with the ROM 8x8 font (GetVideoMode puts the last row number there).
constexpr uint16_t kFont8x8Mask = 0xFF00;

extern pc::FarPtr ScreenPtr;                          // current draw target
extern uint16_t ScreenSeg;                            // its segment; whoever re-points ScreenPtr sets this too
extern std::array<uint16_t, ScreenHeight> RowOffset;  // entry y = y * 320
extern pc::FarPtr RomFont;                            // character table last fetched by LoadRomFont
extern uint8_t RomFontKind;                           // selector last passed to LoadRomFont
extern uint16_t SavedMode;                            // mode word found at start-up

// The unit's initialisation: RowOffset, draw target = screen, ROM 8x8 font,
// SavedMode. Runs before the program has changed the video mode.
void InitGfx13();

void SetVideoMode(uint16_t mode);
uint16_t GetVideoMode();
// Returns just after a vertical retrace has ended (waits for one to begin first).
void WaitRetrace();
// colour at ScreenPtr's segment : RowOffset[y] + x. y must lie in 0..199.
void PutPixel(int16_t x, int16_t y, uint8_t color);
// Exactly `count` bytes become 0 (count / 2 words, then the odd byte).
void ClearBuffer(pc::FarPtr buffer, uint16_t count);
// count / 2 words; with an odd count the last byte is NOT copied.
void CopyBuffer(pc::FarPtr source, pc::FarPtr destination, uint16_t count);
// BIOS 1130h with selector `kind`; RomFont := the table's far address.
void LoadRomFont(uint8_t kind);

// Gouraud-shaded triangle into the draw target at ScreenSeg, corners in any
// order. No clipping: the filler writes rows min y .. max y + 1 and, in each,
// columns min x - 1 .. max x + 1, which the caller keeps inside the target.
// Only the low 8 bits of a colour are written.
void FillTriangle(int16_t x1, int16_t y1, int16_t c1, int16_t x2, int16_t y2, int16_t c2, int16_t x3, int16_t y3,
                  int16_t c3);

}  // namespace gfx13
