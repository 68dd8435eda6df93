// INT 10h, the video BIOS: the mode, the cursor, pages, scrolling, characters
// and teletype in text modes (graphics modes hand these to
// video_graphics.cpp), and the dispatcher that gives each function group its
// own routine: the palette and DAC in video_palette.cpp, the character
// generator in video_font.cpp, the adapter's inquiries in video_info.cpp.

#include <algorithm>

#include "platform/bios/bda.h"
#include "platform/bios/font_rom.h"
#include "platform/bios/video_modes.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

uint16_t TextSegment(uint8_t mode) { return mode == 7 ? 0xB000 : 0xB800; }

void SetVector(uint8_t* ram, uint16_t at, uint16_t seg, uint16_t off) {
  ram[at] = static_cast<uint8_t>(off);
  ram[at + 1] = static_cast<uint8_t>(off >> 8);
  ram[at + 2] = static_cast<uint8_t>(seg);
  ram[at + 3] = static_cast<uint8_t>(seg >> 8);
}

}  // namespace

// The scan lines 12h/BL=30h chose for the text modes (0040:0089h bits 7, 4).
int Machine::BiosTextLines() const {
  const uint8_t flags = *bda::At(const_cast<uint8_t*>(ram_.data()), bda::kVgaFlags);
  return (flags & 0x80) != 0 ? 200 : (flags & 0x10) != 0 ? 400 : 350;
}

ModeSetOptions Machine::BiosModeOptions() const {
  const uint8_t flags = *bda::At(const_cast<uint8_t*>(ram_.data()), bda::kVgaFlags);
  ModeSetOptions o;
  o.text_lines = BiosTextLines();
  o.grey_summing = (flags & 0x02) != 0;
  o.mono_display = (flags & 0x04) != 0;
  o.load_palette = (flags & 0x08) == 0;
  return o;
}

// 00h. A number the card's BIOS has no mode for (08h..0Ch, 14h and up) is
// ignored as that BIOS ignores it: it returns at once, the registers, memory
// and data area as they were, so 0Fh still reports the mode in effect.
void Machine::BiosSetMode(uint8_t mode, bool keep_memory) {
  const bios::VideoMode* m = bios::FindVideoMode(mode);
  if (m == nullptr || !vga_.SetMode(mode, keep_memory, BiosModeOptions())) {
    return;
  }
  uint8_t* ram = ram_.data();
  const bool text = bios::IsText(*m);
  const int char_height = text ? vga_.Crtc(kCrtcMaxScanLine) % 32 + 1 : m->char_height;
  if (text) {
    const bool doubled = (vga_.Crtc(kCrtcMaxScanLine) & kCrtcScanDouble) != 0;
    mode_scan_lines_ = vga_.GetTiming().display_lines / (doubled ? 2 : 1);
  }
  *bda::At(ram, bda::kVideoMode) = mode;
  bda::SetWord(ram, bda::kColumns, m->columns);
  bda::SetWord(ram, bda::kPageSize, m->page_size);
  bda::SetWord(ram, bda::kPageStart, 0);
  for (int p = 0; p < 8; ++p) {
    bda::SetWord(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * p), 0);
  }
  bda::SetWord(ram, bda::kCursorShape, mode == 7 ? 0x0B0C : 0x0607);
  *bda::At(ram, bda::kActivePage) = 0;
  const bool mono = (vga_.Misc() & 0x01) == 0;
  bda::SetWord(ram, bda::kCrtcBase, mono ? kCrtcIndexMono : kCrtcIndex);
  if (mode <= 7) {
    *bda::At(ram, bda::kCgaModeControl) = m->cga_mode;
    *bda::At(ram, bda::kCgaPalette) = mode == 6 ? 0x3F : 0x30;
  }
  *bda::At(ram, bda::kRowsMinusOne) = static_cast<uint8_t>(m->rows - 1);
  bda::SetWord(ram, bda::kCharHeight, static_cast<uint16_t>(char_height));
  uint8_t& control = *bda::At(ram, bda::kVideoControl);
  control = static_cast<uint8_t>((control & 0x7F) | (keep_memory ? 0x80 : 0));
  // The equipment word's initial video: 80x25 monochrome for the modes at
  // B0000h/3B4h, 80x25 colour for the rest.
  const uint16_t equipment = bda::Word(ram, bda::kEquipment);
  bda::SetWord(ram, bda::kEquipment, static_cast<uint16_t>((equipment & ~0x30) | (mono ? 0x30 : 0x20)));
  // Graphics text: the mode's font behind INT 43h.
  if (!text) {
    const uint16_t font = m->char_height == 16   ? kFont8x16Offset
                          : m->char_height == 14 ? kFont8x14Offset
                                                 : kFont8x8Offset;
    SetVector(ram, bda::kFontVectorGraphics, kFontRomSegment, font);
  }
  // A fresh mode: nothing of it has been shown yet.
  MarkLoopStart();
}

