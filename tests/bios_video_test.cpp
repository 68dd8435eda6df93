// The video BIOS's services beyond the mode set, each with registers in and
// registers and card state out, as the BIOS interrupt list documents them:
// the palette and DAC (AH=10h) and the CGA colour call (0Bh), the character
// generator (11h), the configuration switches (12h), the display combination
// (1Ah), the state table (1Bh), and text and graphics output (06h-0Eh, 13h).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bios/font_data.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using BiosVideo = VgaMachineTest;

constexpr uint16_t kBuffer = 0x3000;  // a segment of plain memory for tables

Regs Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0, uint16_t bp = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.es = es;
  r.bp = bp;
  r.di = bp;
  Int(kVideoBios, r);
  return r;
}

uint8_t AttrRead(uint8_t index) {
  In(kInputStatus1);
  Out(kAttrIndexData, static_cast<uint8_t>(index | kAttrPaletteAddressSource));
  const uint8_t v = In(kAttrDataRead);
  In(kInputStatus1);
  return v;
}

Rgb6 DacRead(uint8_t index) {
  Out(kDacReadIndex, index);
  const uint8_t r = In(kDacData), g = In(kDacData), b = In(kDacData);
  return {r, g, b};
}

// ---------------------------------------------------------------------------
// AH=10h, the palette registers and the DAC.

TEST_F(BiosVideo, PaletteRegisterServicesReachTheAttributeController) {
  SetMode(0x12);
  // 1000h: one register; 1007h reads it back.
  Video(0x1000, 0x3F05);
  EXPECT_EQ(AttrRead(5), 0x3F);
  EXPECT_EQ(Video(0x1007, 0x0005).BH(), 0x3F);
  // 1001h / 1008h: the border.
  Video(0x1001, 0x2A00);
  EXPECT_EQ(AttrRead(kAttrOverscan), 0x2A);
  EXPECT_EQ(Video(0x1008).BH(), 0x2A);
  // 1002h: sixteen registers and the border from ES:DX; 1009h gives them back.
  for (uint8_t i = 0; i < 17; ++i) {
    Poke(kBuffer, i, static_cast<uint8_t>(0x3F - i));
  }
  Video(0x1002, 0, 0, 0, kBuffer);
  for (uint8_t i = 0; i < 16; ++i) {
    EXPECT_EQ(AttrRead(i), 0x3F - i) << int{i};
  }
  EXPECT_EQ(AttrRead(kAttrOverscan), 0x3F - 16);
  Video(0x1009, 0, 0, 0x100, kBuffer);
  for (uint16_t i = 0; i < 17; ++i) {
    EXPECT_EQ(Peek(kBuffer, static_cast<uint16_t>(0x100 + i)), 0x3F - i) << i;
  }
  // The display is left on: the palette address source bit is set again.
  EXPECT_EQ(In(kAttrIndexData) & kAttrPaletteAddressSource, kAttrPaletteAddressSource);
}

TEST_F(BiosVideo, BlinkOrIntensityIsAttributeModeControlBit3) {
  SetMode(0x03);
  EXPECT_NE(AttrRead(kAttrModeControl) & kAttrModeBlink, 0);  // the BIOS's text modes blink
  Video(0x1003, 0x0000);
  EXPECT_EQ(AttrRead(kAttrModeControl), 0x04);
  Video(0x1003, 0x0001);
  EXPECT_EQ(AttrRead(kAttrModeControl), 0x0C);
}

TEST_F(BiosVideo, DacServicesSetAndReadEntriesAndBlocks) {
  SetMode(0x13);
  // 1010h: BX index, DH red, CH green, CL blue; 1015h reads them back.
  Video(0x1010, 0x0021, 0x2A15, 0x3F00);
  EXPECT_EQ(DacRead(0x21), (Rgb6{0x3F, 0x2A, 0x15}));
  const Regs back = Video(0x1015, 0x0021);
  EXPECT_EQ(back.DH(), 0x3F);
  EXPECT_EQ(back.CH(), 0x2A);
  EXPECT_EQ(back.CL(), 0x15);
  EXPECT_FALSE(back.carry);
  // 1012h: CX entries from BX on, three bytes each from ES:DX; 1017h fills a table.
  for (uint16_t i = 0; i < 3 * 4; ++i) {
    Poke(kBuffer, i, static_cast<uint8_t>(i * 5));
  }
  Video(0x1012, 0x00FC, 4, 0, kBuffer);
  for (uint8_t i = 0; i < 4; ++i) {
    EXPECT_EQ(DacRead(static_cast<uint8_t>(0xFC + i)),
              (Rgb6{static_cast<uint8_t>(15 * i), static_cast<uint8_t>(15 * i + 5), static_cast<uint8_t>(15 * i + 10)}))
        << int{i};
  }
  Video(0x1017, 0x00FC, 4, 0x200, kBuffer);
  for (uint16_t i = 0; i < 3 * 4; ++i) {
    EXPECT_EQ(Peek(kBuffer, static_cast<uint16_t>(0x200 + i)), i * 5) << i;
  }
  // The default palette read as a block: entry 1 is blue (0, 0, 2Ah), 15 white.
  Video(0x1017, 0x0000, 16, 0x300, kBuffer);
  EXPECT_EQ(Peek(kBuffer, 0x300 + 3 * 1 + 2), 0x2A);
  EXPECT_EQ(Peek(kBuffer, 0x300 + 3 * 15), 0x3F);
}

