// Host keys to PC set-1 scan codes, and the keys a display keeps: the window
// passes SDL scancodes (USB HID usages), the page KeyboardEvent.code names.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/display/keymap.h"

namespace {

using pc::keymap::FromDomCode;
using pc::keymap::FromUsbUsage;
using pc::keymap::HostAction;
using pc::keymap::Reserved;
using pc::keymap::ScanCode;
using pc::keymap::UsageOfDomCode;

// One expected row: code is the set-1 make code without its prefix, and extended says that E0h
// comes before it.
struct DomCase {
  const char* dom;
  uint8_t code;
  bool extended;
};

// Written from the PC/AT set-1 table, not from the map.
TEST(Keymap, DomCodesGiveTheSetOneCodesOfTheirPositions) {
  // Several rows share a code and differ only in extended, such as Enter and NumpadEnter at 1Ch,
  // or Numpad7 and Home at 47h, so a map that lost the prefix would fail here.
  const DomCase cases[] = {
      {"Escape", 0x01, false},     {"Digit1", 0x02, false},
      {"Digit0", 0x0B, false},     {"Minus", 0x0C, false},
      {"Backspace", 0x0E, false},  {"Tab", 0x0F, false},
      {"KeyQ", 0x10, false},       {"KeyP", 0x19, false},
      {"Enter", 0x1C, false},      {"KeyA", 0x1E, false},
      {"KeyL", 0x26, false},       {"Quote", 0x28, false},
      {"Backquote", 0x29, false},  {"ShiftLeft", 0x2A, false},
      {"Backslash", 0x2B, false},  {"KeyZ", 0x2C, false},
      {"KeyM", 0x32, false},       {"Slash", 0x35, false},
      {"ShiftRight", 0x36, false}, {"AltLeft", 0x38, false},
      {"Space", 0x39, false},      {"CapsLock", 0x3A, false},
      {"F1", 0x3B, false},         {"F10", 0x44, false},
      {"F11", 0x57, false},        {"F12", 0x58, false},
      {"NumLock", 0x45, false},    {"Numpad7", 0x47, false},
      {"Numpad0", 0x52, false},    {"NumpadDecimal", 0x53, false},
      {"NumpadAdd", 0x4E, false},  {"IntlBackslash", 0x56, false},
      {"NumpadEnter", 0x1C, true}, {"ControlRight", 0x1D, true},
      {"AltRight", 0x38, true},    {"NumpadDivide", 0x35, true},
      {"PrintScreen", 0x37, true}, {"ArrowUp", 0x48, true},
      {"ArrowLeft", 0x4B, true},   {"ArrowRight", 0x4D, true},
      {"ArrowDown", 0x50, true},   {"Home", 0x47, true},
      {"PageDown", 0x51, true},    {"Delete", 0x53, true},
      {"MetaLeft", 0x5B, true},    {"ContextMenu", 0x5D, true},
  };
  for (const DomCase& c : cases) {
    EXPECT_EQ(FromDomCode(c.dom), (ScanCode{c.code, c.extended})) << c.dom;
  }
}

// A name has to match whole and in its exact case: "keya", "KeyA " with its trailing space and the
// bare prefix "Key" all count as unknown.
TEST(Keymap, DomCodesWithoutPcCounterpartOrMisspeltAreDropped) {
  for (const char* dom : {"", "Pause", "F13", "Fn", "AudioVolumeMute", "keya", "KeyA ", "Key", "Unidentified"}) {
    // Usage 0 stands for no key, and an unknown name must give the empty ScanCode too, so neither
    // step may fall back to some real key.
    EXPECT_EQ(UsageOfDomCode(dom), 0) << "'" << dom << "'";
    EXPECT_EQ(FromDomCode(dom), ScanCode{}) << "'" << dom << "'";
  }
}

TEST(Keymap, EveryDomCodeIsTheUsageOfItsPosition) {
  // The page reaches the same table through usages: each name a mapped key,
  // no two names one key.
  const char* names[] = {"KeyA", "KeyS", "Digit5", "Enter", "NumpadEnter", "ArrowUp", "Numpad8", "F12", "Space"};
  // Expected HID usages, paired with names by index. Letters run alphabetically from 04h, so S, 18
  // places after A, is 04h + 12h = 16h.
  const int usages[] = {0x04, 0x16, 0x22, 0x28, 0x58, 0x52, 0x60, 0x45, 0x2C};
  std::set<int> seen;
  // The bound comes from names alone, so a name added there needs its usage added at the same
  // index, or the loop reads past the end of usages.
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(UsageOfDomCode(names[i]), usages[i]) << names[i];
    EXPECT_NE(FromUsbUsage(usages[i]), ScanCode{}) << names[i];
    // insert reports false in second when the usage is already in the set, which is how two names
    // landing on one key show up.
    EXPECT_TRUE(seen.insert(UsageOfDomCode(names[i])).second) << names[i];
  }
}

