// cube: the program shell. Start-up text, the optional title font and title
// palette, the scrolling title, the shading ramp, then the render loop and
// back to the video mode found at start.

#include "programs/cube/cube.h"

#include "lib/gfx13.h"
#include "lib/pal.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace cube {

pc::FarPtr TitleFont{};

namespace {

constexpr uint16_t kVideoSeg = 0xA000;
constexpr int kRowBytes = 320;

void VideoBiosSetMode(uint8_t mode) {
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kSetMode, mode);
  pc::Int(pc::kVideoBios, r);
}

bool InRetrace() { return (pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0; }

// Rows 100..115 one pixel to the left, then the new column at x = 319.
void ScrollBandAndPut(const std::array<uint8_t, kGlyphSize>& column) {
  WaitRetraceStart();
  for (int y = kTitleTop; y < kTitleTop + kGlyphSize; ++y) {
    const uint16_t row = static_cast<uint16_t>(y * kRowBytes);
    // An upward move to the lower address: each byte is read before it is overwritten.
    pc::Move({.off = static_cast<uint16_t>(row + 1), .seg = kVideoSeg}, {.off = row, .seg = kVideoSeg}, kRowBytes - 1);
  }
  for (int y = kTitleTop; y < kTitleTop + kGlyphSize; ++y) {
    PutPixelSeg(319, static_cast<int16_t>(y), column[static_cast<size_t>(y - kTitleTop)], kVideoSeg);
  }
}

}  // namespace

void SetMode13h() { VideoBiosSetMode(0x13); }

void SetTextMode() { VideoBiosSetMode(0x03); }

void WaitRetraceStart() {
  while (InRetrace()) {
  }
  while (!InRetrace()) {
  }
}

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(pc::kDacWriteIndex, index);
  pc::Out(pc::kDacData, red);
  pc::Out(pc::kDacData, green);
  pc::Out(pc::kDacData, blue);
}

void PutPixelSeg(int16_t x, int16_t y, uint8_t color, uint16_t segment) {
  const uint16_t off = static_cast<uint16_t>(static_cast<uint16_t>(y) * 320u + static_cast<uint16_t>(x));
  pc::Poke(segment, off, color);
}

bool FileExists(std::string_view name) {
  // Read-only: a font or palette that may be read but not written is still
  // there to be read.
  pc::File f;
  if (!pc::TryOpen(name, pc::Access::Read, f)) {
    return false;
  }
  return pc::TryClose(f);
}

void FillFallbackFont() {
  for (uint16_t g = 0; g < kGlyphCount; ++g) {
    for (uint16_t c = 1; c <= kGlyphSize; ++c) {
      const uint16_t column = static_cast<uint16_t>(TitleFont.off + g * kGlyphBytes + (c - 1) * kGlyphSize);
      pc::Fill({.off = column, .seg = TitleFont.seg}, static_cast<uint8_t>(c), kGlyphSize);
    }
  }
}

void LoadFontAndPalette() {
  TitleFont = pc::Alloc(kTitleFontBytes);
  if (FileExists(kFontFile)) {
    pc::File f = pc::Open(kFontFile, pc::Access::Read);
    pc::Read(f, TitleFont, kTitleFontBytes);  // a longer file's tail is never read
    pc::Close(f);
  } else {
    FillFallbackFont();
  }
  if (!FileExists(kPaletteFile)) {
    pc::ConsoleWriteLine();
  }
  pc::ConsoleWriteLine();
  pc::ConsoleWrite(kPrompt);
  // The prompt asks for a key, so wait for one before the mode switch clears it.
  pc::ReadKey();
  SetMode13h();
  if (FileExists(kPaletteFile)) {
    LoadPaletteFile(kPaletteFile);
  }
}

void LoadPaletteFile(std::string_view name) {
  pc::File f = pc::Open(name, pc::Access::Read);
  const pc::FarPtr block = pc::Alloc(kPaletteFileBytes);
  pc::Read(f, block, kPaletteFileBytes);
  pc::Close(f);
  for (uint16_t i = 0; i < 256; ++i) {
    const uint16_t at = static_cast<uint16_t>(block.off + 3 * i);
    // Written unchanged: the DAC keeps the low six bits of each.
    SetPaletteEntry(static_cast<uint8_t>(i), pc::Peek(block.seg, at),
                    pc::Peek(block.seg, static_cast<uint16_t>(at + 1)),
                    pc::Peek(block.seg, static_cast<uint16_t>(at + 2)));
  }
  pc::Free(block, kPaletteFileBytes);
}

void ScrollTitle(std::string_view text) {
  std::array<uint8_t, kGlyphSize> column{};
  for (const char ch : text) {
    const uint16_t glyph =
        static_cast<uint16_t>(TitleFont.off + (static_cast<uint8_t>(ch) - kFirstGlyph) * kGlyphBytes);
    for (uint16_t c = 0; c < kGlyphSize; ++c) {
      for (uint16_t r = 0; r < kGlyphSize; ++r) {
        column[r] = pc::Peek(TitleFont.seg, static_cast<uint16_t>(glyph + c * kGlyphSize + r));
      }
      ScrollBandAndPut(column);
    }
    column.fill(0);  // the black gap after every character
    ScrollBandAndPut(column);
  }
}

void SetShadeRamp() {
  for (uint8_t i = 1; i <= kShadeRampLast; ++i) {
    pal::SetPaletteEntry(i, static_cast<uint8_t>(8 - i / 4), static_cast<uint8_t>(16 - i / 2),
                         static_cast<uint8_t>(32 - i));
  }
}

void Main() {
  pc::ClearScreen();
  LoadFontAndPalette();
  ScrollTitle(kTitle);
  SetTextMode();  // wipes the title and the title's palette
  pc::Free(TitleFont, kTitleFontBytes);
  TitleFont = {};
  gfx13::SetVideoMode(0x0013);
  SetShadeRamp();
  SpinCube();
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace cube
