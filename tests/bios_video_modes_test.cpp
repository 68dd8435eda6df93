// The video BIOS's mode set (INT 10h AH=00h) for every standard mode, as a
// program sees it: what AH=0Fh and the BIOS data area then say, the
// registers read back through the ports, the picture's size and refresh
// rate, and a pixel written through INT 10h 0Ch found where the mode's
// documented memory layout puts it, read back through 0Dh and shown in the
// documented colour. Expected values come from the card's register
// reference and the BIOS interrupt list.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using BiosModes = VgaMachineTest;

// Where a mode keeps a pixel (x, y), from the BIOS interrupt list's memory
// maps: the CGA modes' lines alternate between B800:0000 and B800:2000, 80
// bytes each; the planar modes give each plane one bit a pixel, leftmost in
// bit 7; mode 13h a byte a pixel.
enum class Layout { Text, Cga4, Cga2, Planar, Byte };

struct ModeCase {
  uint8_t mode;
  Layout layout;
  uint8_t columns, rows, char_height;
  uint16_t page_size;
  uint16_t crtc;  // the CRTC's index port
  int width, height;
  double dot_clock, dots_per_line;
  int lines;
  int bytes_per_line;  // graphics modes
  uint8_t color;       // a pixel colour to write
  uint8_t dac;         // the DAC index it shows as
  Rgb6 rgb;            // and that entry's colour after the mode set
};

// Clocks: 25.175 MHz, 28.322 MHz for the 9-dot text, halved for 40
// columns. Lines: 449 a frame for 200, 350 and 400 displayed (70 Hz), 525
// for 480 (60 Hz). The colours: the attribute palette the BIOS loads (the
// CGA's 13h/15h/17h in mode 4, 17h in mode 6, 00h-07h/10h-17h in the
// 200-line 16-colour modes, the EGA's 64 in the others) through the DAC
// table of the mode's line count.
const ModeCase kModes[] = {
    {0x00, Layout::Text, 40, 25, 16, 0x0800, kCrtcIndex, 360, 400, 14'161'000, 450, 449, 0, 0, 0, {}},
    {0x01, Layout::Text, 40, 25, 16, 0x0800, kCrtcIndex, 360, 400, 14'161'000, 450, 449, 0, 0, 0, {}},
    {0x02, Layout::Text, 80, 25, 16, 0x1000, kCrtcIndex, 720, 400, 28'322'000, 900, 449, 0, 0, 0, {}},
    {0x03, Layout::Text, 80, 25, 16, 0x1000, kCrtcIndex, 720, 400, 28'322'000, 900, 449, 0, 0, 0, {}},
    {0x04, Layout::Cga4, 40, 25, 8, 0x4000, kCrtcIndex, 320, 200, 12'587'500, 400, 449, 80, 2, 0x15, {63, 21, 63}},
    {0x05, Layout::Cga4, 40, 25, 8, 0x4000, kCrtcIndex, 320, 200, 12'587'500, 400, 449, 80, 3, 0x17, {63, 63, 63}},
    {0x06, Layout::Cga2, 80, 25, 8, 0x4000, kCrtcIndex, 640, 200, 25'175'000, 800, 449, 80, 1, 0x17, {63, 63, 63}},
    {0x07, Layout::Text, 80, 25, 16, 0x1000, kCrtcIndexMono, 720, 400, 28'322'000, 900, 449, 0, 0, 0, {}},
    {0x0D, Layout::Planar, 40, 25, 8, 0x2000, kCrtcIndex, 320, 200, 12'587'500, 400, 449, 40, 14, 0x16, {63, 63, 21}},
    {0x0E, Layout::Planar, 80, 25, 8, 0x4000, kCrtcIndex, 640, 200, 25'175'000, 800, 449, 80, 9, 0x11, {21, 21, 63}},
    {0x0F,
     Layout::Planar,
     80,
     25,
     14,
     0x8000,
     kCrtcIndexMono,
     640,
     350,
     25'175'000,
     800,
     449,
     80,
     5,
     0x18,
     {63, 63, 63}},
    {0x10, Layout::Planar, 80, 25, 14, 0x8000, kCrtcIndex, 640, 350, 25'175'000, 800, 449, 80, 12, 0x3C, {63, 21, 21}},
    {0x11, Layout::Planar, 80, 30, 16, 0xA000, kCrtcIndex, 640, 480, 25'175'000, 800, 525, 80, 1, 0x3F, {63, 63, 63}},
    {0x12, Layout::Planar, 80, 30, 16, 0xA000, kCrtcIndex, 640, 480, 25'175'000, 800, 525, 80, 6, 0x14, {42, 21, 0}},
    {0x13, Layout::Byte, 40, 25, 8, 0xFA00, kCrtcIndex, 320, 200, 25'175'000, 800, 449, 320, 40, 40, {63, 0, 0}},
};

