// The emulated VGA's text scan-out: glyphs, attribute colours, blink, cursor, fonts, pages, written through its ports
// as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bios/font_data.h"
#include "platform/ports.h"
#include "tests/support/run.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaText = VgaTest;

// ---------------------------------------------------------------------------
// Text modes

// The DAC index a text attribute nibble shows as after a BIOS text mode set.
uint8_t TextDac(int nibble) {
  static const uint8_t kPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                       0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  return kPalette[nibble & 15];
}

void PutCell(std::vector<uint8_t>& ram, uint32_t base, int cols, int row, int col, uint8_t ch, uint8_t attr) {
  const uint32_t at = base + static_cast<uint32_t>((row * cols + col) * 2);
  ram[at] = ch;
  ram[at + 1] = attr;
}

// Check one cell against the glyph, colours, and what the ninth column shows.
void ExpectCell(const Frame& f, int col, int row, int cell_w, int cell_h, const uint8_t* glyph, uint8_t fg, uint8_t bg,
                bool ninth_repeats) {
  for (int line = 0; line < cell_h; ++line) {
    for (int x = 0; x < cell_w; ++x) {
      bool on = false;
      if (x < 8) {
        on = ((glyph[line] << x) & 0x80) != 0;
      } else {
        on = ninth_repeats && (glyph[line] & 1) != 0;
      }
      ASSERT_EQ(f.At(col * cell_w + x, row * cell_h + line), on ? fg : bg)
          << "cell " << col << "," << row << " line " << line << " x " << x;
    }
  }
}

TEST_F(VgaText, TextMode3RendersGlyphsInTheAttributeColors) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  EXPECT_EQ(ram_[kColorText], 0x20);
  EXPECT_EQ(ram_[kColorText + 1], 0x07);
  EXPECT_EQ(ram_[kColorText + 0x7FFF], 0x07);
  PutCell(ram_, kColorText, 80, 2, 5, 'A', 0x1E);
  PutCell(ram_, kColorText, 80, 24, 79, 0xC4, 0x4F);  // line-drawing: ninth column repeats the eighth
  PutCell(ram_, kColorText, 80, 0, 0, 0xB3, 0x07);    // not in C0h..DFh: ninth column is background
  const Frame f = Render(8);                          // the cursor at cell 0 in its dark phase
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  EXPECT_EQ(f.palette[0x3E], (Rgb6{63, 63, 21}));  // yellow
  ExpectCell(f, 5, 2, 9, 16, kFont8x16 + 'A' * 16, TextDac(0xE), TextDac(1), false);
  ExpectCell(f, 79, 24, 9, 16, kFont8x16 + 0xC4 * 16, TextDac(0xF), TextDac(4), true);
  ExpectCell(f, 0, 0, 9, 16, kFont8x16 + 0xB3 * 16, TextDac(7), TextDac(0), false);
  ExpectCell(f, 6, 2, 9, 16, kFont8x16 + ' ' * 16, TextDac(7), TextDac(0), false);
}

TEST_F(VgaText, BlinkBitHidesTheForegroundEvery16RefreshesAndLimitsTheBackground) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Crtc(kCrtcCursorStart, 0x20);                    // cursor off, so only the blink attribute matters
  PutCell(ram_, kColorText, 80, 1, 1, 'B', 0xCE);  // blinking yellow on red (bg 12 -> 4)
  const uint8_t* glyph = kFont8x16 + 'B' * 16;
  ExpectCell(Render(0), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  ExpectCell(Render(15), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  ExpectCell(Render(16), 1, 1, 9, 16, glyph, TextDac(4), TextDac(4), false);
  ExpectCell(Render(32), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(4), false);
  // Blink off: bit 7 is background intensity.
  vga_.ResetAttributeFlipFlop();
  vga_.Out(kAttrIndexData, 0x30);
  vga_.Out(kAttrIndexData, 0x04);
  ExpectCell(Render(16), 1, 1, 9, 16, glyph, TextDac(0xE), TextDac(0xC), false);
}

TEST_F(VgaText, CursorShowsOnItsScanLinesAndBlinksEvery8Refreshes) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  PutCell(ram_, kColorText, 80, 3, 10, 'c', 0x12);
  vga_.SetCursorLocation(3 * 80 + 10);
  EXPECT_EQ((vga_.Crtc(kCrtcCursorLocationHigh) << 8) | vga_.Crtc(kCrtcCursorLocationLow), 250);
  const uint8_t* glyph = kFont8x16 + 'c' * 16;
  // Every dot of lines [first, last] in the foreground, the glyph elsewhere.
  auto expect_cursor = [&](const Frame& f, int first, int last) {
    for (int line = 0; line < 16; ++line) {
      for (int x = 0; x < 8; ++x) {
        const bool on = (line >= first && line <= last) || ((glyph[line] << x) & 0x80) != 0;
        ASSERT_EQ(f.At(10 * 9 + x, 3 * 16 + line), on ? TextDac(2) : TextDac(1))
            << "line " << line << " x " << x << " refresh " << f.refresh;
      }
    }
  };
  expect_cursor(Render(0), 0x0D, 0x0E);  // mode 3's cursor: lines 0Dh..0Eh
  expect_cursor(Render(7), 0x0D, 0x0E);
  expect_cursor(Render(8), 1, 0);  // dark phase
  expect_cursor(Render(16), 0x0D, 0x0E);
  vga_.SetCursorShape(0x20, 0x0E);  // bit 5: no cursor
  expect_cursor(Render(0), 1, 0);
  vga_.SetCursorShape(0x00, 0x0F);  // a full block
  expect_cursor(Render(0), 0, 15);
  vga_.SetCursorShape(0x05, 0x03);  // start below end: nothing
  expect_cursor(Render(0), 1, 0);
}