// 06h and 07h: scroll the window (CH, CL)-(DH, DL) of the active page up or
// down by AL lines, filling with blanks in attribute BH (the colour in
// graphics modes); AL = 0, or AL past the window's height, clears it.
void Machine::BiosScroll(const Regs& r, bool up) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  const int cols = bda::Word(ram, bda::kColumns);
  const int rows = *bda::At(ram, bda::kRowsMinusOne) + 1;
  const int top = r.CH(), left = r.CL();
  const int bottom = std::min<int>(r.DH(), rows - 1), right = std::min<int>(r.DL(), cols - 1);
  if (top > bottom || left > right) {
    return;
  }
  const int height = bottom - top + 1;
  const int n = (r.AL() == 0 || r.AL() >= height) ? height : r.AL();
  if (!IsTextMode(mode)) {
    BiosGraphicsScroll(r, up, top, left, bottom, right, n);
    return;
  }
  const uint32_t base = Linear(TextSegment(mode), bda::Word(ram, bda::kPageStart));
  auto cell = [&](int row, int col) { return ram + base + 2u * static_cast<uint32_t>(row * cols + col); };
  const int width = right - left + 1;
  if (up) {
    for (int row = top; row + n <= bottom; ++row) {
      std::copy_n(cell(row + n, left), 2 * width, cell(row, left));
    }
  } else {
    for (int row = bottom; row - n >= top; --row) {
      std::copy_n(cell(row - n, left), 2 * width, cell(row, left));
    }
  }
  const int first_blank = up ? bottom - n + 1 : top;
  for (int row = first_blank; row < first_blank + n; ++row) {
    for (int col = left; col <= right; ++col) {
      cell(row, col)[0] = ' ';
      cell(row, col)[1] = r.BH();
    }
  }
}

// 08h, 09h, 0Ah at the cursor of page BH: read the character and attribute;
// write AL CX times with attribute BL (09h) or keeping the attributes (0Ah).
// The cursor does not move. In graphics modes BL is the colour of both
// writes (bit 7: drawn with XOR) and the read matches the cell's pixels
// against the font.
void Machine::BiosChar(Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  const uint8_t page = r.BH() & 7;
  const int cols = bda::Word(ram, bda::kColumns);
  const int rows = *bda::At(ram, bda::kRowsMinusOne) + 1;
  const uint8_t* position = bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  int col = position[0], row = position[1];
  if (!IsTextMode(mode)) {
    if (r.AH() == video::kReadCharAttr) {
      r.SetAL(BiosGraphicsReadChar(col, row, page));
      r.SetAH(0);
      return;
    }
    for (int i = 0; i < r.cx && row < rows; ++i) {
      BiosGraphicsChar(r.AL(), r.BL(), col, row, page);
      if (++col >= cols) {
        col = 0;
        ++row;
      }
    }
    return;
  }
  const uint32_t page_base = Linear(TextSegment(mode), static_cast<uint16_t>(page * bda::Word(ram, bda::kPageSize)));
  const uint32_t window_end = Linear(TextSegment(mode), 0) + 0x8000;
  uint32_t a = page_base + 2u * static_cast<uint32_t>(row * cols + col);
  if (r.AH() == video::kReadCharAttr) {
    r.SetAL(ram[a]);
    r.SetAH(ram[a + 1]);
    return;
  }
  for (int i = 0; i < r.cx && a + 1 < window_end; ++i, a += 2) {
    ram[a] = r.AL();
    if (r.AH() == video::kWriteCharAttr) {
      ram[a + 1] = r.BL();
    }
  }
}

