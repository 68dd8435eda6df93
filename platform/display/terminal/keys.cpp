#include "platform/display/terminal/keys.h"

#include <array>

namespace pc::terminal {

namespace {

constexpr char kEsc = 0x1B;

// US layout: the characters of the keys from '-' to '/' unshifted and shifted.
struct Punct {
  char plain, shifted;
  uint16_t usage;
};
constexpr Punct kPunct[] = {
    {'-', '_', 0x2D},  {'=', '+', 0x2E}, {'[', '{', 0x2F}, {']', '}', 0x30}, {'\\', '|', 0x31}, {';', ':', 0x33},
    {'\'', '"', 0x34}, {'`', '~', 0x35}, {',', '<', 0x36}, {'.', '>', 0x37}, {'/', '?', 0x38},
};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";  // Shift + 0..9

// Kitty keyboard protocol code points of the keys that have no character.
uint16_t KittyFunctional(int code) {
  switch (code) {
    case 27:
      return usage::kEscape;
    case 13:
      return usage::kEnter;
    case 9:
      return usage::kTab;
    case 127:
      return usage::kBackspace;
    case 57414:
      return usage::kEnter;  // keypad Enter
    case 57441:
      return usage::kLeftShift;
    case 57442:
      return usage::kLeftCtrl;
    case 57443:
      return usage::kLeftAlt;
    case 57447:
      return usage::kRightShift;
    case 57448:
      return usage::kRightCtrl;
    case 57449:
      return usage::kRightAlt;
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) {  // keypad 0..9: the digit keys
    return code == 57399 ? usage::k0 : static_cast<uint16_t>(usage::k1 + (code - 57400));
  }
  return 0;
}

// The key of CSI number ~.
uint16_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return usage::kHome;
    case 2:
      return usage::kInsert;
    case 3:
      return usage::kDelete;
    case 4:
    case 8:
      return usage::kEnd;
    case 5:
      return usage::kPageUp;
    case 6:
      return usage::kPageDown;
    case 23:
      return usage::kF1 + 10;
    case 24:
      return usage::kF1 + 11;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return static_cast<uint16_t>(usage::kF1 + (n - 11));      // F1..F5
  if (n >= 17 && n <= 21) return static_cast<uint16_t>(usage::kF1 + 5 + (n - 17));  // F6..F10
  return 0;
}

// The key of CSI [1;mods] letter and SS3 letter.
uint16_t LetterKey(char final) {
  switch (final) {
    case 'A':
      return usage::kUp;
    case 'B':
      return usage::kDown;
    case 'C':
      return usage::kRight;
    case 'D':
      return usage::kLeft;
    case 'H':
      return usage::kHome;
    case 'F':
      return usage::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint16_t>(usage::kF1 + (final - 'P'));
    case 'M':
      return usage::kEnter;  // keypad Enter in application mode
    default:
      return 0;
  }
}

void Tap(uint16_t key, uint8_t mods, std::vector<KeyEvent>& out) {
  if (key != 0) {
    out.push_back(KeyEvent{KeyEvent::Kind::Tap, key, mods, 0, {}});
  }
}

// One byte that is not the start of an escape sequence, with `mods` held.
void Byte(unsigned char c, uint8_t mods, std::vector<KeyEvent>& out) {
  switch (c) {
    case '\r':
    case '\n':
      return Tap(usage::kEnter, mods, out);
    case '\t':
      return Tap(usage::kTab, mods, out);
    case 0x7F:
    case 0x08:
      return Tap(usage::kBackspace, mods, out);
    case 0x03:
      out.push_back(KeyEvent{KeyEvent::Kind::Interrupt, 0, 0, 0, {}});
      return;
    case 0x1A:
      out.push_back(KeyEvent{KeyEvent::Kind::Suspend, 0, 0, 0, {}});
      return;
    case 0x00:
      return Tap(usage::kSpace, static_cast<uint8_t>(mods | kCtrl), out);
    default:
      break;
  }
  if (c >= 0x01 && c <= 0x1A) {  // Ctrl + letter
    return Tap(static_cast<uint16_t>(usage::kA + (c - 1)), static_cast<uint8_t>(mods | kCtrl), out);
  }
  if (c >= 0x20 && c < 0x7F) {
    const CharKey k = KeyForChar(c);
    return Tap(k.usage, static_cast<uint8_t>(mods | (k.shift ? kShift : 0)), out);
  }
}

// Numbers of a parameter string "1;5:3;..." as fields of sub-fields; an empty one is -1.
std::vector<std::vector<int>> Fields(std::string_view s) {
  std::vector<std::vector<int>> fields(1, std::vector<int>(1, -1));
  for (const char c : s) {
    if (c == ';') {
      fields.emplace_back(1, -1);
    } else if (c == ':') {
      fields.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& v = fields.back().back();
      v = v < 0 ? c - '0' : (v > 1'000'000 ? v : v * 10 + (c - '0'));
    }
  }
  return fields;
}

}  // namespace

