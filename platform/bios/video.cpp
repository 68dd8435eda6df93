// INT 10h, the video BIOS: mode, cursor, pages, scrolling, teletype, the
// character generator and the adapter inquiries that programs use to tell a
// VGA from an EGA or older. The dispatcher hands each function group to its
// own routine.

#include <algorithm>

#include "platform/bios/bda.h"
#include "platform/bios/font_rom.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

uint16_t TextSegment(uint8_t mode) { return mode == 7 ? 0xB000 : 0xB800; }

}  // namespace

void Machine::BiosSetMode(uint8_t mode, bool keep_memory) {
  if (!vga_.SetMode(mode, keep_memory)) {
    return;  // a mode this adapter does not have: nothing changes
  }
  uint8_t* ram = ram_.data();
  const bool text = IsTextMode(mode);
  const uint16_t cols = (mode <= 1 || mode == 0x13) ? 40 : 80;
  const int char_height = text ? (config_.text_scan_lines == 350 || mode == 7 ? 14 : 16) : 8;
  const int rows = 25;
  *bda::At(ram, bda::kVideoMode) = mode;
  bda::SetWord(ram, bda::kColumns, cols);
  bda::SetWord(ram, bda::kPageSize,
               text ? static_cast<uint16_t>(cols * rows * 2 <= 2000 ? 0x800 : 0x1000) : static_cast<uint16_t>(0xFA00));
  bda::SetWord(ram, bda::kPageStart, 0);
  for (int p = 0; p < 8; ++p) {
    bda::SetWord(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * p), 0);
  }
  bda::SetWord(ram, bda::kCursorShape, mode == 7 ? 0x0B0C : 0x0607);
  *bda::At(ram, bda::kActivePage) = 0;
  bda::SetWord(ram, bda::kCrtcBase, mode == 7 ? kCrtcIndexMono : kCrtcIndex);
  *bda::At(ram, bda::kRowsMinusOne) = static_cast<uint8_t>(rows - 1);
  bda::SetWord(ram, bda::kCharHeight, static_cast<uint16_t>(char_height));
  // A fresh mode: nothing of it has been shown yet.
  MarkLoopStart();
}

void Machine::BiosLoadFont8x8() {
  vga_.LoadFont8x8();
  uint8_t* ram = ram_.data();
  const int rows = config_.text_scan_lines / 8;  // 50 on a VGA, 43 on an EGA
  *bda::At(ram, bda::kRowsMinusOne) = static_cast<uint8_t>(rows - 1);
  bda::SetWord(ram, bda::kCharHeight, 8);
  bda::SetWord(ram, bda::kPageSize, static_cast<uint16_t>((bda::Word(ram, bda::kColumns) * rows * 2 + 0xFF) & ~0xFF));
  bda::SetWord(ram, bda::kCursorShape, 0x0607);
}

// 06h: scroll the window (CH, CL)-(DH, DL) of the active page up by AL
// lines, filling with blanks in attribute BH; AL = 0 clears it.
void Machine::BiosScrollUp(const Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  if (!IsTextMode(mode)) {
    return;
  }
  const int cols = bda::Word(ram, bda::kColumns);
  const int rows = *bda::At(ram, bda::kRowsMinusOne) + 1;
  const int top = r.CH(), left = r.CL();
  const int bottom = std::min<int>(r.DH(), rows - 1), right = std::min<int>(r.DL(), cols - 1);
  if (top > bottom || left > right) {
    return;
  }
  const int height = bottom - top + 1;
  const int n = (r.AL() == 0 || r.AL() >= height) ? height : r.AL();
  const uint32_t base = Linear(TextSegment(mode), bda::Word(ram, bda::kPageStart));
  auto cell = [&](int row, int col) { return ram + base + 2u * static_cast<uint32_t>(row * cols + col); };
  const int width = right - left + 1;
  for (int row = top; row + n <= bottom; ++row) {
    std::copy_n(cell(row + n, left), 2 * width, cell(row, left));
  }
  for (int row = bottom - n + 1; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      cell(row, col)[0] = ' ';
      cell(row, col)[1] = r.BH();
    }
  }
}

