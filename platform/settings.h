#pragma once
// The emulated PC's settings, read from the environment the way an emulator
// reads its configuration. The programs themselves take none.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace pc {

enum class DisplayKind : uint8_t { Window, Headless, Terminal };

// How the terminal display draws: chosen from what the terminal says it is
// (Auto), or forced: kitty images, sixels, Unicode symbols in truecolor, or
// symbols in the 256-colour palette.
enum class TerminalForm : uint8_t { Auto, Kitty, Sixel, Symbols, Colors256 };
// Which symbols the terminal display's symbol forms may use: chosen from
// what the terminal is known to draw (Auto), or block elements only, or
// block elements and the sextants.
enum class TerminalSymbols : uint8_t { Auto, Blocks, Sextants };

struct Settings {
  DisplayKind display = DisplayKind::Window;
  TerminalForm terminal = TerminalForm::Auto;
  TerminalSymbols terminal_symbols = TerminalSymbols::Auto;
  std::vector<ScriptedKey> keys;
  std::string capture_dir;  // empty: no capture
  bool capture_range = false;
  uint64_t capture_first = 0, capture_last = 0;
  bool capture_border = false;  // captures with the overscan border around the picture
  bool window_border = true;    // the window shows the overscan border around the picture
  uint32_t clock_seconds = 12 * 3600;
  Speed speed = Speed::Paced;
  std::string record;  // GIF file, empty: none
  bool record_range = false;
  uint64_t record_first = 0, record_last = 0, record_every = 1;
  std::string dos_dir;  // where DOS looks up file names; empty: the current directory
  bool stats = false;
};

// Reads DEMO_DISPLAY, DEMO_TERMINAL, DEMO_TERMINAL_SYMBOLS, DEMO_KEYS, DEMO_CAPTURE, DEMO_CAPTURE_FRAMES,
// DEMO_CAPTURE_BORDER, DEMO_CLOCK,
// DEMO_SPEED, DEMO_RECORD, DEMO_RECORD_FRAMES, DEMO_WINDOW_BORDER, DEMO_STATS and DEMO_DOS_DIR through `lookup` (getenv
// in a program). On a bad value returns false with a one-line message naming the variable and what it accepts.
bool ParseSettings(const std::function<const char*(const char*)>& lookup, Settings& out, std::string& error);

// The machine's own DEMO_* settings, every name ParseSettings reads.
std::span<const std::string_view> SettingNames();

// The names of the variables set in the environment (all of them, or only
// the DEMO_* ones): a one-line refusal of the first DEMO_* name that is
// neither a setting nor a name the project's scripts read, with the names of
// the settings; empty when there is none.
std::string CheckSettingNames(const std::vector<std::string_view>& names);

// The checks of the host that the settings need before anything runs
// (DEMO_CAPTURE's and DEMO_DOS_DIR's directories, DEMO_RECORD's target): a
// one-line reason naming the variable, or empty when all can be honoured.
std::string CheckHostPaths(const Settings& settings);

// The pieces, for tests and fuzzing.
bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string& error);
bool ParseClock(std::string_view text, uint32_t& seconds, std::string& error);
bool ParseFrameRange(std::string_view text, uint64_t& first, uint64_t& last, std::string& error,
                     std::string_view variable = "DEMO_CAPTURE_FRAMES");
// The set-1 scan code of a key name of the script (esc, enter, space, a-z, 0-9), 0 if unknown.
uint8_t ScanCodeForName(std::string_view name);

}  // namespace pc
