#pragma once
// cube: the title "THE 3D TEXTURED CUBE IS NOW REALITY" scrolls across the
// middle of the screen in a 16x16 colour font, then a perspective-projected,
// Gouraud-shaded cube spins through a back buffer until Escape.
//
// The shell (cube.cpp) owns the optional files "rock.fnt" and "pallette.col",
// the title and the shading ramp; the render loop (spincube.cpp) owns the model.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace cube {

// ---------------------------------------------------------------------------
// Shell.

// 62 glyphs (characters 32..93) of 16 columns x 16 rows, stored column by
// column: glyph ch, column c, row r (1-based) is byte (ch - 32) * 256 + (c - 1) * 16 + (r - 1).
constexpr uint16_t kFirstGlyph = 32;
constexpr uint16_t kGlyphCount = 62;
constexpr uint16_t kGlyphBytes = 256;
constexpr uint16_t kTitleFontBytes = kGlyphCount * kGlyphBytes;  // 15,872
constexpr uint16_t kPaletteFileBytes = 768;                      // 256 entries of red, green, blue
constexpr int kTitleTop = 100;                                   // the scrolled band: rows 100..115
constexpr int kGlyphSize = 16;
constexpr std::string_view kTitle = "THE 3D TEXTURED CUBE IS NOW REALITY";
constexpr std::string_view kFontFile = "rock.fnt";
constexpr std::string_view kPaletteFile = "pallette.col";
constexpr std::string_view kPrompt = "Hit any key to continue ...";
constexpr uint8_t kShadeRampLast = 31;  // ShadeRamp: entries 1..31

// The title font's heap block while it lives (LoadFontAndPalette to the
// release after the title); {} otherwise.
extern pc::FarPtr TitleFont;

// Private VGA routines.
void SetMode13h();
void SetTextMode();
// Returns just after a vertical retrace has begun (a retrace in progress runs out first).
void WaitRetraceStart();
void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// colour at segment:(y * 320 + x), the offset wrapping at 16 bits.
void PutPixelSeg(int16_t x, int16_t y, uint8_t color, uint16_t segment);

// True when the name is not empty and the file opens (read-only) and closes again.
bool FileExists(std::string_view name);
// Every glyph a solid block whose column c holds palette index c.
void FillFallbackFont();
void LoadFontAndPalette();
void LoadPaletteFile(std::string_view name);
// The band of rows 100..115 scrolls left one pixel per retrace while the
// glyphs of `text` (characters 32..93) enter at x = 319, each followed by a
// black gap column. Straight into video memory.
void ScrollTitle(std::string_view text);
// Palette entries 1..31: (8 - i / 4, 16 - i / 2, 32 - i), brightest blue first.
void SetShadeRamp();
void Main();

// ---------------------------------------------------------------------------
// Render loop.

struct Vertex {
  int16_t x = 0, y = 0, z = 0;
};
// A cube of edge 20 centred on the origin, corners numbered 1..8.
extern const std::array<Vertex, 8> CubeVertices;
// Two triangles a side, corner numbers clockwise on the screen when the side
// faces the viewer.
extern const std::array<std::array<uint16_t, 3>, 12> CubeFaces;

constexpr uint16_t kBackBufferBytes = 64000;  // cleared and copied each frame
// The filler may write two rows below the lowest corner, which can sit on row
// 199 or 200: spare bytes behind the frame keep those writes in our own block.
constexpr uint16_t kBackBufferBlock = kBackBufferBytes + 2 * 320 + 16;

// This frame's corners, index v - 1 for vertex v.
extern std::array<int16_t, 8> ScreenX;
extern std::array<int16_t, 8> ScreenY;
extern std::array<int16_t, 8> VertexShade;
extern pc::FarPtr BackBuffer;  // while SpinCube runs; {} otherwise

// Rotate, shade and project the eight corners for the angles (x, y, z axis).
void ProjectVertices(uint8_t spin_x, uint8_t spin_y, uint8_t spin_z);
// One frame into the draw target `buffer` (which is ScreenPtr/ScreenSeg):
// project, clear, fill the visible triangles, copy to the screen.
void DrawFrame(pc::FarPtr buffer, uint8_t spin_x, uint8_t spin_y, uint8_t spin_z);
// Allocates the back buffer, draws frames until port 60h shows Escape's press
// code (at least one frame), releases the buffer.
void SpinCube();

}  // namespace cube
