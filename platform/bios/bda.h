#pragma once
// The machine's side of the BIOS data area: its bytes in emulated memory, and
// their state at power-on. The offsets are in platform/bios_data.h.

#include <cstdint>
#include <cstring>

#include "platform/bios_data.h"

namespace pc::bda {

inline uint8_t* At(uint8_t* ram, uint16_t off) { return ram + kSegment * 16 + off; }
inline uint16_t Word(uint8_t* ram, uint16_t off) {
  return static_cast<uint16_t>(At(ram, off)[0] | (At(ram, off)[1] << 8));
}
inline void SetWord(uint8_t* ram, uint16_t off, uint16_t v) {
  At(ram, off)[0] = static_cast<uint8_t>(v);
  At(ram, off)[1] = static_cast<uint8_t>(v >> 8);
}

inline void Init(uint8_t* ram) {
  std::memset(At(ram, 0), 0, 0x100);
  SetWord(ram, kEquipment, 0x0021);  // FPU-less, 80x25 colour initial video
  SetWord(ram, kKeyboardHead, kKeyboardBuffer);
  SetWord(ram, kKeyboardTail, kKeyboardBuffer);
  SetWord(ram, kKeyboardBufferStart, kKeyboardBuffer);
  SetWord(ram, kKeyboardBufferEnd, kKeyboardBuffer + 32);
}

inline void SetTicks(uint8_t* ram, uint32_t ticks, bool rolled_over) {
  uint8_t* p = At(ram, kTimerTicks);
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(ticks >> (8 * i));
  }
  if (rolled_over) {
    *At(ram, kMidnightFlag) = 1;
  }
}

}  // namespace pc::bda