// Teletype output on `page`: CR, LF, BS and BEL are controls; the screen
// scrolls up when the cursor passes the last row. A text character keeps the
// cell's attribute unless `attribute` gives one (13h with attributes); in
// graphics modes it is drawn in `colour` and the scrolled-in line is colour 0.
void Machine::BiosWriteTeletype(uint8_t ch, uint8_t color, uint8_t page, int attribute) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  page &= 7;
  const int cols = bda::Word(ram, bda::kColumns);
  const int rows = *bda::At(ram, bda::kRowsMinusOne) + 1;
  const uint16_t pos_off = static_cast<uint16_t>(bda::kCursorPositions + 2 * page);
  int col = bda::At(ram, pos_off)[0], row = bda::At(ram, pos_off)[1];
  switch (ch) {
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      col = std::max(0, col - 1);
      break;
    case 7:
      break;
    default:
      if (IsTextMode(mode)) {
        const uint32_t a = Linear(TextSegment(mode), static_cast<uint16_t>(page * bda::Word(ram, bda::kPageSize))) +
                           2u * static_cast<uint32_t>(row * cols + col);
        ram[a] = ch;
        if (attribute >= 0) {
          ram[a + 1] = static_cast<uint8_t>(attribute);
        } else if (ram[a + 1] == 0) {
          ram[a + 1] = 0x07;
        }
      } else {
        BiosGraphicsChar(ch, color, col, row, page);
      }
      if (++col >= cols) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row >= rows) {
    Regs s;
    s.SetAL(1);
    s.SetBH(IsTextMode(mode) ? 0x07 : 0x00);
    s.cx = 0;
    s.SetDH(static_cast<uint8_t>(rows - 1));
    s.SetDL(static_cast<uint8_t>(cols - 1));
    BiosScroll(s, true);
    row = rows - 1;
  }
  bda::At(ram, pos_off)[0] = static_cast<uint8_t>(col);
  bda::At(ram, pos_off)[1] = static_cast<uint8_t>(row);
  if (page == *bda::At(ram, bda::kActivePage)) {
    vga_.SetCursorLocation(static_cast<uint16_t>(row * cols + col));
  }
}

// 13h: CX characters from ES:BP at row DH, column DL of page BH, the
// controls as in teletype output. AL bit 1: the string holds a character and
// an attribute each; otherwise every character takes BL. AL bit 0: the
// cursor stays after the string; otherwise it returns where it was.
void Machine::BiosWriteString(const Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t page = r.BH() & 7;
  uint8_t* position = bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  const uint8_t saved_col = position[0], saved_row = position[1];
  position[0] = r.DL();
  position[1] = r.DH();
  const bool attributes = (r.AL() & 0x02) != 0;
  uint16_t at = r.bp;
  for (uint16_t i = 0; i < r.cx; ++i) {
    const uint8_t ch = ram[Linear(r.es, at++)];
    const uint8_t attr = attributes ? ram[Linear(r.es, at++)] : r.BL();
    BiosWriteTeletype(ch, attr, page, attr);
  }
  if ((r.AL() & 0x01) == 0) {
    position[0] = saved_col;
    position[1] = saved_row;
    if (page == *bda::At(ram, bda::kActivePage)) {
      vga_.SetCursorLocation(static_cast<uint16_t>(saved_row * bda::Word(ram, bda::kColumns) + saved_col));
    }
  }
}

// 00h and 0Fh: the mode.
void Machine::BiosMode(Regs& r) {
  uint8_t* ram = ram_.data();
  if (r.AH() == video::kSetMode) {
    BiosSetMode(r.AL() & 0x7F, (r.AL() & 0x80) != 0);
    return;
  }
  r.SetAL(static_cast<uint8_t>(*bda::At(ram, bda::kVideoMode) | (*bda::At(ram, bda::kVideoControl) & 0x80)));
  r.SetAH(static_cast<uint8_t>(bda::Word(ram, bda::kColumns)));
  r.SetBH(*bda::At(ram, bda::kActivePage));
}

