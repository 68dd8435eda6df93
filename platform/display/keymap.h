#pragma once
// The host keyboard as a PC keyboard: keys by position, as USB HID usages
// (keyboard page 07h; SDL scancodes are these numbers, and a page's
// KeyboardEvent.code names the same positions), to set-1 make codes, and the
// few key combinations a display keeps for itself. One table for every host.

#include <cstdint>
#include <string_view>

namespace pc::keymap {

// A set-1 make code; `extended` for the keys that send an E0h prefix first.
// code 0: the host key has no PC counterpart and is dropped.
struct ScanCode {
  uint8_t code = 0;
  bool extended = false;
  friend bool operator==(const ScanCode&, const ScanCode&) = default;
};

// The PC key at the position of USB HID usage `usage` (an SDL scancode).
ScanCode FromUsbUsage(int usage);

// The USB HID usage of a KeyboardEvent.code name ("KeyA", "ArrowUp",
// "NumpadEnter"...), 0 when the name is not a key of the PC keyboard.
int UsageOfDomCode(std::string_view dom_code);

// The PC key a KeyboardEvent.code names: FromUsbUsage(UsageOfDomCode(...)).
ScanCode FromDomCode(std::string_view dom_code);

// What a display does with a key instead of passing it to the program.
enum class HostAction : uint8_t { None, ToggleFullscreen, Screenshot, ToggleRecording };

// Whether a key press (with the host's Alt and Shift state) is one of the
// display's own: Alt+Enter and F11 toggle fullscreen, F12 and PrintScreen
// write a screenshot, Shift+F12 starts or stops recording. Such presses, and
// their releases, never reach the program.
HostAction Reserved(int usage, bool alt, bool shift);

}  // namespace pc::keymap
