#include "platform/settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/display/capture.h"
#include "platform/quote.h"

namespace pc {

namespace {

constexpr uint64_t kMaxRefresh = 1'000'000'000'000ull;  // far beyond any run

// Every DEMO_* name that may be in a program's environment. The machine's own
// settings (ParseSettings reads each; a new one goes here and there), then the
// names that the project's scripts and tests read, which the programs they
// run inherit. Any other DEMO_* name is a mistyped setting and is refused.
// (In this order: the settings fuzzer's seeds give the values so; a new one goes last.)
constexpr std::string_view kMachineSettings[] = {
    "DEMO_DISPLAY",          "DEMO_KEYS",          "DEMO_CAPTURE",
    "DEMO_CAPTURE_FRAMES",   "DEMO_CLOCK",         "DEMO_SPEED",
    "DEMO_RECORD",           "DEMO_STATS",         "DEMO_DOS_DIR",
    "DEMO_RECORD_FRAMES",    "DEMO_TERMINAL",      "DEMO_CAPTURE_BORDER",
    "DEMO_TERMINAL_SYMBOLS", "DEMO_WINDOW_BORDER",
};
constexpr std::string_view kScriptSettings[] = {
    "DEMO_WEB_PORT",        // ./demo web
    "DEMO_BENCH_REPS",      // ./demo bench
    "DEMO_JOBS",            // the page's build
    "DEMO_WEB_CLIP_BYTES",  // the page's index (platform/display/web/index.sh)
    "DEMO_SOAK_REFRESHES",  // tests/soak_test.cpp
    "DEMO_TEST_VERBOSE",    // tests/terminal_tmux_test.cpp
};

bool ParseNumber(std::string_view s, uint64_t& v) {
  if (s.empty() || s.size() > 13) {
    return false;
  }
  for (const char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && v <= kMaxRefresh;
}

}  // namespace

uint8_t ScanCodeForName(std::string_view name) {
  if (name == "esc") return 0x01;
  if (name == "enter") return 0x1C;
  if (name == "space") return 0x39;
  if (name.size() == 1) {
    static constexpr char kLetters[] = "qwertyuiopasdfghjklzxcvbnm";
    static constexpr uint8_t kLetterScans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                               0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                               0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    const char c = name[0];
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x02 + (c - '1'));
    if (c == '0') return 0x0B;
    for (int i = 0; i < 26; ++i) {
      if (kLetters[i] == c) return kLetterScans[i];
    }
  }
  return 0;
}

bool ParseKeyScript(std::string_view text, std::vector<ScriptedKey>& out, std::string& error) {
  out.clear();
  const std::string accepts =
      "DEMO_KEYS accepts comma-separated NAME@T (tap) or NAME@T..U (hold) by refresh number, "
      "NAME one of esc, enter, space, a-z, 0-9";
  if (text.empty()) {
    return true;
  }
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t comma = text.find(',', pos);
    const std::string_view item =
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    const size_t at = item.find('@');
    if (at == std::string_view::npos) {
      error = "DEMO_KEYS: " + Quoted(item) + " has no '@'; " + accepts;
      return false;
    }
    const std::string_view name = item.substr(0, at);
    const std::string_view when = item.substr(at + 1);
    const uint8_t scan = ScanCodeForName(name);
    if (scan == 0) {
      error = "DEMO_KEYS: unknown key name " + Quoted(name) + "; " + accepts;
      return false;
    }
    ScriptedKey k;
    k.scan = scan;
    const size_t dots = when.find("..");
    if (dots == std::string_view::npos) {
      if (!ParseNumber(when, k.press)) {
        error = "DEMO_KEYS: bad refresh number " + Quoted(when) + "; " + accepts;
        return false;
      }
      k.release = k.press + 1;  // a tap: down for one refresh
    } else {
      if (!ParseNumber(when.substr(0, dots), k.press) || !ParseNumber(when.substr(dots + 2), k.release)) {
        error = "DEMO_KEYS: bad refresh range " + Quoted(when) + "; " + accepts;
        return false;
      }
      if (k.release <= k.press) {
        error = "DEMO_KEYS: range " + Quoted(when) + " ends before it starts; " + accepts;
        return false;
      }
    }
    out.push_back(k);
    if (comma == std::string_view::npos) {
      break;
    }
    pos = comma + 1;
  }
  return true;
}