TEST_F(BiosVideo, PixelMaskColorPagingAndGreySums) {
  SetMode(0x13);
  Video(0x1018, 0x000F);
  EXPECT_EQ(In(kDacMask), 0x0F);
  EXPECT_EQ(Video(0x1019).BL(), 0x0F);
  // 1013h BL=0 BH=1: 16 pages of 16 (attribute 10h bit 7); BL=1 BH=page.
  SetMode(0x12);
  Video(0x1013, 0x0100);
  EXPECT_NE(AttrRead(kAttrModeControl) & 0x80, 0);
  Video(0x1013, 0x0901);
  EXPECT_EQ(AttrRead(kAttrColorSelect), 0x09);
  Regs page = Video(0x101A);
  EXPECT_EQ(page.BL(), 1);
  EXPECT_EQ(page.BH(), 9);
  // Four pages of 64: the page goes to colour select bits 2-3.
  Video(0x1013, 0x0000);
  Video(0x1013, 0x0201);
  EXPECT_EQ(AttrRead(kAttrColorSelect), 0x08);
  page = Video(0x101A);
  EXPECT_EQ(page.BL(), 0);
  EXPECT_EQ(page.BH(), 2);
  // 101Bh: each entry becomes 30% red + 59% green + 11% blue.
  Video(0x1010, 0x0040, 0x3F00, 0x3F00);  // (63, 63, 0)
  Video(0x1010, 0x0041, 0x0000, 0x0000);
  Video(0x1010, 0x0042, 0x003F, 0x0000);  // (0, 0, 63)
  Video(0x101B, 0x0040, 3);
  EXPECT_EQ(DacRead(0x40), (Rgb6{56, 56, 56}));
  EXPECT_EQ(DacRead(0x41), (Rgb6{0, 0, 0}));
  EXPECT_EQ(DacRead(0x42), (Rgb6{7, 7, 7}));
}

// 0Bh: BH=0 the border (and in graphics modes colour 0) in the CGA's IRGB
// colours, the intensity bit as the EGA's bit 4; BH=1 the 4-colour palettes.
TEST_F(BiosVideo, CgaColorCallSetsBorderBackgroundAndPalette) {
  SetMode(0x03);
  Video(0x0B00, 0x0009);  // light blue
  EXPECT_EQ(AttrRead(kAttrOverscan), 0x11);
  EXPECT_EQ(AttrRead(0), 0x00);  // text backgrounds come from the attributes
  SetMode(0x04);
  Video(0x0B00, 0x0001);  // blue background, palette intensity off
  EXPECT_EQ(AttrRead(0), 0x01);
  EXPECT_EQ(AttrRead(kAttrOverscan), 0x01);
  EXPECT_EQ(AttrRead(1), 0x03);  // cyan, magenta, white without intensity
  EXPECT_EQ(AttrRead(2), 0x05);
  EXPECT_EQ(AttrRead(3), 0x07);
  Video(0x0B00, 0x0100);  // BH 1, BL 0: green, red, brown
  EXPECT_EQ(AttrRead(1), 0x02);
  EXPECT_EQ(AttrRead(2), 0x04);
  EXPECT_EQ(AttrRead(3), 0x06);
  Video(0x0B00, 0x0010);  // black background, intensity on
  EXPECT_EQ(AttrRead(1), 0x12);
  EXPECT_EQ(AttrRead(3), 0x16);
  // The 200-line DAC shows 16h as yellow and 06h as brown.
  EXPECT_EQ(DacRead(0x16), (Rgb6{63, 63, 21}));
  EXPECT_EQ(DacRead(0x06), (Rgb6{42, 21, 0}));
}

// ---------------------------------------------------------------------------
// AH=12h, the VGA's switches; AH=1Ah; AH=1Bh.

