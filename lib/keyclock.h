#pragma once
// keyclock: keys through DOS standard input, and waits of whole seconds that
// a key cuts short. While it waits it can keep a clock on the text screen
// and, after IdleTimeout seconds, run the program's IdleAction with the text
// screen saved around it. InitKeyClock runs once at start-up (demolib's
// start-up), after screeninfo's initialisation. msgfade pauses with
// WaitSeconds, credits polls KeyWaiting.

#include <cstdint>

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

}  // namespace keyclock
