#pragma once
// Where the video BIOS keeps its character generators in the emulated ROM at
// C000h, so that INT 10h 1130h can hand out far pointers to them.

#include <cstdint>

namespace pc {

constexpr uint16_t kFontRomSegment = 0xC000;
constexpr uint16_t kFont8x8Offset = 0x1000;   // 256 characters x 8 bytes; 0-127 then 128-255
constexpr uint16_t kFont8x14Offset = 0x1800;  // 256 x 14
constexpr uint16_t kFont8x16Offset = 0x2600;  // 256 x 16

// Copy the font data into the machine's ROM area.
void InstallFontRom(uint8_t* ram);

}  // namespace pc