TEST_F(BiosVideo, DefaultPaletteLoadingCanBeTurnedOff) {
  SetMode(0x13);
  EXPECT_EQ(Video(0x1201, 0x0031).AL(), 0x12);
  Video(0x1010, 0x0001, 0x0201, 0x0300);  // (3, 2, 1)
  SetMode(0x13);
  EXPECT_EQ(DacRead(1), (Rgb6{3, 2, 1}));  // kept
  EXPECT_NE(Peek(bda::kSegment, bda::kVgaFlags) & 0x08, 0);
  Video(0x1200, 0x0031);
  SetMode(0x13);
  EXPECT_EQ(DacRead(1), (Rgb6{0, 0, 42}));  // the default's blue again
}

TEST_F(BiosVideo, GreySummingAppliesToModeSetsAndDacWrites) {
  EXPECT_EQ(Video(0x1200, 0x0033).AL(), 0x12);
  SetMode(0x13);
  EXPECT_EQ(DacRead(40), (Rgb6{19, 19, 19}));  // red (63, 0, 0) at 30%
  EXPECT_EQ(DacRead(48), (Rgb6{37, 37, 37}));  // green at 59%
  Video(0x1010, 0x0005, 0x0000, 0x3F00);       // red through 1010h
  EXPECT_EQ(DacRead(5), (Rgb6{19, 19, 19}));
  Video(0x1201, 0x0033);
  SetMode(0x13);
  EXPECT_EQ(DacRead(40), (Rgb6{63, 0, 0}));
}

// With cursor emulation on, a CGA cursor (lines 6-7 of an 8-line cell) is
// put on the last lines but one of the 16-line cells; off, the values go to
// the CRTC as they are. The data area keeps what the program asked for.
TEST_F(BiosVideo, CursorEmulationMovesCgaCursorLinesToTheCellsFoot) {
  SetMode(0x03);
  Video(0x0100, 0, 0x0607);
  EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcCursorStart) & 0x1F, 0x0D);
  EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcCursorEnd) & 0x1F, 0x0E);
  EXPECT_EQ(PeekW(bda::kSegment, bda::kCursorShape), 0x0607);
  EXPECT_EQ(Video(0x1201, 0x0034).AL(), 0x12);
  Video(0x0100, 0, 0x0607);
  EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcCursorStart) & 0x1F, 0x06);
  EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcCursorEnd) & 0x1F, 0x07);
  Video(0x1200, 0x0034);
}

TEST_F(BiosVideo, VideoRefreshOffBlanksThePicture) {
  SetMode(0x13);
  Poke(0xA000, 0, 15);
  EXPECT_EQ(Video(0x1201, 0x0036).AL(), 0x12);
  EXPECT_NE(InIndexed(kSeqIndex, kSeqClockingMode) & kSeqScreenOff, 0);
  EXPECT_EQ(m_.Snapshot().ColorAt(0, 0), (Rgb6{0, 0, 0}));
  Video(0x1200, 0x0036);
  EXPECT_EQ(m_.Snapshot().ColorAt(0, 0), (Rgb6{63, 63, 63}));
}

TEST_F(BiosVideo, DisplayCombinationCodeCanBeWrittenAndReadBack) {
  Regs r = Video(0x1A00);
  EXPECT_EQ(r.AL(), 0x1A);
  EXPECT_EQ(r.BL(), 0x08);
  EXPECT_EQ(r.BH(), 0x00);
  EXPECT_EQ(Video(0x1A01, 0x0207).AL(), 0x1A);
  r = Video(0x1A00);
  EXPECT_EQ(r.BL(), 0x07);
  EXPECT_EQ(r.BH(), 0x02);
}

// An EGA's BIOS has neither 1Ah nor the VGA's 12h switches: AL comes back
// as it went in.
TEST(BiosVideoEga, VgaOnlyServicesAreNotAnsweredOnAnEga) {
  Machine m(MachineConfig::EgaColor(9));
  MachineScope scope(m);
  for (const uint16_t bx : {0x30, 0x31, 0x33, 0x34, 0x36}) {
    EXPECT_EQ(Video(0x1201, bx).AL(), 0x01) << bx;
  }
  EXPECT_EQ(Video(0x1A00).AL(), 0x00);
  EXPECT_EQ(Video(0x1B00, 0, 0, 0, kBuffer, 0).AL(), 0x00);
  EXPECT_EQ(Video(0x1200, 0x0010).CL(), 9);  // but its own information it has
}

