// INT 10h AH=11h, the character generator. Text modes: fonts loaded into the
// character maps of plane 2 (a program's own table, or the ROM's 8x14, 8x8
// or 8x16), the "and recalculate" forms that lay the screen out again for
// the font's height, and the character map select. Graphics modes: the font
// pointers behind INT 1Fh and INT 43h. And where each ROM font is.

#include <algorithm>
#include <vector>

#include "platform/bios/bda.h"
#include "platform/bios/font_data.h"
#include "platform/bios/font_rom.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

void SetVector(uint8_t* ram, uint16_t at, uint16_t seg, uint16_t off) {
  ram[at] = static_cast<uint8_t>(off);
  ram[at + 1] = static_cast<uint8_t>(off >> 8);
  ram[at + 2] = static_cast<uint8_t>(seg);
  ram[at + 3] = static_cast<uint8_t>(seg >> 8);
}

struct RomFont {
  const uint8_t* glyphs;
  int height;
  uint16_t offset;  // in the ROM at C000h
};

// 01h/11h/22h 8x14, 02h/12h/23h 8x8, 04h/14h/24h 8x16.
RomFont RomFontOf(uint8_t sub) {
  switch (sub) {
    case 0x01:
    case 0x11:
    case 0x22:
      return {kFont8x14, 14, kFont8x14Offset};
    case 0x02:
    case 0x12:
    case 0x23:
      return {kRomFont8x8, 8, kFont8x8Offset};
    default:
      return {kFont8x16, 16, kFont8x16Offset};
  }
}

}  // namespace

// The text screen laid out for `height`-line characters in the scan lines
// of the mode set, and the data area to match.
void Machine::BiosRelayOut(int height) {
  uint8_t* ram = ram_.data();
  const int rows = vga_.SetCellHeight(height, mode_scan_lines_);
  *bda::At(ram, bda::kRowsMinusOne) = static_cast<uint8_t>(rows - 1);
  bda::SetWord(ram, bda::kCharHeight, static_cast<uint16_t>(height));
  bda::SetWord(ram, bda::kPageSize, static_cast<uint16_t>((bda::Word(ram, bda::kColumns) * rows * 2 + 0xFF) & ~0xFF));
  bda::SetWord(ram, bda::kCursorShape, 0x0607);
}

void Machine::BiosLoadRomFont(uint8_t sub, uint8_t block) {
  const RomFont font = RomFontOf(sub);
  vga_.LoadFont(block & 7, font.glyphs, font.height, 0, 256);
  if ((sub & video::kLoadUserFontMode) != 0) {
    BiosRelayOut(font.height);
  }
}

// 1112h: the 8x8 font and 50 rows on the 400-line screen (43 on 350).
void Machine::BiosLoadFont8x8() { BiosLoadRomFont(video::kLoadFont8x8Mode, 0); }

void Machine::BiosCharGenerator(Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t sub = r.AL();
  switch (sub) {
    case video::kLoadUserFont:
    case video::kLoadUserFont | video::kLoadUserFontMode: {
      const int height = std::clamp<int>(r.BH(), 1, 32);
      const int count = std::min<int>(r.cx, 256 - std::min<int>(r.dx, 256));
      // The table is read from ES:BP on, wrapping within its segment.
      std::vector<uint8_t> table(static_cast<size_t>(count * height));
      for (size_t i = 0; i < table.size(); ++i) {
        table[i] = ram[Linear(r.es, static_cast<uint16_t>(r.bp + i))];
      }
      vga_.LoadFont(r.BL() & 7, table.data(), height, r.dx, count);
      if (sub == (video::kLoadUserFont | video::kLoadUserFontMode)) {
        BiosRelayOut(height);
      }
      break;
    }
    case video::kLoadFont8x14:
    case video::kLoadFont8x8:
    case video::kLoadFont8x16:
    case video::kLoadFont8x14 | video::kLoadUserFontMode:
    case video::kLoadFont8x8 | video::kLoadUserFontMode:
    case video::kLoadFont8x16 | video::kLoadUserFontMode:
      BiosLoadRomFont(sub, r.BL());
      break;
    case video::kSetBlockSpecifier:
      vga_.Out(kSeqIndex, kSeqCharMapSelect);
      vga_.Out(kSeqData, r.BL());
      break;
    case video::kSetGraphicsFont8x8High:
      SetVector(ram, bda::kFontVectorUpper, r.es, r.bp);
      break;
    case video::kSetGraphicsUserFont:
    case video::kSetGraphicsFont8x14:
    case video::kSetGraphicsFont8x8:
    case video::kSetGraphicsFont8x16: {
      // INT 43h and the screen it describes: BL 0 takes the rows from DL,
      // 1 gives 14, 2 25 and 3 43.
      int height = r.cx;
      if (sub == video::kSetGraphicsUserFont) {
        SetVector(ram, bda::kFontVectorGraphics, r.es, r.bp);
      } else {
        const RomFont font = RomFontOf(sub);
        SetVector(ram, bda::kFontVectorGraphics, kFontRomSegment, font.offset);
        height = font.height;
      }
      static constexpr int kRows[4] = {0, 14, 25, 43};
      const int rows = r.BL() == 0 ? r.DL() : kRows[r.BL() & 3];
      bda::SetWord(ram, bda::kCharHeight, static_cast<uint16_t>(height));
      *bda::At(ram, bda::kRowsMinusOne) = static_cast<uint8_t>(rows - 1);
      break;
    }
    case video::kFontInfo: {
      // BH 0: INT 1Fh's table; 1: INT 43h's; 2: 8x14; 3: 8x8 0-127; 4: 8x8
      // 128-255; 5: the 9-dot 8x14 alternates; 6: 8x16; 7: the 9-dot 8x16 alternates.
      static constexpr uint16_t kOffsets[8] = {0,
                                               0,
                                               kFont8x14Offset,
                                               kFont8x8Offset,
                                               kFont8x8Offset + 0x400,
                                               kFont8x14Offset,
                                               kFont8x16Offset,
                                               kFont8x16Offset};
      const uint8_t which = r.BH() & 7;
      if (which <= 1) {
        const uint16_t at = which == 0 ? bda::kFontVectorUpper : bda::kFontVectorGraphics;
        r.bp = static_cast<uint16_t>(ram[at] | (ram[at + 1] << 8));
        r.es = static_cast<uint16_t>(ram[at + 2] | (ram[at + 3] << 8));
      } else {
        r.es = kFontRomSegment;
        r.bp = kOffsets[which];
      }
      r.cx = bda::Word(ram, bda::kCharHeight);
      r.SetDL(*bda::At(ram, bda::kRowsMinusOne));
      break;
    }
    default:
      break;
  }
}

}  // namespace pc