// Each name becomes a usage first, and Reserved then decides as it does for the window. Its flags
// are Alt, then Shift.
TEST(Keymap, PageKeepsTheSameKeysAsTheWindow) {
  EXPECT_EQ(Reserved(UsageOfDomCode("F11"), false, false), HostAction::ToggleFullscreen);
  EXPECT_EQ(Reserved(UsageOfDomCode("Enter"), true, false), HostAction::ToggleFullscreen);
  // The keypad's Enter has a usage of its own, 58h against 28h, so Reserved has to know both.
  EXPECT_EQ(Reserved(UsageOfDomCode("NumpadEnter"), true, false), HostAction::ToggleFullscreen);
  EXPECT_EQ(Reserved(UsageOfDomCode("Enter"), false, false), HostAction::None);
  EXPECT_EQ(Reserved(UsageOfDomCode("F12"), false, false), HostAction::Screenshot);
  EXPECT_EQ(Reserved(UsageOfDomCode("F12"), false, true), HostAction::ToggleRecording);
  EXPECT_EQ(Reserved(UsageOfDomCode("PrintScreen"), false, false), HostAction::Screenshot);
  EXPECT_EQ(Reserved(UsageOfDomCode("Escape"), false, false), HostAction::None);
}

}  // namespace

#ifdef DEMO_HAVE_SDL2  // the SDL scancodes, in a build with the window
#include <SDL_scancode.h>