TEST_F(BiosVideo, FunctionalityTableDescribesTheModeInEffect) {
  SetMode(0x12);
  Video(0x0200, 0, 0, 0x0305);  // cursor at row 3, column 5
  const Regs r = Video(0x1B00, 0, 0, 0, kBuffer, 0x40);
  EXPECT_EQ(r.AL(), 0x1B);
  auto byte = [](uint16_t at) { return Peek(kBuffer, static_cast<uint16_t>(0x40 + at)); };
  auto word = [](uint16_t at) { return PeekW(kBuffer, static_cast<uint16_t>(0x40 + at)); };
  EXPECT_EQ(byte(0x04), 0x12);
  EXPECT_EQ(word(0x05), 80);
  EXPECT_EQ(word(0x0B), 0x0305);  // page 0's cursor: column, row
  EXPECT_EQ(word(0x1E), 0x3D4);
  EXPECT_EQ(byte(0x22), 30);    // rows
  EXPECT_EQ(word(0x23), 16);    // character height
  EXPECT_EQ(byte(0x25), 0x08);  // the active display: VGA, colour
  EXPECT_EQ(word(0x27), 16);    // colours
  EXPECT_EQ(byte(0x2A), 3);     // 480 scan lines
  EXPECT_EQ(byte(0x31), 3);     // 256 KiB
  // The static table behind the first dword: modes 00h-07h, 0Dh-13h.
  const uint16_t off = word(0x00), seg = word(0x02);
  EXPECT_EQ(Peek(seg, off), 0xFF);
  EXPECT_EQ(Peek(seg, static_cast<uint16_t>(off + 1)), 0xE0);
  EXPECT_EQ(Peek(seg, static_cast<uint16_t>(off + 2)), 0x0F);
  EXPECT_EQ(Peek(seg, static_cast<uint16_t>(off + 7)), 0x07);  // 200, 350 and 400 scan lines
  // A buffer at the top of a segment wraps within it, as the CPU's offsets do.
  EXPECT_EQ(Video(0x1B00, 0, 0, 0, 0xFFFF, 0xFFF0).AL(), 0x1B);
  EXPECT_EQ(Peek(0xFFFF, 0xFFF4), 0x12);  // the mode, at offset 4
  EXPECT_EQ(Peek(0xFFFF, 0x0000 + 0x31 - 0x10), 3);
}

// ---------------------------------------------------------------------------
// AH=11h, the character generator.

// A glyph of our own: a frame of dots around a cross.
std::array<uint8_t, 16> OwnGlyph() {
  return {0xFF, 0x81, 0x81, 0x99, 0x99, 0xFF, 0x99, 0x99, 0x81, 0x81, 0xFF, 0x00, 0x3C, 0x00, 0x18, 0x00};
}