Regs Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  Int(kVideoBios, r);
  return r;
}

uint8_t Bda(uint16_t off) { return Peek(bda::kSegment, off); }
uint16_t BdaWord(uint16_t off) { return PeekW(bda::kSegment, off); }

// Plane p's byte at `offset` of the planar modes, read as a program reads
// it: read mode 0, read map select p.
uint8_t PlaneThroughPorts(int p, uint16_t offset) {
  Out(kGcIndex, kGcReadMapSelect);
  Out(kGcData, static_cast<uint8_t>(p));
  return Peek(0xA000, offset);
}

// The colour of pixel (x, y) from video memory, by the documented layout.
uint8_t PixelFromMemory(const ModeCase& c, int x, int y) {
  switch (c.layout) {
    case Layout::Cga4:
      return (Peek(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y >> 1) * 80 + x / 4)) >> (6 - 2 * (x % 4))) & 3;
    case Layout::Cga2:
      return (Peek(0xB800, static_cast<uint16_t>((y & 1) * 0x2000 + (y >> 1) * 80 + x / 8)) >> (7 - x % 8)) & 1;
    case Layout::Planar: {
      uint8_t color = 0;
      for (int p = 0; p < 4; ++p) {
        const uint8_t b = PlaneThroughPorts(p, static_cast<uint16_t>(y * c.bytes_per_line + x / 8));
        color |= static_cast<uint8_t>(((b >> (7 - x % 8)) & 1) << p);
      }
      return color;
    }
    case Layout::Byte:
      return Peek(0xA000, static_cast<uint16_t>(y * 320 + x));
    case Layout::Text:
      break;
  }
  return 0;
}

TEST_F(BiosModes, EveryModeTellsTheTruthThroughAH0FhAndTheDataArea) {
  for (const ModeCase& c : kModes) {
    const std::string name = "mode " + std::to_string(c.mode);
    Video(c.mode);
    const Regs r = Video(0x0F00);
    EXPECT_EQ(r.AL(), c.mode) << name;
    EXPECT_EQ(r.AH(), c.columns) << name;
    EXPECT_EQ(r.BH(), 0) << name;
    EXPECT_EQ(Bda(bda::kVideoMode), c.mode) << name;
    EXPECT_EQ(BdaWord(bda::kColumns), c.columns) << name;
    EXPECT_EQ(Bda(bda::kRowsMinusOne), c.rows - 1) << name;
    EXPECT_EQ(BdaWord(bda::kCharHeight), c.char_height) << name;
    EXPECT_EQ(BdaWord(bda::kPageSize), c.page_size) << name;
    EXPECT_EQ(BdaWord(bda::kPageStart), 0) << name;
    EXPECT_EQ(BdaWord(bda::kCrtcBase), c.crtc) << name;
    // The equipment word's initial video mode: 11b monochrome 80x25, 10b colour 80x25.
    EXPECT_EQ(BdaWord(bda::kEquipment) & 0x30, c.crtc == kCrtcIndexMono ? 0x30 : 0x20) << name;
  }
}

TEST_F(BiosModes, EveryModeShowsItsResolutionAtItsRefreshRate) {
  for (const ModeCase& c : kModes) {
    const std::string name = "mode " + std::to_string(c.mode);
    Video(c.mode);
    m_.RunRefreshes(1);  // a whole refresh in the new mode's timing
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.width, c.width) << name;
    EXPECT_EQ(f.height, c.height) << name;
    EXPECT_NEAR(f.refresh_hz, c.dot_clock / (c.dots_per_line * c.lines), 0.005) << name;
    // The CRTC answers at the port misc output bit 0 selects, and only there.
    const uint16_t other = c.crtc == kCrtcIndex ? kCrtcIndexMono : kCrtcIndex;
    EXPECT_EQ(In(kMiscOutputRead) & 1, c.crtc == kCrtcIndex ? 1 : 0) << name;
    EXPECT_EQ(InIndexed(c.crtc, kCrtcOffset), c.columns / 2 * (c.layout == Layout::Byte ? 2 : 1)) << name;
    EXPECT_EQ(InIndexed(other, kCrtcOffset), 0xFF) << name;
  }
}

