#pragma once
// What tests (and benchmarks and fuzzers) reach inside demolib: each unit's
// reset to its state before initialisation, so a fresh machine starts from
// a fresh library, and the units' inner routines that have tests of their
// own. Programs never include this header.

#include <cstdint>
#include <string>

namespace demolib {
// Every unit back to its all-zero state before initialisation.
void ResetForTest();
}  // namespace demolib

namespace gfx13 {
// Back to the all-zero state before initialisation.
void ResetGfx13();
}  // namespace gfx13

namespace trig3d {
// Back to the state before initialisation (all tables zero).
void ResetTrig3d();
}  // namespace trig3d

namespace screeninfo {
// Back to the all-zero state before initialisation. Blocks on the stack are
// forgotten, not freed (they belong to the machine that made them).
void ResetScreenInfo();
}  // namespace screeninfo

namespace keyclock {
// Back to the all-zero state before initialisation.
void ResetKeyClock();
// Decimal digits of value with "0" in front up to `width` characters; never cut.
std::string ZeroPad(uint16_t value, uint8_t width);
// One pass of the clock: runs the idle action (and sets done) once the time
// exceeds idle_deadline (0: none), then writes "HH:MM:SS" at ClockX, ClockY,
// with "." for the second separator in the second half of each second.
// Deadlines count days since the current wait began, so they may exceed 86,399.
void ClockTick(uint32_t idle_deadline, bool& done);
}  // namespace keyclock

namespace tweakmode {
// SetTweakMode's clearing of video memory: 32,767 zero words from offset 0 of
// the window (all four planes where unchained), offsets 0..65,533.
void ClearVideoMemory();
// Back to the all-zero state, table pointer at TweakModeTable.
void ResetTweakMode();
}  // namespace tweakmode
