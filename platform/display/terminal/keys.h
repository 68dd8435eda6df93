#pragma once
// What a terminal sends for keys, as keyboard positions. A terminal sends
// bytes: a character, a control byte, or an escape sequence for the cursor,
// editing and function keys, and, where it speaks the kitty keyboard
// protocol, a sequence for every press and release with its modifiers. The
// decoder turns that stream into USB HID keyboard usages (the positions the
// shared key map takes) and leaves the timing of releases to the display.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::terminal {

// USB HID keyboard usages (page 7) of the keys a terminal can name.
namespace usage {
inline constexpr uint16_t kA = 0x04;  // ..kA + 25 = Z
inline constexpr uint16_t k1 = 0x1E;  // ..k1 + 8 = 9
inline constexpr uint16_t k0 = 0x27;
inline constexpr uint16_t kEnter = 0x28;
inline constexpr uint16_t kEscape = 0x29;
inline constexpr uint16_t kBackspace = 0x2A;
inline constexpr uint16_t kTab = 0x2B;
inline constexpr uint16_t kSpace = 0x2C;
inline constexpr uint16_t kF1 = 0x3A;  // ..kF1 + 11 = F12
inline constexpr uint16_t kInsert = 0x49;
inline constexpr uint16_t kHome = 0x4A;
inline constexpr uint16_t kPageUp = 0x4B;
inline constexpr uint16_t kDelete = 0x4C;
inline constexpr uint16_t kEnd = 0x4D;
inline constexpr uint16_t kPageDown = 0x4E;
inline constexpr uint16_t kRight = 0x4F;
inline constexpr uint16_t kLeft = 0x50;
inline constexpr uint16_t kDown = 0x51;
inline constexpr uint16_t kUp = 0x52;
inline constexpr uint16_t kLeftCtrl = 0xE0;
inline constexpr uint16_t kLeftShift = 0xE1;
inline constexpr uint16_t kLeftAlt = 0xE2;
inline constexpr uint16_t kRightCtrl = 0xE4;
inline constexpr uint16_t kRightShift = 0xE5;
inline constexpr uint16_t kRightAlt = 0xE6;
}  // namespace usage

// Modifier bits held with a key.
inline constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4;

struct KeyEvent {
  enum class Kind : uint8_t {
    Tap,        // a press whose release the terminal never tells (legacy encoding)
    Press,      // kitty protocol: a real press
    Release,    // kitty protocol: a real release
    Interrupt,  // Ctrl+C reported as a key (kitty protocol, or a terminal without ISIG)
    Suspend,    // Ctrl+Z likewise
    Report,     // a terminal's answer to a query: CSI ? params final
  };
  Kind kind = Kind::Tap;
  uint16_t usage = 0;       // HID usage, for Tap/Press/Release
  uint8_t mods = 0;         // kShift | kAlt | kCtrl held with a Tap
  char final = 0;           // Report: 'c' (device attributes) or 'u' (kitty keyboard flags)
  std::vector<int> params;  // Report: the numbers
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The usage and the Shift it needs of a printable ASCII character on a US
// layout ('A' is Shift + A, '!' is Shift + 1); usage 0 when it has no key.
struct CharKey {
  uint16_t usage = 0;
  bool shift = false;
};
CharKey KeyForChar(char32_t c);

class KeyDecoder {
 public:
  // An Escape byte that nothing follows for this long is the Escape key;
  // a sequence's bytes arrive together, well inside it, even over ssh.
  static constexpr int64_t kEscapeWaitNs = 40'000'000;

  // Takes bytes read at wall time `now_ns` and appends the keys they complete.
  void Feed(std::string_view bytes, int64_t now_ns, std::vector<KeyEvent>& out);
  // A pending Escape (or an unfinished sequence) whose wait has run out by
  // `now_ns` becomes the Escape key (the unfinished rest is dropped).
  void Expire(int64_t now_ns, std::vector<KeyEvent>& out);
  // The terminal reports presses and releases (kitty keyboard protocol with
  // event types): a key sequence without an event type is then a press.
  void SetEventTypes(bool on) { event_types_ = on; }
  // When Expire has something to do; -1 when nothing is pending.
  int64_t Deadline() const { return pending_.empty() ? -1 : pending_since_ + kEscapeWaitNs; }

 private:
  // Decodes as much of pending_ as is complete; `flush` treats a lone ESC as the key.
  void Drain(bool flush, std::vector<KeyEvent>& out);
  // Length of the sequence at the start of `s` (0: incomplete), decoded into `out`.
  size_t Sequence(std::string_view s, std::vector<KeyEvent>& out);
  void Csi(std::string_view params, char final, std::vector<KeyEvent>& out);

  std::string pending_;
  int64_t pending_since_ = 0;
  bool event_types_ = false;
};

}  // namespace pc::terminal
