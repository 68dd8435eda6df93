#pragma once
// The DAC contents the video BIOS loads at a mode set.

#include <array>
#include <cstddef>

#include "platform/frame.h"

namespace pc::vga_palette {

// Mode 13h: the 16 EGA colours, a 16-step grey ramp, nine 24-entry hue wheels
// (three intensities times three saturations) and eight blacks.
const std::array<Rgb6, 256>& Default256();
// Colour text: the 64 EGA colours rgbRGB in entries 0..63, the rest black.
const std::array<Rgb6, 256>& Ega64();
// Monochrome text: grey levels from the video (bit 3) and intensity (bit 4) lines.
const std::array<Rgb6, 256>& Mono();

}  // namespace pc::vga_palette