// 01h, 02h, 03h: the cursor's shape and each page's cursor position. With
// cursor emulation on (the default) a text screen of cells taller than 8
// lines takes the CGA's 8-line cursor values at the foot of its cells.
void Machine::BiosCursor(Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t page = r.BH() & 7;
  uint8_t* position = bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  switch (r.AH()) {
    case video::kSetCursorShape: {
      bda::SetWord(ram, bda::kCursorShape, r.cx);
      uint8_t start = r.CH(), end = r.CL();
      const int height = bda::Word(ram, bda::kCharHeight);
      const bool emulate = (*bda::At(ram, bda::kVideoControl) & 0x01) == 0;
      if (emulate && IsTextMode(*bda::At(ram, bda::kVideoMode)) && height > 8 && (start & 0x20) == 0 &&
          (start & 0x1F) < 8 && (end & 0x1F) < 8) {
        const int down = height - 9;  // line 7 of a CGA cell is this cell's line height - 2
        if ((start & 0x1F) >= 4) {
          start = static_cast<uint8_t>(start + down);
        }
        if ((end & 0x1F) >= 4) {
          end = static_cast<uint8_t>(end + down);
        }
      }
      vga_.SetCursorShape(start, end);
      break;
    }
    case video::kSetCursor:
      position[0] = r.DL();
      position[1] = r.DH();
      if (page == *bda::At(ram, bda::kActivePage)) {
        vga_.SetCursorLocation(static_cast<uint16_t>(r.DH() * bda::Word(ram, bda::kColumns) + r.DL()));
      }
      break;
    default:  // read
      r.SetDL(position[0]);
      r.SetDH(position[1]);
      r.cx = bda::Word(ram, bda::kCursorShape);
      break;
  }
}

// 05h: show page AL, by the CRTC's start address.
void Machine::BiosSelectPage(uint8_t page) {
  uint8_t* ram = ram_.data();
  page &= 7;
  *bda::At(ram, bda::kActivePage) = page;
  const uint16_t start = static_cast<uint16_t>(page * bda::Word(ram, bda::kPageSize));
  bda::SetWord(ram, bda::kPageStart, start);
  // The CRTC's start address counts character cells in text modes.
  const uint16_t cells = IsTextMode(*bda::At(ram, bda::kVideoMode)) ? start / 2 : start;
  const uint16_t crtc = bda::Word(ram, bda::kCrtcBase);
  vga_.Out(crtc, kCrtcStartAddressHigh);
  vga_.Out(static_cast<uint16_t>(crtc + 1), static_cast<uint8_t>(cells >> 8));
  vga_.Out(crtc, kCrtcStartAddressLow);
  vga_.Out(static_cast<uint16_t>(crtc + 1), static_cast<uint8_t>(cells));
  const uint8_t* position = bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  vga_.SetCursorLocation(static_cast<uint16_t>(position[1] * bda::Word(ram, bda::kColumns) + position[0]));
}

void Machine::Bios10(Regs& r) {
  switch (r.AH()) {
    case video::kSetMode:
    case video::kGetMode:
      BiosMode(r);
      break;
    case video::kSetCursorShape:
    case video::kSetCursor:
    case video::kReadCursor:
      BiosCursor(r);
      break;
    case video::kReadLightPen:
      r.SetAH(0);  // the VGA has no light pen: never triggered
      break;
    case video::kSelectPage:
      BiosSelectPage(r.AL());
      break;
    case video::kScrollUp:
    case video::kScrollDown:
      BiosScroll(r, r.AH() == video::kScrollUp);
      break;
    case video::kReadCharAttr:
    case video::kWriteCharAttr:
    case video::kWriteChar:
      BiosChar(r);
      break;
    case video::kSetColor:
      BiosSetColor(r);
      break;
    case video::kWritePixel:
    case video::kReadPixel:
      BiosPixel(r);
      break;
    case video::kTeletype:
      BiosWriteTeletype(r.AL(), r.BL(), *bda::At(ram_.data(), bda::kActivePage));
      break;
    case video::kPalette:
      BiosPalette(r);
      break;
    case video::kCharGenerator:
      BiosCharGenerator(r);
      break;
    case video::kWriteString:
      BiosWriteString(r);
      break;
    case video::kAlternateSelect:
    case video::kDisplayCombination:
      BiosAdapterInquiry(r);
      break;
    case video::kFunctionality:
      BiosFunctionality(r);
      break;
    default:
      break;
  }
}

}  // namespace pc
