#pragma once
// The PC keyboard as the programs see it: the controller's data port (60h)
// holding the last scan code (set 1; release = code + 80h) with IRQ 1 raised
// for each, and the BIOS keyboard buffer in the BIOS data area (15
// character/scan words at 0040:001Eh, head at 001Ah, tail at 001Ch), which
// INT 16h and DOS read. The keyboard repeats a held key at the typematic
// rate; the BIOS's INT 09h translates each code with the shift state.

#include <cstdint>

namespace pc {

using Picos = int64_t;

// Set-1 scan codes used by name.
namespace scan {
constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kLeftShift = 0x2A;
constexpr uint8_t kRightShift = 0x36;
constexpr uint8_t kCtrl = 0x1D;
constexpr uint8_t kAlt = 0x38;
constexpr uint8_t kCapsLock = 0x3A;
constexpr uint8_t kF1 = 0x3B;
}  // namespace scan

class Keyboard {
 public:
  // `bda` points at the BIOS data area (linear 400h) of the machine's RAM.
  explicit Keyboard(uint8_t* bda);

  // Typematic defaults of the PC keyboard: 500 ms delay, 10.9 characters/s.
  static constexpr Picos kRepeatDelay = 500'000'000'000;
  static constexpr Picos kRepeatPeriod = 91'743'119'266;  // 1 / 10.9 s

  void Reset();  // empty buffer, no keys down
  // The keyboard: a key event at emulated time `now` puts its scan code on
  // port 60h (release: code + 80h) and raises IRQ 1, which the caller
  // delivers; a key held down repeats its make code at the typematic rate.
  void Press(uint8_t scan, bool extended, Picos now);
  void Release(uint8_t scan, bool extended, Picos now);
  // Time of the next typematic repeat, or -1 when no key is held.
  Picos NextRepeat() const;
  // One repeat of the held key, the one due at NextRepeat().
  void Repeat();
  // The BIOS's INT 09h: the code on port 60h into the shift state and, for a
  // key that gives one, its character/scan word into the buffer.
  void BiosInterrupt();
  bool LastExtended() const { return last_extended_; }

  uint8_t Port60() const { return port60_; }

  // The BIOS buffer.
  bool HasKey() const;
  uint16_t PeekKey() const;  // scan << 8 | character; only when HasKey()
  uint16_t TakeKey();        // only when HasKey()
  bool Push(uint16_t word);  // false (key dropped) when the buffer is full
  int Count() const;

  // The BIOS's translation of a make code with the current shift state:
  // character | scan << 8, 0 when the key gives nothing (shift keys).
  uint16_t Translate(uint8_t scan, bool extended) const;

 private:
  uint8_t* bda_;
  uint8_t port60_ = 0;
  bool last_extended_ = false;  // the code on port 60h came with the E0h prefix
  uint8_t held_ = 0;            // key repeating (0: none)
  bool held_extended_ = false;
  Picos next_repeat_ = -1;
  bool shift_l_ = false, shift_r_ = false, ctrl_ = false, alt_ = false, caps_ = false;
};

}  // namespace pc
