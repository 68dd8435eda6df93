#pragma once
// The host keyboard as a PC keyboard: SDL scancodes (positions on the
// keyboard, USB usage numbers) to set-1 make codes, and the few key
// combinations the window keeps for itself.

#include <cstdint>

namespace pc::keymap {

// A set-1 make code; `extended` for the keys that send an E0h prefix first.
// code 0: the host key has no PC counterpart and is dropped.
struct ScanCode {
  uint8_t code = 0;
  bool extended = false;
  friend bool operator==(const ScanCode&, const ScanCode&) = default;
};

// The PC key at the position of SDL scancode `sdl_scancode`.
ScanCode FromSdl(int sdl_scancode);

// What the window does with a key instead of passing it to the program.
enum class HostAction : uint8_t { None, ToggleFullscreen, Screenshot, ToggleRecording };

// Whether a key press (with the host's Alt and Shift state) is one of the
// window's own: Alt+Enter and F11 toggle fullscreen, F12 and PrintScreen
// write a screenshot, Shift+F12 starts or stops recording. Such presses, and
// their releases, never reach the program.
HostAction Reserved(int sdl_scancode, bool alt, bool shift);

}  // namespace pc::keymap