// Teletype output on the active page: CR, LF, BS and BEL are controls; the
// screen scrolls up when the cursor passes the last row.
void Machine::BiosWriteTeletype(uint8_t ch) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  const uint8_t page = *bda::At(ram, bda::kActivePage);
  const int cols = bda::Word(ram, bda::kColumns);
  const int rows = *bda::At(ram, bda::kRowsMinusOne) + 1;
  const uint16_t pos_off = static_cast<uint16_t>(bda::kCursorPositions + 2 * (page & 7));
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
        const uint32_t a =
            Linear(TextSegment(mode), bda::Word(ram, bda::kPageStart)) + 2u * static_cast<uint32_t>(row * cols + col);
        ram[a] = ch;
        if (ram[a + 1] == 0) {
          ram[a + 1] = 0x07;
        }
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
    s.SetBH(0x07);
    s.cx = 0;
    s.SetDH(static_cast<uint8_t>(rows - 1));
    s.SetDL(static_cast<uint8_t>(cols - 1));
    BiosScrollUp(s);
    row = rows - 1;
  }
  bda::At(ram, pos_off)[0] = static_cast<uint8_t>(col);
  bda::At(ram, pos_off)[1] = static_cast<uint8_t>(row);
  if (page == *bda::At(ram, bda::kActivePage)) {
    vga_.SetCursorLocation(static_cast<uint16_t>(row * cols + col));
  }
}

// 00h and 0Fh: the mode.
void Machine::BiosMode(Regs& r) {
  uint8_t* ram = ram_.data();
  if (r.AH() == video::kSetMode) {
    BiosSetMode(r.AL() & 0x7F, (r.AL() & 0x80) != 0);
    return;
  }
  r.SetAL(*bda::At(ram, bda::kVideoMode));
  r.SetAH(static_cast<uint8_t>(bda::Word(ram, bda::kColumns)));
  r.SetBH(*bda::At(ram, bda::kActivePage));
}

// 01h, 02h, 03h: the cursor's shape and each page's cursor position.
void Machine::BiosCursor(Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t page = r.BH() & 7;
  uint8_t* position = bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page));
  switch (r.AH()) {
    case video::kSetCursorShape:
      bda::SetWord(ram, bda::kCursorShape, r.cx);
      vga_.SetCursorShape(r.CH(), r.CL());
      break;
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
}

// 11h: the character generator: the 8x8 font, and where each ROM font is.
void Machine::BiosCharGenerator(Regs& r) {
  uint8_t* ram = ram_.data();
  if (r.AL() == video::kLoadFont8x8Mode) {
    BiosLoadFont8x8();
  } else if (r.AL() == video::kFontInfo) {
    static constexpr uint16_t kOffsets[8] = {kFont8x8Offset + 0x400, kFont8x8Offset,  kFont8x14Offset, kFont8x8Offset,
                                             kFont8x8Offset + 0x400, kFont8x14Offset, kFont8x16Offset, kFont8x16Offset};
    r.es = kFontRomSegment;
    r.bp = kOffsets[r.BH() & 7];
    r.cx = bda::Word(ram, bda::kCharHeight);
    r.SetDL(*bda::At(ram, bda::kRowsMinusOne));
  }
}

// 12h and 1Ah: what the adapter says it is. Each service answers only when
// the configured adapter's BIOS has it, as the detection in programs expects.
void Machine::BiosAdapterInquiry(Regs& r) {
  if (r.AH() == video::kDisplayCombination) {
    if (r.AL() == video::kReadCombination && config_.has_combination_service) {
      r.SetAL(video::kDisplayCombination);
      r.SetBL(config_.combination_code);
      r.SetBH(0);
    }
    return;
  }
  if (!config_.has_ega_info) {
    return;
  }
  if (r.BL() == video::kEgaInfo) {
    r.SetBH(config_.ega_mono ? 1 : 0);
    r.SetBL(3);  // 256 KiB
    r.SetCH(0);
    r.SetCL(config_.ega_switches & 0x0F);
  } else if (r.BL() == video::kAlternatePrintScreen) {
    r.SetAL(video::kAlternateSelect);  // supported; nothing to print to here
  }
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
    case video::kSelectPage:
      BiosSelectPage(r.AL());
      break;
    case video::kScrollUp:
      BiosScrollUp(r);
      break;
    case video::kTeletype:
      BiosWriteTeletype(r.AL());
      break;
    case video::kCharGenerator:
      BiosCharGenerator(r);
      break;
    case video::kAlternateSelect:
    case video::kDisplayCombination:
      BiosAdapterInquiry(r);
      break;
    default:
      break;
  }
}

}  // namespace pc
