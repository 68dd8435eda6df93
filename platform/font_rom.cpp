/*
 * Copies three font tables to their offsets in the font ROM segment of `ram`, which must be large
 * enough for them; without font_data.h it leaves `ram` unchanged.
 */
#include "platform/font_rom.h"

#include <cstring>

#include "platform/pc.h"
#if __has_include("platform/font_data.h")
#include "platform/font_data.h"
#define DEMO_FONT_DATA 1
#endif

namespace pc {

void InstallFontRom([[maybe_unused]] uint8_t* ram) {
#ifdef DEMO_FONT_DATA
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x8Offset), kRomFont8x8, sizeof kRomFont8x8);
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x14Offset), kFont8x14, sizeof kFont8x14);
  std::memcpy(ram + Linear(kFontRomSegment, kFont8x16Offset), kFont8x16, sizeof kFont8x16);
#endif
}

}  // namespace pc
