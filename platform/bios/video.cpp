// INT 10h, the video BIOS: mode set, cursor, pages, scrolling, teletype, the
// character generator services and the adapter inquiries that programs use to
// tell a VGA from an EGA or older.

#include <algorithm>

#include "platform/bios/bda.h"
#include "platform/bios/font_rom.h"
#include "platform/machine.h"
#include "platform/ports.h"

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
  presents_at_keyport_ = presents_;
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

// INT 10h 06h/07h: scroll the window (CH, CL)-(DH, DL) of the active page up
// or down by AL lines, filling with blanks in attribute BH; AL = 0 clears it.
void Machine::BiosScroll(const Regs& r, bool up) {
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
  if (up) {
    for (int row = top; row + n <= bottom; ++row) {
      std::copy_n(cell(row + n, left), 2 * width, cell(row, left));
    }
  } else {
    for (int row = bottom; row - n >= top; --row) {
      std::copy_n(cell(row - n, left), 2 * width, cell(row, left));
    }
  }
  const int first = up ? bottom - n + 1 : top;
  for (int row = first; row < first + n; ++row) {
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
    BiosScroll(s, true);
    row = rows - 1;
  }
  bda::At(ram, pos_off)[0] = static_cast<uint8_t>(col);
  bda::At(ram, pos_off)[1] = static_cast<uint8_t>(row);
  if (page == *bda::At(ram, bda::kActivePage)) {
    vga_.SetCursorLocation(static_cast<uint16_t>(row * cols + col));
  }
}

void Machine::Bios10(Regs& r) {
  uint8_t* ram = ram_.data();
  switch (r.AH()) {
    case 0x00:
      BiosSetMode(r.AL() & 0x7F, (r.AL() & 0x80) != 0);
      break;
    case 0x01:
      bda::SetWord(ram, bda::kCursorShape, r.cx);
      vga_.SetCursorShape(r.CH(), r.CL());
      break;
    case 0x02: {
      const uint8_t page = r.BH() & 7;
      bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page))[0] = r.DL();
      bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page))[1] = r.DH();
      if (page == *bda::At(ram, bda::kActivePage)) {
        vga_.SetCursorLocation(static_cast<uint16_t>(r.DH() * bda::Word(ram, bda::kColumns) + r.DL()));
      }
      break;
    }
    case 0x03: {
      const uint8_t page = r.BH() & 7;
      r.SetDL(bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page))[0]);
      r.SetDH(bda::At(ram, static_cast<uint16_t>(bda::kCursorPositions + 2 * page))[1]);
      r.cx = bda::Word(ram, bda::kCursorShape);
      break;
    }
    case 0x05: {
      const uint8_t page = r.AL() & 7;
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
      break;
    }
    case 0x06:
    case 0x07:
      BiosScroll(r, r.AH() == 0x06);
      break;
    case 0x0E:
      BiosWriteTeletype(r.AL());
      break;
    case 0x0F:
      r.SetAL(*bda::At(ram, bda::kVideoMode));
      r.SetAH(static_cast<uint8_t>(bda::Word(ram, bda::kColumns)));
      r.SetBH(*bda::At(ram, bda::kActivePage));
      break;
    case 0x10:
      if (r.AL() == 0x10) {  // set one DAC register
        vga_.Out(kDacWriteIndex, r.BL());
        vga_.Out(kDacData, r.DH());
        vga_.Out(kDacData, r.CH());
        vga_.Out(kDacData, r.CL());
      } else if (r.AL() == 0x15) {  // read one DAC register
        const Rgb6 c = vga_.Dac(r.BL());
        r.SetDH(c.r);
        r.SetCH(c.g);
        r.SetCL(c.b);
      }
      break;
    case 0x11:
      if (r.AL() == 0x12 || r.AL() == 0x02) {
        BiosLoadFont8x8();
      } else if (r.AL() == 0x30) {
        static constexpr uint16_t kOffsets[8] = {kFont8x8Offset + 0x400, kFont8x8Offset,         kFont8x14Offset,
                                                 kFont8x8Offset,         kFont8x8Offset + 0x400, kFont8x14Offset,
                                                 kFont8x16Offset,        kFont8x16Offset};
        r.es = kFontRomSegment;
        r.bp = kOffsets[r.BH() & 7];
        r.cx = bda::Word(ram, bda::kCharHeight);
        r.SetDL(*bda::At(ram, bda::kRowsMinusOne));
      }
      break;
    case 0x12:
      if (r.BL() == 0x10) {
        if (config_.has_ega_info) {
          r.SetBH(config_.ega_mono ? 1 : 0);
          r.SetBL(3);  // 256 KiB
          r.SetCH(0);
          r.SetCL(config_.ega_switches & 0x0F);
        }
      } else if (r.BL() == 0x20) {
        // Alternate print-screen routine: nothing to print to here.
        if (config_.has_ega_info) {
          r.SetAL(0x12);
        }
      }
      break;
    case 0x1A:
      if (r.AL() == 0x00 && config_.has_combination_service) {
        r.SetAL(0x1A);
        r.SetBL(config_.combination_code);
        r.SetBH(0);
      }
      break;
    default:
      break;
  }
}

}  // namespace pc
