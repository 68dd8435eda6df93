#pragma once
// The cube worked out independently of the program, for every test that
// checks its pictures: the spinning cube frame by frame (rotation,
// projection, culling and the triangle filler's steppers), the scrolling
// title, the palettes it shows, and the bytes of the font and palette files
// the tests give it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame.h"

namespace cube_model {

constexpr int kW = 320;
constexpr int kH = 200;
// The system's own text, spelt out here so that a slip in the program's copy shows.
constexpr std::string_view kTitleText = "THE 3D TEXTURED CUBE IS NOW REALITY";
constexpr uint64_t kTitleColumns = 595;   // 35 characters x 17 columns
constexpr size_t kFontFileBytes = 15872;  // 62 glyphs of 16 x 16
constexpr size_t kPaletteFileBytes = 768;

// A cube corner on the screen: position and shade.
struct Corner {
  int x = 0, y = 0, shade = 0;
};
// The eight corners of cube frame `frame`.
std::array<Corner, 8> ModelCorners(unsigned frame);
// The screen of cube frame `frame` (0 the first after the title).
std::vector<uint8_t> ExpectedCubeFrame(unsigned frame);

// A title font: the colour of glyph `glyph` (character - 32) at column and row, 0-based.
using Font = std::function<uint8_t(int glyph, int column, int row)>;
uint8_t FallbackGlyph(int glyph, int column, int row);  // the program's own, without "rock.fnt"
uint8_t FixtureGlyph(int glyph, int column, int row);   // what FontFileBytes holds
// The screen after `n` title columns have entered at x = 319.
std::vector<uint8_t> ExpectedTitleFrame(uint64_t n, const Font& font);

// "rock.fnt" of `length` bytes: glyph g's column c (16 bytes) at g * 256 + c * 16.
std::string FontFileBytes(size_t length);
// "pallette.col" of `length` bytes, and the DAC entry its first 768 give.
std::string PaletteFileBytes(size_t length);
pc::Rgb6 FixturePaletteEntry(int i);

// The cube's palette: the mode's default with the shading ramp in 1..31.
std::array<pc::Rgb6, 256> CubePalette();

void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace cube_model