// Whether the 9x16 cell (col, row) of a mode 3 picture shows `glyph` in the
// attribute colours fg and bg.
::testing::AssertionResult CellShows(const Frame& f, int col, int row, const uint8_t* glyph, int height, uint8_t fg,
                                     uint8_t bg) {
  for (int line = 0; line < height; ++line) {
    for (int x = 0; x < 8; ++x) {
      const uint8_t want = ((glyph[line] << x) & 0x80) != 0 ? fg : bg;
      if (f.At(col * 9 + x, row * height + line) != want) {
        return ::testing::AssertionFailure() << "cell " << col << "," << row << " line " << line << " x " << x;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(BiosVideo, UserFontLoadedThrough1100hShowsAtOnce) {
  SetMode(0x03);
  Out(kCrtcIndex, kCrtcCursorStart);
  Out(kCrtcData, 0x20);  // no cursor in the way
  const auto glyph = OwnGlyph();
  for (uint16_t i = 0; i < 16; ++i) {
    Poke(kBuffer, static_cast<uint16_t>(0x10 + i), glyph[i]);
  }
  // One character, 'A', 16 bytes a glyph, into block 0.
  Video(0x1100, 0x1000, 1, 'A', kBuffer, 0x10);
  Poke(0xB800, 0, 'A');
  Poke(0xB800, 1, 0x07);
  Poke(0xB800, 2, 'B');
  Poke(0xB800, 3, 0x07);
  const Frame f = m_.Snapshot();
  EXPECT_TRUE(CellShows(f, 0, 0, glyph.data(), 16, 0x07, 0x00));
  EXPECT_TRUE(CellShows(f, 1, 0, kFont8x16 + 'B' * 16, 16, 0x07, 0x00));  // the rest is the ROM's
}

// Two maps: 1103h BL=04h makes map 1 the one attribute bit 3 picks (bits
// 2-3 of the character map select) and leaves map 0 for bit 3 clear.
TEST_F(BiosVideo, CharacterMapSelectGivesAttributeBit3ASecondFont) {
  SetMode(0x03);
  Out(kCrtcIndex, kCrtcCursorStart);
  Out(kCrtcData, 0x20);
  const auto glyph = OwnGlyph();
  for (uint16_t i = 0; i < 16; ++i) {
    Poke(kBuffer, i, glyph[i]);
  }
  Video(0x1104, 0x0001);                   // the ROM 8x16 into block 1
  Video(0x1100, 0x1001, 1, 'Q', kBuffer);  // and our glyph as its 'Q'
  Video(0x1103, 0x0004);
  EXPECT_EQ(InIndexed(kSeqIndex, kSeqCharMapSelect), 0x04);
  Poke(0xB800, 0, 'Q');
  Poke(0xB800, 1, 0x0F);  // bit 3 set: map A = block 1
  Poke(0xB800, 2, 'Q');
  Poke(0xB800, 3, 0x07);  // bit 3 clear: map B = block 0
  const Frame f = m_.Snapshot();
  EXPECT_TRUE(CellShows(f, 0, 0, glyph.data(), 16, 0x3F, 0x00));
  EXPECT_TRUE(CellShows(f, 1, 0, kFont8x16 + 'Q' * 16, 16, 0x07, 0x00));
}

// The "and recalculate" loads lay the 400-line screen out again: 28 rows of
// 14 lines (392 displayed), 50 of 8, 25 of 16.
TEST_F(BiosVideo, RomFontLoadsWithRecalculateSetRowsAndCellHeight) {
  struct Case {
    uint16_t ax;
    int height, rows;
    const uint8_t* font;
  } cases[] = {
      {0x1111, 14, 28, kFont8x14},
      {0x1112, 8, 50, kRomFont8x8},
      {0x1114, 16, 25, kFont8x16},
  };
  for (const Case& c : cases) {
    SetMode(0x03);
    Video(c.ax, 0x0000);
    EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcMaxScanLine) & 0x1F, c.height - 1) << c.ax;
    EXPECT_EQ(PeekW(bda::kSegment, bda::kCharHeight), c.height) << c.ax;
    EXPECT_EQ(Peek(bda::kSegment, bda::kRowsMinusOne), c.rows - 1) << c.ax;
    EXPECT_EQ(Video(0x1130, 0x0000).DL(), c.rows - 1) << c.ax;
    Out(kCrtcIndex, kCrtcCursorStart);
    Out(kCrtcData, 0x20);
    Poke(0xB800, static_cast<uint16_t>(((c.rows - 1) * 80 + 3) * 2), 'g');
    Poke(0xB800, static_cast<uint16_t>(((c.rows - 1) * 80 + 3) * 2 + 1), 0x02);
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.height, c.rows * c.height) << c.ax;
    EXPECT_TRUE(CellShows(f, 3, c.rows - 1, c.font + 'g' * c.height, c.height, 0x02, 0x00)) << c.ax;
  }
}

// 1110h: a program's own font of another height, and the screen laid out
// for it: 12-line cells give 33 rows of the 400 lines (396 displayed).
TEST_F(BiosVideo, UserFontWithRecalculateLaysTheScreenOutForItsHeight) {
  SetMode(0x03);
  for (uint16_t i = 0; i < 256 * 12; ++i) {
    Poke(kBuffer, i, static_cast<uint8_t>(i % 12 == 0 ? 0xFF : 0x81));
  }
  Video(0x1110, 0x0C00, 256, 0, kBuffer, 0);
  EXPECT_EQ(InIndexed(kCrtcIndex, kCrtcMaxScanLine) & 0x1F, 11);
  EXPECT_EQ(PeekW(bda::kSegment, bda::kCharHeight), 12);
  EXPECT_EQ(Peek(bda::kSegment, bda::kRowsMinusOne), 32);
  EXPECT_EQ(m_.Snapshot().height, 33 * 12);
}

// The graphics modes' font pointers: 1121h a program's table behind INT 43h
// with its height and rows; 1122h-1124h the ROM's; 1120h INT 1Fh; 1130h
// hands each back.
TEST_F(BiosVideo, GraphicsFontCallsSetTheVectorsAndTheScreenTheyDescribe) {
  SetMode(0x13);
  Video(0x1121, 0x0000, 12, 16, kBuffer, 0x0040);  // 12-line cells, DL = 16 rows
  Regs r = Video(0x1130, 0x0100);
  EXPECT_EQ(r.es, kBuffer);
  EXPECT_EQ(r.bp, 0x40);
  EXPECT_EQ(r.cx, 12);
  EXPECT_EQ(r.DL(), 15);
  EXPECT_EQ(PeekW(0, 0x43 * 4), 0x40);
  EXPECT_EQ(PeekW(0, 0x43 * 4 + 2), kBuffer);
  struct Case {
    uint16_t ax;
    uint8_t bl;
    int height, rows;
    uint8_t rom_selector;  // the 1130h BH of the same ROM table
  } cases[] = {{0x1122, 2, 14, 25, 2}, {0x1123, 3, 8, 43, 3}, {0x1124, 1, 16, 14, 6}};
  for (const Case& c : cases) {
    Video(c.ax, c.bl);
    r = Video(0x1130, 0x0100);
    const Regs rom = Video(0x1130, static_cast<uint16_t>(c.rom_selector << 8));
    EXPECT_EQ(r.es, rom.es) << c.ax;
    EXPECT_EQ(r.bp, rom.bp) << c.ax;
    EXPECT_EQ(r.cx, c.height) << c.ax;
    EXPECT_EQ(r.DL(), c.rows - 1) << c.ax;
  }
  Video(0x1120, 0, 0, 0, kBuffer, 0x0800);
  r = Video(0x1130, 0x0000);
  EXPECT_EQ(r.es, kBuffer);
  EXPECT_EQ(r.bp, 0x0800);
}

// 1130h's fixed tables are the ROM's fonts: the 8x8 set's two halves, 8x14
// and 8x16.
TEST_F(BiosVideo, FontInfoPointsAtTheRomFonts) {
  struct Case {
    uint8_t bh;
    const uint8_t* font;
  } cases[] = {{2, kFont8x14}, {3, kRomFont8x8}, {4, kRomFont8x8 + 128 * 8}, {6, kFont8x16}};
  for (const Case& c : cases) {
    const Regs r = Video(0x1130, static_cast<uint16_t>(c.bh << 8));
    for (uint16_t i = 0; i < 256; ++i) {
      ASSERT_EQ(Peek(r.es, static_cast<uint16_t>(r.bp + i)), c.font[i]) << "selector " << int{c.bh} << " byte " << i;
    }
  }
}

// The period's way of making characters: plane 2 opened to the CPU at A000h
// (sequencer map mask 04h, sequential addressing; graphics read map 2, no
// odd/even, A000h for 64 KiB), the glyph written at character * 32, the text
// addressing put back. The screen shows it at once.
TEST_F(BiosVideo, GlyphWrittenIntoPlane2ThroughThePortsShowsInText) {
  SetMode(0x03);
  Out(kCrtcIndex, kCrtcCursorStart);
  Out(kCrtcData, 0x20);
  OutW(kSeqIndex, 0x0402);
  OutW(kSeqIndex, 0x0704);
  OutW(kGcIndex, 0x0204);
  OutW(kGcIndex, 0x0005);
  OutW(kGcIndex, 0x0406);
  const auto glyph = OwnGlyph();
  for (uint16_t i = 0; i < 16; ++i) {
    Poke(0xA000, static_cast<uint16_t>(0xDB * 32 + i), glyph[i]);
  }
  EXPECT_EQ(Peek(0xA000, 0xDB * 32 + 3), 0x99);  // read back through read map 2
  OutW(kSeqIndex, 0x0302);
  OutW(kSeqIndex, 0x0304);
  OutW(kGcIndex, 0x0004);
  OutW(kGcIndex, 0x1005);
  OutW(kGcIndex, 0x0E06);
  Poke(0xB800, 160, 0xDB);
  Poke(0xB800, 161, 0x1E);
  const Frame f = m_.Snapshot();
  EXPECT_TRUE(CellShows(f, 0, 1, glyph.data(), 16, 0x3E, 0x01));
  // The text memory written through B800h in between is still there.
  EXPECT_EQ(Peek(0xB800, 161), 0x1E);
}

// ---------------------------------------------------------------------------
// Text and graphics output.

TEST_F(BiosVideo, TextCharacterServicesWriteAndReadAtTheCursor) {
  SetMode(0x03);
  Video(0x0200, 0, 0, 0x0A04);            // row 10, column 4
  Video(0x0941, 0x001F, 3);               // 'A' three times in white on blue
  Video(0x0A42, 0x0000, 1);               // 'B' keeping the attribute
  const uint16_t at = (10 * 80 + 4) * 2;  // the cursor did not move
  EXPECT_EQ(Peek(0xB800, at), 'B');
  EXPECT_EQ(Peek(0xB800, at + 1), 0x1F);
  EXPECT_EQ(Peek(0xB800, at + 2), 'A');
  EXPECT_EQ(Peek(0xB800, at + 5), 0x1F);
  EXPECT_EQ(Peek(0xB800, at + 6), ' ');
  const Regs r = Video(0x0800);
  EXPECT_EQ(r.AL(), 'B');
  EXPECT_EQ(r.AH(), 0x1F);
}

TEST_F(BiosVideo, TextScrollDownMovesRowsAndBlanksTheTop) {
  SetMode(0x03);
  for (uint16_t row = 0; row < 25; ++row) {
    Poke(0xB800, static_cast<uint16_t>(row * 160 + 2 * 5), static_cast<uint8_t>('a' + row));
  }
  Video(0x0702, 0x7000, 0x0305, 0x0A20);  // rows 3-10, columns 5-32, down by 2
  EXPECT_EQ(Peek(0xB800, 3 * 160 + 10), ' ');
  EXPECT_EQ(Peek(0xB800, 3 * 160 + 11), 0x70);
  EXPECT_EQ(Peek(0xB800, 4 * 160 + 10), ' ');
  EXPECT_EQ(Peek(0xB800, 5 * 160 + 10), 'd');
  EXPECT_EQ(Peek(0xB800, 10 * 160 + 10), 'i');
  EXPECT_EQ(Peek(0xB800, 11 * 160 + 10), 'l');  // below the window: untouched
}

// 13h writes a string at a position, with its own attributes when AL bit 1
// is set; AL bit 0 leaves the cursor after it.
TEST_F(BiosVideo, WriteStringPutsCharactersAndAttributesAndMovesTheCursor) {
  SetMode(0x03);
  const uint8_t text[] = {'H', 0x4E, 'i', 0x2F};
  for (uint16_t i = 0; i < 4; ++i) {
    Poke(kBuffer, i, text[i]);
  }
  Video(0x1303, 0x0000, 2, 0x0502, kBuffer, 0);
  EXPECT_EQ(Peek(0xB800, (5 * 80 + 2) * 2), 'H');
  EXPECT_EQ(Peek(0xB800, (5 * 80 + 2) * 2 + 1), 0x4E);
  EXPECT_EQ(Peek(0xB800, (5 * 80 + 3) * 2 + 1), 0x2F);
  Regs pos = Video(0x0300);
  EXPECT_EQ(pos.DH(), 5);
  EXPECT_EQ(pos.DL(), 4);
  // Characters only in BL, the cursor put back.
  Poke(kBuffer, 0, 'o');
  Poke(kBuffer, 1, 'k');
  Video(0x1300, 0x0017, 2, 0x0100, kBuffer, 0);
  EXPECT_EQ(Peek(0xB800, 80 * 2 + 2), 'k');
  EXPECT_EQ(Peek(0xB800, 80 * 2 + 3), 0x17);
  pos = Video(0x0300);
  EXPECT_EQ(pos.DH(), 5);
  EXPECT_EQ(pos.DL(), 4);
}

// Mode 13h characters come from the 8x8 font behind INT 43h: the set dots in
// BL, the rest of the cell 0.
TEST_F(BiosVideo, GraphicsCharactersAreDrawnFromTheModesFont) {
  struct Case {
    uint8_t mode;
    int cell_h;
    const uint8_t* font;
    int bytes_per_line;
  } cases[] = {{0x13, 8, kRomFont8x8, 320}, {0x12, 16, kFont8x16, 80}, {0x10, 14, kFont8x14, 80}};
  for (const Case& c : cases) {
    SetMode(c.mode);
    Video(0x0200, 0, 0, 0x0102);             // row 1, column 2
    Video(0x0C0F, 0, 16 + 3, c.cell_h + 2);  // a dot where the glyph has none, to be cleared
    Video(0x0941, 0x000E, 2);                // 'A' in yellow, twice
    for (int line = 0; line < c.cell_h; ++line) {
      for (int x = 0; x < 16; ++x) {
        const bool on = ((c.font['A' * c.cell_h + line] << (x % 8)) & 0x80) != 0;
        const Regs r = Video(0x0D00, 0, static_cast<uint16_t>(16 + x), static_cast<uint16_t>(c.cell_h + line));
        ASSERT_EQ(r.AL(), on ? 0x0E : 0x00) << "mode " << int{c.mode} << " line " << line << " x " << x;
      }
    }
    // 08h finds the character again from its dots.
    EXPECT_EQ(Video(0x0800).AL(), 'A') << int{c.mode};
  }
}

// In the CGA's 4-colour mode a glyph dot is two bits of the colour; with
// bit 7 of BL the glyph is XORed onto what is there.
TEST_F(BiosVideo, CgaGraphicsCharactersPackTwoBitsADotAndXor) {
  SetMode(0x04);
  Video(0x0200, 0, 0, 0x0000);
  Video(0x0900 | 0xDB, 0x0002, 1);  // the full block in colour 2
  // Line 0 at B800:0000, line 1 at B800:2000: 10 10 10 10 = AAh, both bytes.
  EXPECT_EQ(Peek(0xB800, 0x0000), 0xAA);
  EXPECT_EQ(Peek(0xB800, 0x0001), 0xAA);
  EXPECT_EQ(Peek(0xB800, 0x2000), 0xAA);
  Video(0x0900 | 0xDB, 0x0083, 1);  // XOR colour 3: 10 ^ 11 = 01
  EXPECT_EQ(Peek(0xB800, 0x0000), 0x55);
  EXPECT_EQ(Peek(0xB800, 0x2000 + 3 * 80 + 1), 0x55);  // line 7
}

TEST_F(BiosVideo, TeletypeInGraphicsModesDrawsAdvancesAndScrolls) {
  SetMode(0x13);
  Video(0x0200, 0, 0, 0x1826);  // row 24, column 38
  Video(0x0E00 | 'x', 0x0009);
  Video(0x0E00 | 'y', 0x0009);
  Regs pos = Video(0x0300);
  EXPECT_EQ(pos.DH(), 24);
  EXPECT_EQ(pos.DL(), 0);  // past column 39: the next row, which scrolled the screen
  // 'x' and 'y' are now one row up, at pixel rows 184..191.
  const uint8_t* x_glyph = kRomFont8x8 + 'x' * 8;
  for (int line = 0; line < 8; ++line) {
    for (int dx = 0; dx < 8; ++dx) {
      const bool on = ((x_glyph[line] << dx) & 0x80) != 0;
      ASSERT_EQ(Peek(0xA000, static_cast<uint16_t>((184 + line) * 320 + 38 * 8 + dx)), on ? 9 : 0) << line << "," << dx;
    }
  }
  for (int x = 0; x < 320; ++x) {
    ASSERT_EQ(Peek(0xA000, static_cast<uint16_t>(192 * 320 + x)), 0) << x;  // the new line
  }
  Video(0x0E0D);
  Video(0x0E0A);
  pos = Video(0x0300);
  EXPECT_EQ(pos.DH(), 24);
  EXPECT_EQ(pos.DL(), 0);
}

// Scrolling in graphics modes moves character rows of pixel lines within the
// window's columns and fills the rest with BH's colour.
TEST_F(BiosVideo, GraphicsScrollMovesCharacterRowsAndFillsWithTheColor) {
  struct Case {
    uint8_t mode;
    int cell_h;
  } cases[] = {{0x13, 8}, {0x12, 16}, {0x0D, 8}};
  for (const Case& c : cases) {
    SetMode(c.mode);
    // A dot in row 3, column 2 of the character grid, and one outside the window.
    Video(0x0C05, 0, 2 * 8 + 1, static_cast<uint16_t>(3 * c.cell_h + 4));
    Video(0x0C05, 0, 9 * 8, static_cast<uint16_t>(3 * c.cell_h + 4));
    Video(0x0601, 0x0C00, 0x0000, 0x0805);  // rows 0-8, columns 0-5, up one, fill colour 12
    auto pixel = [](int x, int y) { return Video(0x0D00, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y)).AL(); };
    EXPECT_EQ(pixel(2 * 8 + 1, 2 * c.cell_h + 4), 5) << int{c.mode};
    EXPECT_EQ(pixel(2 * 8 + 1, 3 * c.cell_h + 4), 0) << int{c.mode};
    EXPECT_EQ(pixel(9 * 8, 3 * c.cell_h + 4), 5) << int{c.mode};  // outside the columns
    EXPECT_EQ(pixel(0, 8 * c.cell_h), 12) << int{c.mode};         // the row scrolled in
    EXPECT_EQ(pixel(6 * 8, 8 * c.cell_h), 0) << int{c.mode};
    Video(0x0702, 0x0100, 0x0000, 0x0805);  // down two, fill colour 1
    EXPECT_EQ(pixel(2 * 8 + 1, 4 * c.cell_h + 4), 5) << int{c.mode};
    EXPECT_EQ(pixel(3, 1 * c.cell_h), 1) << int{c.mode};
  }
}

}  // namespace
}  // namespace pc