// The memory organisation each mode leaves in the sequencer and graphics
// controller, read back through the ports as a program reads it.
TEST_F(BiosModes, EveryModeSetsTheMemoryLayoutOfItsKind) {
  struct Expect {
    uint8_t memory_mode;  // sequencer 04h
    uint8_t map_mask;     // sequencer 02h
    uint8_t gc_mode;      // graphics 05h
    uint8_t gc_misc;      // graphics 06h
    uint8_t attr_mode;    // attribute 10h
  };
  auto expect_for = [](const ModeCase& c) -> Expect {
    switch (c.layout) {
      case Layout::Text:  // odd/even, planes 0 and 1, B800h (B000h for mode 7), 9-dot line graphics
        return c.mode == 7 ? Expect{0x02, 0x03, 0x10, 0x0A, 0x0E} : Expect{0x02, 0x03, 0x10, 0x0E, 0x0C};
      case Layout::Cga4:  // odd/even, interleaved shift, chain odd/even at B800h
        return {0x02, 0x03, 0x30, 0x0F, 0x01};
      case Layout::Cga2:  // sequential, plane 0 at B800h
        return {0x06, 0x01, 0x00, 0x0D, 0x01};
      case Layout::Planar:  // sequential, four planes at A000h
        return {0x06, 0x0F, 0x00, 0x05, static_cast<uint8_t>(c.mode == 0x0F ? 0x0B : 0x01)};
      case Layout::Byte:  // chain-4, 256 colours
        return {0x0E, 0x0F, 0x40, 0x05, 0x41};
    }
    return {};
  };
  for (const ModeCase& c : kModes) {
    const std::string name = "mode " + std::to_string(c.mode);
    Video(c.mode);
    const Expect e = expect_for(c);
    EXPECT_EQ(InIndexed(kSeqIndex, kSeqMemoryMode), e.memory_mode) << name;
    EXPECT_EQ(InIndexed(kSeqIndex, kSeqMapMask), e.map_mask) << name;
    EXPECT_EQ(InIndexed(kGcIndex, kGcMode), e.gc_mode) << name;
    EXPECT_EQ(InIndexed(kGcIndex, kGcMisc), e.gc_misc) << name;
    In(kInputStatus1);
    Out(kAttrIndexData, kAttrModeControl | kAttrPaletteAddressSource);
    EXPECT_EQ(In(kAttrDataRead), e.attr_mode) << name;
  }
}

TEST_F(BiosModes, APixelWrittenThroughTheBiosIsWhereTheModeKeepsIt) {
  for (const ModeCase& c : kModes) {
    if (c.layout == Layout::Text) {
      continue;
    }
    const std::string name = "mode " + std::to_string(c.mode);
    Video(c.mode);
    const int x = c.width - 3, y = c.height - 2;  // odd line, not the first pixel of its byte
    Video(static_cast<uint16_t>(0x0C00 | c.color), 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
    EXPECT_EQ(PixelFromMemory(c, x, y), c.color) << name;
    EXPECT_EQ(PixelFromMemory(c, x - 1, y), 0) << name;
    EXPECT_EQ(PixelFromMemory(c, x, y - 1), 0) << name;
    EXPECT_EQ(Video(0x0D00, 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y)).AL(), c.color) << name;
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.At(x, y), c.dac) << name;
    EXPECT_EQ(f.At(x - 1, y), f.At(0, 0)) << name;
    EXPECT_EQ(f.palette[c.dac], c.rgb) << name;
    // The XOR form (bit 7) of the modes below 256 colours takes it away again.
    if (c.layout != Layout::Byte) {
      Video(static_cast<uint16_t>(0x0C80 | c.color), 0, static_cast<uint16_t>(x), static_cast<uint16_t>(y));
      EXPECT_EQ(PixelFromMemory(c, x, y), 0) << name;
    }
  }
}

