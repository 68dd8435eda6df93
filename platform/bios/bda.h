#pragma once
// The BIOS data area at 0040:0000 (linear 400h): the fields the BIOS keeps and
// the programs read. Offsets are from 0040:0000.

#include <cstdint>
#include <cstring>

namespace pc::bda {

constexpr uint16_t kSegment = 0x0040;
constexpr uint16_t kEquipment = 0x10;
constexpr uint16_t kKeyboardFlags = 0x17;
constexpr uint16_t kKeyboardHead = 0x1A;
constexpr uint16_t kKeyboardTail = 0x1C;
constexpr uint16_t kKeyboardBuffer = 0x1E;  // 16 words, one always left free
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;          // word
constexpr uint16_t kPageSize = 0x4C;         // word, bytes
constexpr uint16_t kPageStart = 0x4E;        // word, offset of the active page
constexpr uint16_t kCursorPositions = 0x50;  // 8 words: column, row per page
constexpr uint16_t kCursorShape = 0x60;      // word: end line, start line
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcBase = 0x63;  // word: 3D4h or 3B4h
constexpr uint16_t kModeControl = 0x65;
constexpr uint16_t kTimerTicks = 0x6C;  // dword, ticks since midnight
constexpr uint16_t kMidnightFlag = 0x70;
constexpr uint16_t kKeyboardBufferStart = 0x80;  // word
constexpr uint16_t kKeyboardBufferEnd = 0x82;    // word
constexpr uint16_t kRowsMinusOne = 0x84;
constexpr uint16_t kCharHeight = 0x85;  // word
constexpr uint16_t kVideoControl = 0x87;

inline uint8_t* At(uint8_t* ram, uint16_t off) { return ram + 0x400 + off; }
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
