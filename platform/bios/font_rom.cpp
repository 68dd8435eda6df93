/*
 * Copies the three character generators to fixed offsets in segment C000h of emulated memory,
 * where programs can read them through far pointers.
 */
#include "platform/bios/font_rom.h"

#include <cstring>

#include "platform/bios/font_data.h"
#include "platform/pc.h"

namespace pc {

void InstallFontRom(uint8_t* ram) {
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x8Offset), kRomFont8x8, sizeof kRomFont8x8);
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x14Offset), kFont8x14, sizeof kFont8x14);
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x16Offset), kFont8x16, sizeof kFont8x16);
}

}  // namespace pc