TEST_F(VgaText, EightByEightFontGives50RowsOnThe400LineScreen) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  vga_.LoadFont8x8();
  EXPECT_EQ(vga_.Crtc(kCrtcMaxScanLine) & 0x1F, 7);
  EXPECT_EQ(vga_.Crtc(kCrtcCursorStart) & 0x1F, 6);
  EXPECT_EQ(vga_.Crtc(kCrtcCursorEnd) & 0x1F, 7);
  EXPECT_EQ(vga_.GetTiming().display_lines, 400);
  PutCell(ram_, kColorText, 80, 49, 3, 'Z', 0x0A);
  Crtc(kCrtcCursorStart, 0x20);
  const Frame f = Render();
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  ExpectCell(f, 3, 49, 9, 8, kRomFont8x8 + 'Z' * 8, TextDac(0xA), TextDac(0), false);
}

TEST_F(VgaText, FortyColumnModeIs360DotsWide) {
  ASSERT_TRUE(vga_.SetMode(0x01, false));
  PutCell(ram_, kColorText, 40, 24, 39, 'Q', 0x71);
  const Frame f = Render(8);  // cursor (at 0,0) in its off phase
  ASSERT_EQ(f.width, 360);
  ASSERT_EQ(f.height, 400);
  ExpectCell(f, 39, 24, 9, 16, kFont8x16 + 'Q' * 16, TextDac(1), TextDac(7), false);
}

// Mode 07h as the VGA's BIOS sets it: 720x400 in 9x16 cells like mode 03h,
// the underline on the cell's last line (0Fh); with 350 lines selected, the
// older 720x350 screen in 9x14 cells, underlined on line 0Dh.
TEST_F(VgaText, MonoMode7ReadsB0000AndUnderlinesAttribute01) {
  struct Case {
    int lines;
    int cell_h;
    const uint8_t* font;
    int underline;
  };
  for (const Case& c : {Case{400, 16, kFont8x16, 0x0F}, Case{350, 14, kFont8x14, 0x0D}}) {
    ModeSetOptions options;
    options.text_lines = c.lines;
    ASSERT_TRUE(vga_.SetMode(0x07, false, options));
    EXPECT_EQ(vga_.Misc() & 1, 0);
    EXPECT_EQ(ram_[kMonoText + 1], 0x07);
    PutCell(ram_, kMonoText, 80, 0, 1, 'M', 0x07);
    PutCell(ram_, kMonoText, 80, 0, 2, 'M', 0x01);
    PutCell(ram_, kMonoText, 80, 0, 3, 'M', 0x70);
    PutCell(ram_, kMonoText, 80, 0, 4, 'M', 0x0F);
    const Frame f = Render(8);
    ASSERT_EQ(f.width, 720) << c.lines;
    ASSERT_EQ(f.height, c.lines);
    const uint8_t* glyph = c.font + 'M' * c.cell_h;
    ExpectCell(f, 1, 0, 9, c.cell_h, glyph, 0x08, 0x00, false);
    ExpectCell(f, 3, 0, 9, c.cell_h, glyph, 0x00, 0x08, false);
    ExpectCell(f, 4, 0, 9, c.cell_h, glyph, 0x18, 0x00, false);
    EXPECT_EQ(f.palette[0x08], (Rgb6{42, 42, 42}));
    EXPECT_EQ(f.palette[0x18], (Rgb6{63, 63, 63}));
    for (int x = 0; x < 9; ++x) {
      EXPECT_EQ(f.At(2 * 9 + x, c.underline), 0x08) << x << " at " << c.lines << " lines";
    }
    EXPECT_NEAR(vga_.GetTiming().RefreshHz(), 28'322'000.0 / (900.0 * 449.0), 1e-9);
    EXPECT_EQ(vga_.GetTiming().display_lines, c.lines);
  }
}

