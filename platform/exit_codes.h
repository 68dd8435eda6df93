#pragma once
// Every exit code the machine gives a program's process besides the program's
// own (0 at its normal end; the run time's error stop uses the codes a DOS run
// time reports: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 100 read error, 103 file not open, 202 screen save stack
// full, 203 out of memory, 204 invalid pointer). Displays, the entry and the tests use these names; the
// README lists them all in one table.
//
// They stay clear of the codes that common tools give their own meaning:
// timeout(1)'s 124 to 127, the shell's 126, 127 and 128 + n for a signal.

namespace pc::exit_code {

// The display the settings ask for cannot be shown (no screen to show it on).
inline constexpr int kNoDisplay = 1;
// A setting is refused at start; nothing ran.
inline constexpr int kBadSetting = 2;
// A capture or recording file could not be written whole (sysexits' EX_IOERR).
inline constexpr int kWriteFailed = 74;
// Headless: the program is still running long after the key script's last key.
inline constexpr int kStuckRunning = 90;
// Headless: the program waits for a key that the key script never sends.
inline constexpr int kStuckWaitingForKey = 91;
// An interrupt went through a vector that points at no handler (a PC would
// crash there), or a handler could not be installed.
inline constexpr int kBadVector = 92;
// Ended by signal n (SIGINT, SIGTERM, SIGHUP, ...): kSignalBase + n, as a shell reports it.
inline constexpr int kSignalBase = 128;

}  // namespace pc::exit_code