CharKey KeyForChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return {static_cast<uint16_t>(usage::kA + (c - 'a')), false};
  if (c >= 'A' && c <= 'Z') return {static_cast<uint16_t>(usage::kA + (c - 'A')), true};
  if (c == '0') return {usage::k0, false};
  if (c >= '1' && c <= '9') return {static_cast<uint16_t>(usage::k1 + (c - '1')), false};
  if (c == ' ') return {usage::kSpace, false};
  for (int d = 0; d < 10; ++d) {
    if (c == static_cast<char32_t>(kShiftedDigits[d])) {
      return {d == 0 ? usage::k0 : static_cast<uint16_t>(usage::k1 + d - 1), true};
    }
  }
  for (const Punct& p : kPunct) {
    if (c == static_cast<char32_t>(p.plain)) return {p.usage, false};
    if (c == static_cast<char32_t>(p.shifted)) return {p.usage, true};
  }
  return {};
}

void KeyDecoder::Feed(std::string_view bytes, int64_t now_ns, std::vector<KeyEvent>& out) {
  if (bytes.empty()) {
    return;
  }
  const std::string before = pending_;
  pending_.append(bytes);
  Drain(false, out);
  // An unfinished sequence waits from its last byte on.
  if (!pending_.empty() && pending_ != before) {
    pending_since_ = now_ns;
  }
}

void KeyDecoder::Expire(int64_t now_ns, std::vector<KeyEvent>& out) {
  if (!pending_.empty() && now_ns >= pending_since_ + kEscapeWaitNs) {
    Drain(true, out);
  }
}

void KeyDecoder::Drain(bool flush, std::vector<KeyEvent>& out) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    const std::string_view rest = std::string_view(pending_).substr(pos);
    const auto c = static_cast<unsigned char>(rest[0]);
    if (c == kEsc) {
      const size_t n = Sequence(rest, out);
      if (n == 0) {
        if (!flush) {
          break;
        }
        // Nothing followed: a lone Escape is the key; an unfinished
        // sequence is dropped whole.
        if (rest.size() == 1) {
          Tap(usage::kEscape, 0, out);
        }
        pos = pending_.size();
        break;
      }
      pos += n;
    } else if (c >= 0x80) {
      // A UTF-8 character: no key of the PC keyboard has it.
      const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (rest.size() < len && !flush) {
        break;
      }
      pos += std::min(len, rest.size());
    } else {
      Byte(c, 0, out);
      ++pos;
    }
  }
  pending_.erase(0, pos);
}