// A pixel the program writes through the window, the period's way, shows
// where the documented layout says.
TEST_F(BiosModes, APixelWrittenIntoTheWindowShowsAtItsPlace) {
  struct Case {
    uint8_t mode;
    uint16_t seg, offset;
    uint8_t value;
    int x, y;
    uint8_t dac;
  } cases[] = {
      // Mode 4: line 1 at 2000h; 0Ch = 00 00 11 00: pixel 2 of the byte is colour 3 (palette 17h).
      {0x04, 0xB800, 0x2000 + 5, 0x0C, 5 * 4 + 2, 1, 0x17},
      // Mode 4: line 198 at 99 * 80; 40h: pixel 0 colour 1 (13h).
      {0x04, 0xB800, 99 * 80 + 79, 0x40, 79 * 4, 198, 0x13},
      // Mode 6: line 3 at 2000h + 80; 01h: the byte's last pixel.
      {0x06, 0xB800, 0x2000 + 80 + 10, 0x01, 10 * 8 + 7, 3, 0x17},
      // Mode 13h: byte y * 320 + x.
      {0x13, 0xA000, 199 * 320 + 319, 0x2A, 319, 199, 0x2A},
  };
  for (const Case& c : cases) {
    Video(c.mode);
    Poke(c.seg, c.offset, c.value);
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.At(c.x, c.y), c.dac) << "mode " << int{c.mode} << " at " << c.x << "," << c.y;
    EXPECT_EQ(f.At(c.x == 0 ? 1 : c.x - 1, c.y), f.At(0, 0)) << "mode " << int{c.mode};
  }
}

// AL bit 7 keeps video memory; without it the mode set clears it: blanks in
// light grey in text modes, colour 0 in graphics modes. Either way 0040:0087h
// bit 7 says which.
TEST_F(BiosModes, ModeSetClearsOrKeepsMemoryAsAlBit7Says) {
  for (const ModeCase& c : kModes) {
    const std::string name = "mode " + std::to_string(c.mode);
    Video(c.mode);
    const uint16_t seg = c.layout == Layout::Text ? (c.mode == 7 ? 0xB000 : 0xB800) : 0;
    if (c.layout == Layout::Text) {
      Poke(seg, 100, 'K');
      Poke(seg, 101, 0x1E);
    } else {
      Video(static_cast<uint16_t>(0x0C00 | c.color), 0, 7, 9);
    }
    Video(static_cast<uint16_t>(0x0080 | c.mode));
    EXPECT_EQ(Bda(bda::kVideoControl) & 0x80, 0x80) << name;
    EXPECT_EQ(Video(0x0F00).AL(), 0x80 | c.mode) << name;  // 0Fh reports the kept memory in AL bit 7
    if (c.layout == Layout::Text) {
      EXPECT_EQ(Peek(seg, 100), 'K') << name;
    } else {
      EXPECT_EQ(PixelFromMemory(c, 7, 9), c.color) << name;
    }
    Video(c.mode);
    EXPECT_EQ(Bda(bda::kVideoControl) & 0x80, 0) << name;
    if (c.layout == Layout::Text) {
      EXPECT_EQ(Peek(seg, 100), ' ') << name;
      EXPECT_EQ(Peek(seg, 101), 0x07) << name;
    } else {
      EXPECT_EQ(PixelFromMemory(c, 7, 9), 0) << name;
    }
  }
}

// A number the card's BIOS has no mode for (the PCjr's 08h-0Ah, the EGA
// BIOS's internal 0Bh-0Ch, 14h and up) is ignored: nothing changes, and 0Fh
// goes on reporting the mode in effect.
TEST_F(BiosModes, AnUnknownModeNumberLeavesEverythingAsItWas) {
  Video(0x12);
  Video(0x0C0E, 0, 10, 10);
  for (const uint8_t mode : {0x08, 0x0A, 0x0B, 0x0C, 0x14, 0x55, 0x7F}) {
    Video(mode);
    EXPECT_EQ(Video(0x0F00).AL(), 0x12) << int{mode};
    EXPECT_EQ(Bda(bda::kVideoMode), 0x12) << int{mode};
    EXPECT_EQ(Video(0x0D00, 0, 10, 10).AL(), 0x0E) << int{mode};
    EXPECT_EQ(m_.Snapshot().height, 480) << int{mode};
  }
}

