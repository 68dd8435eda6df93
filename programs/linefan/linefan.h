#pragma once
// linefan: two fans of lines from opposite corners over a red sawtooth
// palette, then the palette cycling until Escape. Links nothing of demolib:
// it carries its own small VGA routines.

#include <array>
#include <cstdint>

namespace linefan {

constexpr int CycleEntries = 201;  // WorkPalette entries 0..200 carry the sawtooth and rotate

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// Working copy of the palette; entries 201..255 stay black.
extern std::array<PaletteEntry, 256> WorkPalette;

// Private VGA routines.
void SetMode13h();
void SetTextMode();
// Returns just after a vertical retrace has begun (one in progress runs out first).
void WaitRetraceStart();
void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// colour at A000h:(y * 320 + x), offset wrapping at 16 bits; no clipping.
void PutPixel13h(int16_t x, int16_t y, uint8_t color);

// -1, 0 or +1.
int16_t SignOf(int16_t v);
// Every pixel of the line from (x1, y1) to (x2, y2), both ends included.
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color);
// Builds the sawtooth in WorkPalette and draws the two fans, a palette turn
// after every line pair.
void DrawFan();
// Entries 0..200 up by one, then DAC entries 1..255 from WorkPalette at the
// start of the next retrace. DAC entry 0, the background, is never written.
void RotatePalette();
// All 256 DAC entries black at the start of a retrace.
void BlackPalette();
void Main();

}  // namespace linefan
