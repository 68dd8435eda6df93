#pragma once
// keyclock: keys through DOS standard input, and waits of whole seconds that
// a key cuts short. While it waits it can keep a clock on the text screen
// and, after IdleTimeout seconds, run the program's IdleAction with the text
// screen saved around it. InitKeyClock runs once at start-up (demolib's
// start-up), after screeninfo's initialisation. msgfade pauses with
// WaitSeconds, credits polls KeyWaiting.

#include <cstdint>
#include <string>

namespace keyclock {

using Procedure = void (*)();

// Public variables, read on every pass of a wait (IdleTimeout only at its start).
extern Procedure IdleAction;  // null: an idle deadline only ends the wait
extern bool ShowClock;
extern uint16_t IdleTimeout;  // seconds; 0: no idle action
extern uint8_t ClockColor;    // text attribute of the clock
extern uint8_t ClockX;        // column of the clock's first character, from 0
extern uint8_t ClockY;        // row of the clock, from 0

// Seconds in a day: the DOS time of day starts again at 0 after 86,399.
constexpr uint32_t kSecondsPerDay = 86400;

// True when a character waits on standard input (DOS 0Bh); takes nothing.
bool KeyWaiting();
// Waits for and takes one character (DOS 07h, no echo). An extended key gives
// 0 and then its scan code.
uint8_t ReadKeyRaw();
// Drops every waiting character.
void FlushKeys();
// Waits until more than `seconds` whole seconds of the time of day have gone
// by since the call's own second (0: no limit) or a key comes, then drops
// every waiting key. The deadlines hold across midnight.
void WaitSeconds(uint16_t seconds);

// The unit's initialisation: clock off at column 1, row 1, attribute 7; no
// idle timeout.
void InitKeyClock();
// Back to the all-zero state before initialisation, for tests.
void ResetKeyClock();

// The unit's own routines, declared for its tests.
// Decimal digits of value with "0" in front up to `width` characters; never cut.
std::string ZeroPad(uint16_t value, uint8_t width);
// One pass of the clock: runs the idle action (and sets done) once the time
// exceeds idle_deadline (0: none), then writes "HH:MM:SS" at ClockX, ClockY,
// with "." for the second separator in the second half of each second.
// Deadlines count days since the current wait began, so they may exceed 86,399.
void ClockTick(uint32_t idle_deadline, bool& done);

}  // namespace keyclock
