// The keyboard controller's data port, the BIOS's scan-code translation and its
// 15-key buffer in the BIOS data area, and the typematic repeat of a held key.

#include "platform/bios/keyboard.h"

#include "platform/bios/bda.h"

namespace pc {

namespace {

// US layout, set-1 make codes 00h..39h: unshifted and shifted characters.
constexpr char kPlain[0x3A] = {0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
                               9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
                               'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
                               'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
// Indexed like kPlain. Tab's entry is 0 because Translate gives Shift+Tab its own word; a 0 in
// kPlain means the key yields nothing.
constexpr char kShifted[0x3A] = {0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
                                 0,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
                                 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
                                 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

bool IsModifier(uint8_t scan) {
  return scan == scan::kLeftShift || scan == scan::kRightShift || scan == scan::kCtrl || scan == scan::kAlt ||
         scan == scan::kCapsLock || scan == 0x45 || scan == 0x46;
}

}  // namespace

Keyboard::Keyboard(uint8_t* bda) : bda_(bda) {}

void Keyboard::Reset() {
  port60_ = 0;
  held_ = 0;
  next_repeat_ = -1;
  shift_l_ = shift_r_ = ctrl_ = alt_ = caps_ = false;
  // Pointers are offsets from 0040:0000.
  bda_[bda::kKeyboardHead] = static_cast<uint8_t>(bda::kKeyboardBuffer);
  // The buffer offset 1Eh fits in the low byte. The ring's start and end words are not set here;
  // Next reads them, so bda::Init must have run.
  bda_[bda::kKeyboardHead + 1] = 0;
  bda_[bda::kKeyboardTail] = static_cast<uint8_t>(bda::kKeyboardBuffer);
  bda_[bda::kKeyboardTail + 1] = 0;
}

uint16_t Keyboard::Translate(uint8_t scan, bool extended) const {
  const bool shift = shift_l_ || shift_r_;
  if (extended) {
    // Grey keys: cursor block and keypad Enter/slash give E0h or an extended code.
    if (scan == 0x1C) return static_cast<uint16_t>(0xE00D);
    if (scan == 0x35) return static_cast<uint16_t>(0xE02F);
    if (IsModifier(scan)) return 0;
    return static_cast<uint16_t>((scan << 8) | 0xE0);
  }
  if (IsModifier(scan)) {
    return 0;
  }
  if (scan >= 0x3B && scan <= 0x44) {  // F1..F10
    // Alt outranks Ctrl, and Ctrl outranks Shift. Shift+F3 arrives as 3Dh: 54h + 2 = 56h, so the
    // word is 5600h.
    const uint8_t base = alt_ ? 0x68 : ctrl_ ? 0x5E : shift ? 0x54 : 0x3B;
    return static_cast<uint16_t>((base + (scan - 0x3B)) << 8);
  }
  if (scan == 0x57 || scan == 0x58) {  // F11, F12
    const uint8_t base = alt_ ? 0x8B : ctrl_ ? 0x89 : shift ? 0x87 : 0x85;
    return static_cast<uint16_t>((base + (scan - 0x57)) << 8);
  }
  if (scan >= 0x47 && scan <= 0x53) {  // keypad with Num Lock off: cursor keys
    return static_cast<uint16_t>(scan << 8);
  }
  if (scan >= sizeof kPlain) {
    return 0;
  }
  char c = kPlain[scan];
  if (c == 0) {
    return 0;
  }
  if (alt_) {
    return static_cast<uint16_t>(scan << 8);  // Alt+key: extended code, no character
  }
  if (ctrl_) {
    // Letters become control codes 1 to 26: Ctrl+C is scan 2Eh with 'c' - 'a' + 1 = 3, giving
    // 2E03h.
    if (IsLetter(c)) return static_cast<uint16_t>((scan << 8) | (c - 'a' + 1));
    if (scan == 0x1C) return static_cast<uint16_t>((scan << 8) | 10);
    if (scan == 0x01) return static_cast<uint16_t>((scan << 8) | 27);
    return 0;
  }
  // Caps Lock inverts Shift for letters only. With both on, A gives 'a' while 1 still gives '!'.
  const bool upper = IsLetter(c) ? (shift != caps_) : shift;
  c = upper ? kShifted[scan] : c;
  if (scan == 0x0F && shift) {
    return static_cast<uint16_t>(0x0F00);  // Shift+Tab
  }
  return static_cast<uint16_t>((scan << 8) | static_cast<uint8_t>(c));
}

// Only one code fits on the port, so BiosInterrupt has to run before the next event overwrites it.
// A newer key takes over the repeat from the one held before.
void Keyboard::Press(uint8_t scan, bool extended, Picos now) {
  port60_ = scan & 0x7F;
  last_extended_ = extended;
  if (!IsModifier(scan)) {
    held_ = scan;
    held_extended_ = extended;
    next_repeat_ = now + kRepeatDelay;
  }
}

void Keyboard::Release(uint8_t scan, bool extended, Picos /*now*/) {
  port60_ = static_cast<uint8_t>((scan & 0x7F) | 0x80);
  last_extended_ = extended;
  // The prefix must match too, since keypad Up and grey Up share code 48h. Releasing a key other
  // than the repeating one leaves the repeat alone.
  if (held_ == scan && held_extended_ == extended) {
    held_ = 0;
    next_repeat_ = -1;
  }
}

Picos Keyboard::NextRepeat() const { return held_ != 0 ? next_repeat_ : -1; }

// The keyboard resends the make code of the held key.
void Keyboard::Repeat() {
  if (held_ == 0) {
    return;
  }
  port60_ = held_;
  last_extended_ = held_extended_;
  // Added to the previous due time, not to the time of the call, so late calls do not lower the
  // average rate.
  next_repeat_ += kRepeatPeriod;
}

// Shift flags follow make and break codes alike; every break code then returns before translation.
void Keyboard::BiosInterrupt() {
  const uint8_t scan = port60_ & 0x7F;
  const bool press = (port60_ & 0x80) == 0;
  bool* shift = nullptr;
  switch (scan) {
    case scan::kLeftShift:
      shift = &shift_l_;
      break;
    case scan::kRightShift:
      shift = &shift_r_;
      break;
    case scan::kCtrl:
      shift = &ctrl_;
      break;
    case scan::kAlt:
      shift = &alt_;
      break;
    case scan::kCapsLock:
      if (press) {
        // Toggles on the make code alone. Press never records Caps Lock as held, so keeping it
        // down does not flip the state again.
        caps_ = !caps_;
      }
      break;
    default:
      break;
  }
  if (shift != nullptr) {
    *shift = press;
  }
  if (!press) {
    return;
  }
  const uint16_t word = Translate(scan, last_extended_);
  if (word != 0) {
    Push(word);
  }
}

namespace {
uint16_t Get(const uint8_t* bda, uint16_t off) { return static_cast<uint16_t>(bda[off] | (bda[off + 1] << 8)); }
void Set(uint8_t* bda, uint16_t off, uint16_t v) {
  bda[off] = static_cast<uint8_t>(v);
  bda[off + 1] = static_cast<uint8_t>(v >> 8);
}
// Steps one word round the ring. With the bounds bda::Init sets, 1Eh and 3Eh, 3Ch + 2 = 3Eh wraps
// to 1Eh.
uint16_t Next(const uint8_t* bda, uint16_t p) {
  p = static_cast<uint16_t>(p + 2);
  return p >= Get(bda, bda::kKeyboardBufferEnd) ? Get(bda, bda::kKeyboardBufferStart) : p;
}
}  // namespace

bool Keyboard::HasKey() const { return Get(bda_, bda::kKeyboardHead) != Get(bda_, bda::kKeyboardTail); }

uint16_t Keyboard::PeekKey() const { return Get(bda_, Get(bda_, bda::kKeyboardHead)); }

// Only the head moves. On an empty buffer it would pass the tail and Count would report 15 stale
// words, hence the HasKey precondition.
uint16_t Keyboard::TakeKey() {
  const uint16_t head = Get(bda_, bda::kKeyboardHead);
  const uint16_t word = Get(bda_, head);
  Set(bda_, bda::kKeyboardHead, Next(bda_, head));
  return word;
}

bool Keyboard::Push(uint16_t word) {
  const uint16_t tail = Get(bda_, bda::kKeyboardTail);
  const uint16_t next = Next(bda_, tail);
  // One of the 16 slots stays unused, because head equal to tail already means empty. With head
  // 1Eh and tail 3Ch, next is 1Eh and the key is dropped.
  if (next == Get(bda_, bda::kKeyboardHead)) {
    return false;  // full: the BIOS beeps and drops the key
  }
  Set(bda_, tail, word);
  Set(bda_, bda::kKeyboardTail, next);
  return true;
}

int Keyboard::Count() const {
  int n = 0;
  for (uint16_t p = Get(bda_, bda::kKeyboardHead); p != Get(bda_, bda::kKeyboardTail); p = Next(bda_, p)) {
    ++n;
  }
  return n;
}

}  // namespace pc
