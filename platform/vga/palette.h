#pragma once
// The DAC contents the video BIOS loads at a mode set.

#include <array>
#include <cstddef>

#include "platform/frame.h"

namespace pc::vga_palette {

// Mode 13h: the 16 EGA colours, a 16-step grey ramp, nine 24-entry hue wheels
// (three intensities times three saturations) and eight blacks.
const std::array<Rgb6, 256>& Default256();
// Colour text and the 350- and 480-line modes: the 64 EGA colours rgbRGB in
// entries 0..63, the rest black.
const std::array<Rgb6, 256>& Ega64();
// The 200-line modes (a CGA's colours): bits 0-2 of the index red, green and
// blue at 2/3, bit 4 the intensity adding 1/3 to each, 6 brown rather than
// dark yellow; bits 3 and 5 ignored. Entries 64..255 black.
const std::array<Rgb6, 256>& Cga200();
// Monochrome text: grey levels from the video (bit 3) and intensity (bit 4) lines.
const std::array<Rgb6, 256>& Mono();

}  // namespace pc::vga_palette