TEST_F(VgaText, TextStartAddressPicksThePageShown) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  PutCell(ram_, kColorText + 0x1000, 80, 0, 0, 'P', 0x0C);  // page 1 starts at cell 800h
  Crtc(kCrtcStartAddressHigh, 0x08);
  Crtc(kCrtcStartAddressLow, 0x00);
  vga_.BeginVerticalRetrace();
  vga_.SetCursorLocation(0);
  ExpectCell(Render(8), 0, 0, 9, 16, kFont8x16 + 'P' * 16, TextDac(0xC), TextDac(0), false);
  EXPECT_EQ(vga_.Crtc(kCrtcCursorLocationHigh), 0x08);
}

// The character map select: map B (attribute bit 3 clear) in bits 4 and
// 1-0, map A (bit 3 set) in bits 5 and 3-2; map n lies in plane 2 at
// 16 KiB * (n & 3) + 8 KiB * (n >> 2). 3Ch picks B = 4 (at 2000h) and A = 7
// (at E000h); the glyph bytes are written straight into plane 2 there.
TEST_F(VgaText, CharacterMapSelectPicksTwoOfEightMapsInPlane2) {
  ASSERT_TRUE(vga_.SetMode(0x03, false));
  Crtc(kCrtcCursorStart, 0x20);
  const uint8_t map_b[16] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t map_a[16] = {0xF0, 0xF0, 0x0F, 0x0F, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0xFF};
  vga_.LoadFont(4, map_b, 16, 'z', 1);
  vga_.LoadFont(7, map_a, 16, 'z', 1);
  EXPECT_EQ(vga_.Plane(2)[0x2000 + 'z' * 32], 0x81);
  EXPECT_EQ(vga_.Plane(2)[0xE000 + 'z' * 32 + 15], 0xFF);
  Seq(kSeqCharMapSelect, 0x3C);
  PutCell(ram_, kColorText, 80, 0, 0, 'z', 0x07);
  PutCell(ram_, kColorText, 80, 0, 1, 'z', 0x0F);
  PutCell(ram_, kColorText, 80, 0, 2, 'y', 0x07);  // map 4 holds nothing else: blank
  const Frame f = Render();
  ExpectCell(f, 0, 0, 9, 16, map_b, TextDac(7), TextDac(0), false);
  ExpectCell(f, 1, 0, 9, 16, map_a, TextDac(0xF), TextDac(0), false);
  const uint8_t blank[16] = {};
  ExpectCell(f, 2, 0, 9, 16, blank, TextDac(7), TextDac(0), false);
  // Back to map 0 for both: the ROM font the mode set loaded.
  Seq(kSeqCharMapSelect, 0x00);
  ExpectCell(Render(), 1, 0, 9, 16, kFont8x16 + 'z' * 16, TextDac(0xF), TextDac(0), false);
}

using VgaTextScroll = VgaMachineTest;

// Smooth vertical scrolling in text: the preset row scan (08h bits 0-4)
// starts the first character row that many scan lines down its cells, so
// the picture moves up by scan lines; taken, like the start address, at the
// vertical retrace.
TEST_F(VgaTextScroll, PresetRowScanMovesThePictureUpByScanLines) {
  SetMode(0x03);
  for (uint16_t cell = 0; cell < 80 * 26; ++cell) {
    PokeW(0xB800, static_cast<uint16_t>(cell * 2), static_cast<uint16_t>(0x0700 | ('A' + cell / 80 % 26)));
  }
  OutIndexed(kCrtcIndex, kCrtcCursorStart, 0x20);
  WaitRetraceStart();
  const Frame still = m_.Snapshot();
  Frame previous = still;
  for (const uint8_t preset : {1, 5, 15}) {
    OutIndexed(kCrtcIndex, kCrtcPresetRowScan, preset);
    EXPECT_TRUE(
        testing_support::FramesMatch(m_.Snapshot(), previous, "before-retrace-preset-" + std::to_string(preset)));
    WaitRetraceStart();
    const Frame f = m_.Snapshot();
    for (int y = 0; y + preset < 400; ++y) {
      for (int x = 0; x < 720; x += 3) {
        ASSERT_EQ(f.At(x, y), still.At(x, y + preset)) << "preset " << int{preset} << " at " << x << "," << y;
      }
    }
    // Glyph line `preset` of row 0's 'A' is frame line 0.
    const uint8_t glyph = kFont8x16['A' * 16 + preset];
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(f.At(x, 0), ((glyph << x) & 0x80) != 0 ? 0x07 : 0x00) << "preset " << int{preset} << " x " << x;
    }
    previous = f;
  }
}

}  // namespace
}  // namespace pc