bool ParseClock(std::string_view text, uint32_t& seconds, std::string& error) {
  const auto bad = [&] {
    error = "DEMO_CLOCK: " + Quoted(text) + " is not a time of day; it accepts HH:MM:SS from 00:00:00 to 23:59:59";
    return false;
  };
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
    return bad();
  }
  uint64_t h = 0, m = 0, s = 0;
  if (!ParseNumber(text.substr(0, 2), h) || !ParseNumber(text.substr(3, 2), m) || !ParseNumber(text.substr(6, 2), s) ||
      h > 23 || m > 59 || s > 59) {
    return bad();
  }
  seconds = static_cast<uint32_t>(h * 3600 + m * 60 + s);
  return true;
}

bool ParseFrameRange(std::string_view text, uint64_t& first, uint64_t& last, std::string& error,
                     std::string_view variable) {
  const size_t dots = text.find("..");
  if (dots == std::string_view::npos || !ParseNumber(text.substr(0, dots), first) ||
      !ParseNumber(text.substr(dots + 2), last) || last < first) {
    error =
        std::string(variable) + ": " + Quoted(text) + " is not a range; it accepts A..B with refresh numbers A <= B";
    return false;
  }
  return true;
}

namespace {

template <typename T>
struct Choice {
  std::string_view word;
  T value;
};

// `value` is one of the words of `choices`; else the error names the variable
// and every word it accepts.
template <typename T, size_t N>
bool ParseChoice(const char* name, std::string_view value, const Choice<T> (&choices)[N], T& out, std::string& error) {
  for (const Choice<T>& c : choices) {
    if (value == c.word) {
      out = c.value;
      return true;
    }
  }
  std::string accepts;
  for (size_t i = 0; i < N; ++i) {
    accepts += i == 0 ? "" : i + 1 == N ? " or " : ", ";
    accepts += choices[i].word;
  }
  error = std::string(name) + ": " + Quoted(value) + " is not valid; it accepts " + accepts;
  return false;
}

constexpr Choice<DisplayKind> kDisplays[] = {
    {"window", DisplayKind::Window}, {"headless", DisplayKind::Headless}, {"terminal", DisplayKind::Terminal}};
constexpr Choice<TerminalForm> kTerminalForms[] = {{"kitty", TerminalForm::Kitty},
                                                   {"sixel", TerminalForm::Sixel},
                                                   {"symbols", TerminalForm::Symbols},
                                                   {"256", TerminalForm::Colors256}};
constexpr Choice<TerminalSymbols> kTerminalSymbols[] = {{"blocks", TerminalSymbols::Blocks},
                                                        {"sextants", TerminalSymbols::Sextants}};
constexpr Choice<Speed> kSpeeds[] = {{"paced", Speed::Paced}, {"max", Speed::Max}};

// A directory's path: any but the empty one (whether it exists is checked later).
bool ParseDirectory(const char* name, const char* value, std::string& out, std::string& error) {
  out = value;
  if (out.empty()) {
    error = std::string(name) + ": empty; it accepts the path of an existing directory";
    return false;
  }
  return true;
}

// A path ending in .gif (any case) that names a file, not a directory.
bool ParseRecordPath(const char* value, std::string& out, std::string& error) {
  out = value;
  std::string tail = out.size() > 4 ? out.substr(out.size() - 4) : std::string();
  for (char& c : tail) {
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (tail == ".gif" && out[out.size() - 5] != '/') {
    return true;
  }
  error = "DEMO_RECORD: " + (out.empty() ? std::string("empty") : Quoted(out) + " does not end in .gif") +
          "; it accepts the path of a .gif file to write";
  return false;
}

// A..B, or A..B/N for every Nth refresh from A (a smaller file of a long run).
bool ParseRecordFrames(std::string_view s, Settings& out, std::string& error) {
  const size_t slash = s.find('/');
  if (slash != std::string_view::npos) {
    if (!ParseNumber(s.substr(slash + 1), out.record_every) || out.record_every == 0) {
      error = "DEMO_RECORD_FRAMES: " + Quoted(s) + " has a bad step; it accepts A..B or A..B/N with N >= 1";
      return false;
    }
    s = s.substr(0, slash);
  }
  if (!ParseFrameRange(s, out.record_first, out.record_last, error, "DEMO_RECORD_FRAMES")) {
    return false;
  }
  out.record_range = true;
  return true;
}

// 1 or 0.
bool ParseSwitch(const char* name, std::string_view s, bool& out, std::string& error) {
  if (s == "1") {
    out = true;
  } else if (s != "0") {
    error = std::string(name) + ": " + (s.empty() ? std::string("empty") : Quoted(s) + " is not valid") +
            "; it accepts 1 or 0";
    return false;
  }
  return true;
}

}  // namespace

std::span<const std::string_view> SettingNames() { return kMachineSettings; }

std::string CheckSettingNames(const std::vector<std::string_view>& names) {
  for (const std::string_view name : names) {
    if (name.substr(0, 5) != "DEMO_" ||
        std::find(std::begin(kMachineSettings), std::end(kMachineSettings), name) != std::end(kMachineSettings) ||
        std::find(std::begin(kScriptSettings), std::end(kScriptSettings), name) != std::end(kScriptSettings)) {
      continue;
    }
    std::string known;
    for (const std::string_view k : kMachineSettings) {
      known += (known.empty() ? "" : ", ") + std::string(k);
    }
    // The name is outside input too: shown as a quoted value is, without the quotes.
    const std::string shown = Quoted(name);
    return shown.substr(1, shown.size() - 2) + ": no such setting; the settings are " + known;
  }
  return {};
}

bool ParseSettings(const std::function<const char*(const char*)>& lookup, Settings& out, std::string& error) {
  out = Settings{};
  // Each variable that is set must parse; the first that does not is the error.
  if (const char* v = lookup("DEMO_DISPLAY");
      v != nullptr && !ParseChoice("DEMO_DISPLAY", v, kDisplays, out.display, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_TERMINAL");
      v != nullptr && !ParseChoice("DEMO_TERMINAL", v, kTerminalForms, out.terminal, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_TERMINAL_SYMBOLS");
      v != nullptr && !ParseChoice("DEMO_TERMINAL_SYMBOLS", v, kTerminalSymbols, out.terminal_symbols, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_KEYS"); v != nullptr) {
    // Set but empty is a script that lost its keys (an unset variable in a
    // shell line), not a run without keys: said, like every other empty value.
    if (*v == '\0') {
      error = "DEMO_KEYS: empty; it accepts comma-separated NAME@T (tap) or NAME@T..U (hold) by refresh number";
      return false;
    }
    if (!ParseKeyScript(v, out.keys, error)) {
      return false;
    }
  }
  if (const char* v = lookup("DEMO_CAPTURE");
      v != nullptr && !ParseDirectory("DEMO_CAPTURE", v, out.capture_dir, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_CAPTURE_FRAMES"); v != nullptr) {
    if (!ParseFrameRange(v, out.capture_first, out.capture_last, error)) {
      return false;
    }
    out.capture_range = true;
  }
  if (const char* v = lookup("DEMO_CLOCK"); v != nullptr && !ParseClock(v, out.clock_seconds, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_SPEED"); v != nullptr && !ParseChoice("DEMO_SPEED", v, kSpeeds, out.speed, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_RECORD"); v != nullptr && !ParseRecordPath(v, out.record, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_RECORD_FRAMES"); v != nullptr && !ParseRecordFrames(v, out, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_DOS_DIR"); v != nullptr && !ParseDirectory("DEMO_DOS_DIR", v, out.dos_dir, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_CAPTURE_BORDER");
      v != nullptr && !ParseSwitch("DEMO_CAPTURE_BORDER", v, out.capture_border, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_WINDOW_BORDER");
      v != nullptr && !ParseSwitch("DEMO_WINDOW_BORDER", v, out.window_border, error)) {
    return false;
  }
  if (const char* v = lookup("DEMO_STATS"); v != nullptr && !ParseSwitch("DEMO_STATS", v, out.stats, error)) {
    return false;
  }
  return true;
}

std::string CheckHostPaths(const Settings& settings) {
  if (!settings.capture_dir.empty()) {
    if (std::string why = CaptureSink::CheckDirectory(settings.capture_dir); !why.empty()) {
      return why;
    }
  }
  if (!settings.dos_dir.empty()) {
    struct stat st {};
    if (::stat(settings.dos_dir.c_str(), &st) != 0) {
      return "DEMO_DOS_DIR: directory " + Quoted(settings.dos_dir) + " " +
             (errno == ENOENT ? std::string("does not exist") : std::strerror(errno)) +
             "; it accepts the path of an existing directory";
    }
    if (!S_ISDIR(st.st_mode)) {
      return "DEMO_DOS_DIR: " + Quoted(settings.dos_dir) +
             " is not a directory; it accepts the path of an existing "
             "directory";
    }
  }
  if (!settings.record.empty()) {
    // The recording is written beside its target and renamed over it when
    // whole, so the target must be a plain file or nothing, never a device
    // or a directory that the rename would replace.
    struct stat st {};
    if (::stat(settings.record.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "DEMO_RECORD: " + Quoted(settings.record) +
             " is not a regular file; it accepts the path of a .gif file to "
             "write";
    }
  }
  return {};
}

}  // namespace pc