size_t KeyDecoder::Sequence(std::string_view s, std::vector<KeyEvent>& out) {
  if (s.size() < 2) {
    return 0;
  }
  const char second = s[1];
  if (second == '[') {
    if (s.size() >= 3 && s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
      if (s.size() < 4) {
        return 0;
      }
      if (s[3] >= 'A' && s[3] <= 'E') {
        Tap(static_cast<uint16_t>(usage::kF1 + (s[3] - 'A')), 0, out);
      }
      return 4;
    }
    size_t i = 2;
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x3F) {
      ++i;
    }
    if (i == s.size()) {
      return s.size() > 64 ? s.size() : 0;  // an endless "sequence" is dropped
    }
    const char final = s[i];
    if (final >= 0x40 && final <= 0x7E) {
      Csi(s.substr(2, i - 2), final, out);
      return i + 1;
    }
    return i;  // broken: drop what was read
  }
  if (second == 'O') {
    if (s.size() < 3) {
      return 0;
    }
    Tap(LetterKey(s[2]), 0, out);
    return 3;
  }
  if (second == kEsc) {
    Tap(usage::kEscape, 0, out);  // ESC ESC: the first one on its own
    return 1;
  }
  if (static_cast<unsigned char>(second) >= 0x80) {
    Tap(usage::kEscape, 0, out);
    return 1;
  }
  Byte(static_cast<unsigned char>(second), kAlt, out);  // Alt sends ESC before the key
  return 2;
}

void KeyDecoder::Csi(std::string_view params, char final, std::vector<KeyEvent>& out) {
  if (!params.empty() && params[0] == '?') {
    KeyEvent report{KeyEvent::Kind::Report, 0, 0, final, {}};
    for (const std::vector<int>& f : Fields(params.substr(1))) {
      report.params.push_back(f[0]);
    }
    out.push_back(std::move(report));
    return;
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) {
    return;  // another private answer (CSI > ... c): not a key
  }
  const std::vector<std::vector<int>> f = Fields(params);
  const int number = f[0][0];
  const int mod_field = f.size() > 1 && f[1][0] > 0 ? f[1][0] : 1;
  const auto mods = static_cast<uint8_t>((mod_field - 1) & (kShift | kAlt | kCtrl));
  // The kitty protocol with event types gives press (1), repeat (2), release (3).
  // A press with no modifiers may leave the field out.
  const bool has_event = event_types_ || (f.size() > 1 && f[1].size() > 1);
  const int event = f.size() > 1 && f[1].size() > 1 && f[1][1] > 0 ? f[1][1] : 1;

  uint16_t key = 0;
  uint8_t tap_mods = mods;
  if (final == 'u') {
    if (number == 'c' && (mods & kCtrl) != 0) {
      if (event == 1) out.push_back(KeyEvent{KeyEvent::Kind::Interrupt, 0, 0, 0, {}});
      return;
    }
    if (number == 'z' && (mods & kCtrl) != 0) {
      if (event == 1) out.push_back(KeyEvent{KeyEvent::Kind::Suspend, 0, 0, 0, {}});
      return;
    }
    key = KittyFunctional(number);
    if (key == 0 && number >= 0x20 && number < 0x7F) {
      const CharKey k = KeyForChar(static_cast<char32_t>(number));
      key = k.usage;
      tap_mods = static_cast<uint8_t>(mods | (k.shift ? kShift : 0));
    }
  } else if (final == '~') {
    key = TildeKey(number);
  } else if (final == 'Z') {
    key = usage::kTab;
    tap_mods = static_cast<uint8_t>(mods | kShift);
  } else {
    key = LetterKey(final);
  }
  if (key == 0) {
    return;
  }
  if (!has_event) {
    Tap(key, tap_mods, out);
  } else if (event == 1) {
    out.push_back(KeyEvent{KeyEvent::Kind::Press, key, 0, 0, {}});
  } else if (event == 3) {
    out.push_back(KeyEvent{KeyEvent::Kind::Release, key, 0, 0, {}});
  }
  // event 2 is the terminal's repeat: the emulated keyboard repeats on its own.
}

}  // namespace pc::terminal
