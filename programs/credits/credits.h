#pragma once
// credits: 45 lines of credits text scrolling up the chained 256x256 tweaked
// mode one pixel row per frame. Each frame draws one glyph row of the current
// line into row 254 of video memory, waits for the end of the retrace and
// moves the whole window up by one 256-byte row. Any key ends it, and is
// left waiting for the command line.

#include <array>
#include <cstdint>
#include <string_view>

#include "lib/message.h"

namespace credits {

using demolib::MessageRecord;

constexpr int kLineCount = 45;
constexpr int kGlyphRows = 8;
constexpr int kRowBytes = 256;
constexpr uint16_t kDrawRow = 254;  // each new glyph row is drawn here
constexpr uint8_t kFirstColor = 32;

extern const std::array<MessageRecord, kLineCount> CreditLines;

extern uint8_t CurrentLine;  // 0..44, the record being drawn
extern uint8_t GlyphRow;     // 0..7, the glyph row drawn this frame

// Mode 255 with 256-pixel lines, the ROM 8x8 font, counters at 0.
void Start();
// First in each frame: glyph row GlyphRow of CreditLines[CurrentLine] into row 254,
// centred from character position 1, colour CurrentLine + 32 + GlyphRow + b.
void DrawGlyphRow();
// Rows 1..255 of the window move up to rows 0..254 (row 255 stays as it is).
void ScrollVideoUp();
// Last in each frame: the next glyph row, and after the eighth the next line.
void AdvanceCounters();
// The frame loop: draw, wait for the retrace to end, move, advance, until a
// key waits on standard input. The key is not taken.
void ScrollUntilKey();
void Main();

}  // namespace credits
