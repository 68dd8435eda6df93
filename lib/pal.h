#pragma once
// pal: one DAC entry at a time. No initialisation.

#include <cstdint>

namespace pal {

// Index to 3C8h, then red, green, blue to 3C9h; the DAC keeps 6 bits of each.
void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace pal