namespace {

// The window's counterpart of DomCase. This unnamed namespace is the one opened above, continued,
// so the using declarations there still hold.
struct KeyCase {
  SDL_Scancode sdl;
  uint8_t code;
  bool extended;
};

TEST(Keymap, KeysGiveTheirSetOneMakeCodes) {
  const KeyCase cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false},
      {SDL_SCANCODE_1, 0x02, false},
      {SDL_SCANCODE_0, 0x0B, false},
      {SDL_SCANCODE_BACKSPACE, 0x0E, false},
      {SDL_SCANCODE_Q, 0x10, false},
      {SDL_SCANCODE_RETURN, 0x1C, false},
      {SDL_SCANCODE_A, 0x1E, false},
      {SDL_SCANCODE_GRAVE, 0x29, false},
      {SDL_SCANCODE_Z, 0x2C, false},
      {SDL_SCANCODE_M, 0x32, false},
      {SDL_SCANCODE_SLASH, 0x35, false},
      {SDL_SCANCODE_SPACE, 0x39, false},
      {SDL_SCANCODE_LSHIFT, 0x2A, false},
      {SDL_SCANCODE_RSHIFT, 0x36, false},
      {SDL_SCANCODE_LCTRL, 0x1D, false},
      {SDL_SCANCODE_LALT, 0x38, false},
      {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
      {SDL_SCANCODE_F1, 0x3B, false},
      {SDL_SCANCODE_F10, 0x44, false},
      {SDL_SCANCODE_F11, 0x57, false},
      {SDL_SCANCODE_F12, 0x58, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},
      {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
      {SDL_SCANCODE_KP_7, 0x47, false},
      {SDL_SCANCODE_KP_0, 0x52, false},
      {SDL_SCANCODE_KP_PERIOD, 0x53, false},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},
      {SDL_SCANCODE_KP_MINUS, 0x4A, false},
      {SDL_SCANCODE_KP_PLUS, 0x4E, false},
      {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
      {SDL_SCANCODE_NONUSHASH, 0x2B, false},
      // E0h-prefixed keys share the make code of their keypad twin.
      {SDL_SCANCODE_KP_ENTER, 0x1C, true},
      {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_RALT, 0x38, true},
      {SDL_SCANCODE_KP_DIVIDE, 0x35, true},
      {SDL_SCANCODE_UP, 0x48, true},
      {SDL_SCANCODE_DOWN, 0x50, true},
      {SDL_SCANCODE_LEFT, 0x4B, true},
      {SDL_SCANCODE_RIGHT, 0x4D, true},
      {SDL_SCANCODE_HOME, 0x47, true},
      {SDL_SCANCODE_END, 0x4F, true},
      {SDL_SCANCODE_PAGEUP, 0x49, true},
      {SDL_SCANCODE_PAGEDOWN, 0x51, true},
      {SDL_SCANCODE_INSERT, 0x52, true},
      {SDL_SCANCODE_DELETE, 0x53, true},
      {SDL_SCANCODE_LGUI, 0x5B, true},
      {SDL_SCANCODE_APPLICATION, 0x5D, true},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(FromUsbUsage(c.sdl), (ScanCode{c.code, c.extended})) << "scancode " << int{c.sdl};
  }
}

TEST(Keymap, KeysWithoutPcCounterpartAreDropped) {
  // The last three values lie outside the valid range of 0 to SDL_NUM_SCANCODES - 1, so the lookup
  // must reject them before it indexes anything. The int{} casts give the braced list the single
  // element type that the loop needs.
  for (int sdl : {int{SDL_SCANCODE_UNKNOWN}, int{SDL_SCANCODE_PAUSE}, int{SDL_SCANCODE_F13}, int{SDL_SCANCODE_MUTE},
                  int{SDL_SCANCODE_AUDIONEXT}, -1, int{SDL_NUM_SCANCODES}, 100000}) {
    EXPECT_EQ(FromUsbUsage(sdl), ScanCode{}) << sdl;
  }
}

TEST(Keymap, EveryCodeIsAMakeCodeAndNoTwoKeysCollide) {
  // From code and prefix to the first usage that claimed them. With the prefix in the key, 1Ch and
  // E0h 1Ch are two different keys.
  std::map<std::pair<int, bool>, int> seen;
  int mapped = 0;
  for (int sdl = 0; sdl < SDL_NUM_SCANCODES; ++sdl) {  // every usage a scancode can be
    const ScanCode s = FromUsbUsage(sdl);
    // Code 0 means unmapped. Without this skip, all such usages would collide with one another on
    // the same empty entry.
    if (s.code == 0) {
      continue;
    }
    ++mapped;
    // A release is sent as the make code + 80h, as 1Eh becomes 9Eh, so a make code of 80h or more
    // would read as a release.
    EXPECT_LT(s.code, 0x80) << sdl << " maps to a break code";
    // emplace leaves an existing entry alone, so on a collision it->second is the earlier usage,
    // which the message below names.
    const auto [it, fresh] = seen.emplace(std::pair{int{s.code}, s.extended}, sdl);
    // The ISO key left of Enter is the US backslash key moved.
    const bool iso_twin = (sdl == SDL_SCANCODE_NONUSHASH && it->second == SDL_SCANCODE_BACKSLASH);
    // The exception is tested one way round only. That is enough because the loop ascends and the
    // backslash usage, 31h, comes before the ISO key's 32h.
    EXPECT_TRUE(fresh || iso_twin) << sdl << " collides with " << it->second;
  }
  // This counts usages, not distinct codes, so the backslash key and its ISO twin add two.
  EXPECT_GE(mapped, 104);  // the whole 102-key board plus the Windows keys
}

// The flags are the modifiers held when the key arrives, in the order in which Reserved takes
// them.
struct ReservedCase {
  SDL_Scancode sdl;
  bool alt, shift;
  HostAction action;
};

TEST(Keymap, WindowKeepsFullscreenScreenshotAndRecordKeys) {
  // The rows that expect None matter as much as the others: they catch a rule that ignores its
  // modifier, such as Enter taken with Shift instead of Alt, or one that takes every key while Alt
  // is down.
  const ReservedCase cases[] = {
      {SDL_SCANCODE_RETURN, true, false, HostAction::ToggleFullscreen},
      {SDL_SCANCODE_KP_ENTER, true, false, HostAction::ToggleFullscreen},
      {SDL_SCANCODE_RETURN, false, false, HostAction::None},  // plain Enter is the program's
      {SDL_SCANCODE_RETURN, false, true, HostAction::None},
      {SDL_SCANCODE_F11, false, false, HostAction::ToggleFullscreen},
      {SDL_SCANCODE_F12, false, false, HostAction::Screenshot},
      {SDL_SCANCODE_F12, false, true, HostAction::ToggleRecording},
      {SDL_SCANCODE_PRINTSCREEN, false, false, HostAction::Screenshot},
      {SDL_SCANCODE_SYSREQ, true, false, HostAction::Screenshot},
      {SDL_SCANCODE_ESCAPE, false, false, HostAction::None},
      {SDL_SCANCODE_LALT, true, false, HostAction::None},  // Alt itself still reaches the program
      {SDL_SCANCODE_F10, false, true, HostAction::None},
  };
  for (const ReservedCase& c : cases) {
    // The scancode goes in unconverted, since SDL numbers its keys by HID usage.
    EXPECT_EQ(Reserved(c.sdl, c.alt, c.shift), c.action)
        << "scancode " << int{c.sdl} << " alt " << c.alt << " shift " << c.shift;
  }
}

}  // namespace

#endif
