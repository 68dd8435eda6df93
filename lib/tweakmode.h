#pragma once
// tweakmode: sixteen non-standard 256-colour display modes, reached from BIOS
// mode 13h by reprogramming the sequencer, the miscellaneous output register
// and the CRT controller from a table of register records, with a logical
// line width that may be wider than the visible one. credits calls
// SetTweakMode(255, 256) once for its chained 256x256 mode. No initialisation.
//
// Memory layouts after a successful call:
// - mode 255 (record 15, chained): one byte per pixel, pixel (x, y) at
//   y * LogicalWidth + x of the window at gfx13::VideoSeg;
// - modes 0..15 (unchained): pixel (x, y) in plane x mod 4 at
//   y * (LogicalWidth / 4) + x div 4.

#include <array>
#include <cstdint>

namespace tweakmode {

// One mode's registers, 42 bytes with every word little-endian as the adapter
// reads them: n, width, height, misc, then 17 CRT controller words (low byte
// the register index, high byte its value), of which the first n are used.
struct TweakModeRecord {
  uint16_t n = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t misc = 0;  // low byte for 3C2h; 0 leaves the register as mode 13h set it
  std::array<uint16_t, 17> crtc{};
};
static_assert(sizeof(TweakModeRecord) == 42, "a record is 42 bytes with no padding");

constexpr int kTweakModeCount = 16;
constexpr uint16_t kChainedMode = 255;  // record 15 with chain-4 left on
constexpr int kChainedRecord = 15;

extern const std::array<TweakModeRecord, kTweakModeCount> TweakModeTable;

// Where SetTweakMode reads its records; initially TweakModeTable. A caller may
// re-point it at a table of its own (16 records). The records stay a C++
// array rather than bytes in the emulated memory: only this unit reads them,
// and the layout above keeps them byte for byte what the adapter is sent.
extern const TweakModeRecord* TweakTablePtr;

// Geometry of the record last applied; 0 until the first successful call.
extern uint16_t ModeWidth;
extern uint16_t ModeHeight;
extern uint16_t DisplayLines;  // ModeHeight when above 240, else twice it (scan-doubled)
extern uint16_t LogicalWidth;  // the width argument of the last successful call

// Sets tweaked mode `mode` (0..15 unchained, 255 chained record 15) with a
// logical line of `width` pixels (register 13h gets the low 8 bits of
// width / 8). Any other mode number changes nothing at all. Clears video
// memory offsets 0..65,533; the window's last two bytes keep their value.
void SetTweakMode(uint16_t mode, uint16_t width);

}  // namespace tweakmode