// 12h/BL=30h picks the text modes' scan lines for the next mode set: 200
// (8x8 cells scanned twice), 350 (8x14) or 400 (9x16, the default).
TEST_F(BiosModes, ScanLinesSelectedBeforeAModeSetShapeTheTextModes) {
  struct Case {
    uint8_t select;
    uint8_t mode;
    int width, height, char_height;
  } cases[] = {
      {0, 0x03, 640, 400, 8}, {1, 0x03, 640, 350, 14}, {2, 0x03, 720, 400, 16},
      {0, 0x01, 320, 400, 8}, {1, 0x01, 320, 350, 14}, {1, 0x07, 720, 350, 14},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Video(static_cast<uint16_t>(0x1200 | c.select), 0x30).AL(), 0x12);
    Video(c.mode);
    const Frame f = m_.Snapshot();
    EXPECT_EQ(f.width, c.width) << int{c.mode} << " select " << int{c.select};
    EXPECT_EQ(f.height, c.height) << int{c.mode} << " select " << int{c.select};
    EXPECT_EQ(BdaWord(bda::kCharHeight), c.char_height) << int{c.mode} << " select " << int{c.select};
    EXPECT_EQ(Bda(bda::kRowsMinusOne), 24);
  }
  Video(0x1202, 0x30);
}

// The register sets as the VGA BIOS's parameter table lists them, read back
// through the ports as a program that saves and restores a mode reads them:
// misc output, sequencer 01h-04h, CRTC 00h-18h, graphics 00h-08h, attribute 00h-14h.
TEST_F(BiosModes, RegisterSetsAreTheParameterTables) {
  struct Set {
    uint8_t mode;
    uint8_t misc;
    std::array<uint8_t, 4> seq;
    std::array<uint8_t, 25> crtc;
    std::array<uint8_t, 9> gc;
    std::array<uint8_t, 21> attr;
  };
  const Set sets[] = {
      {0x03,
       0x67,
       {0x00, 0x03, 0x00, 0x02},
       {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00}},
      {0x04,
       0x63,
       {0x09, 0x03, 0x00, 0x02},
       {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC1, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xA2, 0xFF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x0F, 0x00, 0xFF},
       {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12,
        0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x03, 0x00, 0x00}},
      {0x0D,
       0x63,
       {0x09, 0x0F, 0x00, 0x06},
       {0x2D, 0x27, 0x28, 0x90, 0x2B, 0x80, 0xBF, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x00, 0x96, 0xB9, 0xE3, 0xFF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x11, 0x12,
        0x13, 0x14, 0x15, 0x16, 0x17, 0x01, 0x00, 0x0F, 0x00, 0x00}},
      {0x12,
       0xE3,
       {0x01, 0x0F, 0x00, 0x06},
       {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
        0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00}},
      {0x13,
       0x63,
       {0x01, 0x0F, 0x00, 0x0E},
       {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
       {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
        0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00}},
  };
  for (const Set& e : sets) {
    const std::string name = "mode " + std::to_string(e.mode);
    Video(e.mode);
    EXPECT_EQ(In(kMiscOutputRead), e.misc) << name;
    for (uint8_t i = 0; i < 4; ++i) {
      EXPECT_EQ(InIndexed(kSeqIndex, static_cast<uint8_t>(i + 1)), e.seq[i]) << name << " sequencer " << i + 1;
    }
    for (uint8_t i = 0; i < 25; ++i) {
      EXPECT_EQ(InIndexed(kCrtcIndex, i), e.crtc[i]) << name << " CRTC " << int{i};
    }
    for (uint8_t i = 0; i < 9; ++i) {
      EXPECT_EQ(InIndexed(kGcIndex, i), e.gc[i]) << name << " graphics " << int{i};
    }
    for (uint8_t i = 0; i < 21; ++i) {
      In(kInputStatus1);
      Out(kAttrIndexData, static_cast<uint8_t>(i | kAttrPaletteAddressSource));
      EXPECT_EQ(In(kAttrDataRead), e.attr[i]) << name << " attribute " << int{i};
    }
    // The CGA's mode control value the BIOS keeps for the modes a CGA had, and its colour select.
    if (e.mode <= 7) {
      EXPECT_EQ(Bda(0x65), e.mode == 3 ? 0x29 : 0x2A) << name;
      EXPECT_EQ(Bda(0x66), 0x30) << name;
    }
  }
}

}  // namespace
}  // namespace pc
