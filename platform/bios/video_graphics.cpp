// INT 10h in the graphics modes: pixels (0Ch, 0Dh), characters drawn from the
// font behind INT 43h (INT 1Fh for characters 80h..FFh in the CGA modes), and
// scrolling by character rows. The BIOS reaches video memory as the card
// lays it out for the mode: the CGA modes' bytes at B8000h (2-bit pixels
// through the odd/even planes 0 and 1, 1-bit pixels in plane 0, the odd
// lines 2000h on), one bit of each plane for the 16-colour modes, a byte a
// pixel through chain-4 in mode 13h.

#include <algorithm>

#include "platform/bios/bda.h"
#include "platform/bios/video_modes.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

using bios::VideoMemory;
using bios::VideoMode;

// A graphics mode's memory as its BIOS writes it. Addresses are bytes of the
// CPU window (CGA modes), of each plane (16 colours) or pixels (13h).
class Screen {
 public:
  Screen(Vga& vga, const VideoMode& mode, uint8_t page)
      : vga_(vga), m_(mode), base_(mode.memory == VideoMemory::Planar ? page * mode.page_size : 0) {}

  const VideoMode& Mode() const { return m_; }
  // Bytes from one pixel line to the next, and those of one character column.
  int LineBytes() const {
    return m_.memory == VideoMemory::Planar ? m_.columns : m_.memory == VideoMemory::Packed256 ? 320 : 80;
  }
  int CharBytes() const { return m_.memory == VideoMemory::Cga4 ? 2 : m_.memory == VideoMemory::Packed256 ? 8 : 1; }
  // Byte address of pixel line y's first byte: the CGA modes keep the odd
  // lines 2000h on.
  uint32_t Line(int y) const {
    if (m_.memory == VideoMemory::Cga4 || m_.memory == VideoMemory::Cga2) {
      return static_cast<uint32_t>((y & 1) * 0x2000 + (y >> 1) * 80);
    }
    return base_ + static_cast<uint32_t>(y * LineBytes());
  }

  // One unit of memory: a CGA window byte, a byte of plane p, a pixel.
  uint8_t Get(uint32_t a, int p = 0) const {
    switch (m_.memory) {
      case VideoMemory::Cga4:
        return vga_.PlaneRead(static_cast<int>(a & 1), a & ~1u);
      case VideoMemory::Cga2:
        return vga_.PlaneRead(0, a);
      case VideoMemory::Planar:
        return vga_.PlaneRead(p, a);
      default:
        return vga_.PlaneRead(static_cast<int>(a & 3), a & ~3u);
    }
  }
  void Set(uint32_t a, uint8_t v, int p = 0) {
    switch (m_.memory) {
      case VideoMemory::Cga4:
        vga_.PlaneWrite(static_cast<int>(a & 1), a & ~1u, v);
        break;
      case VideoMemory::Cga2:
        vga_.PlaneWrite(0, a, v);
        break;
      case VideoMemory::Planar:
        vga_.PlaneWrite(p, a, v);
        break;
      default:
        vga_.PlaneWrite(static_cast<int>(a & 3), a & ~3u, v);
        break;
    }
  }
  int Planes() const { return m_.memory == VideoMemory::Planar ? 4 : 1; }

  uint8_t Pixel(int x, int y) const {
    const uint32_t line = Line(y);
    switch (m_.memory) {
      case VideoMemory::Cga4:
        return (Get(line + static_cast<uint32_t>(x / 4)) >> (6 - 2 * (x & 3))) & 3;
      case VideoMemory::Cga2:
        return (Get(line + static_cast<uint32_t>(x / 8)) >> (7 - (x & 7))) & 1;
      case VideoMemory::Planar: {
        uint8_t c = 0;
        for (int p = 0; p < 4; ++p) {
          c |= static_cast<uint8_t>(((Get(line + static_cast<uint32_t>(x / 8), p) >> (7 - (x & 7))) & 1) << p);
        }
        return c;
      }
      default:
        return Get(line + static_cast<uint32_t>(x));
    }
  }
  // In the modes of fewer than 256 colours bit 7 of the colour XORs it in.
  void SetPixel(int x, int y, uint8_t color) {
    const uint32_t line = Line(y);
    const bool xor_in = m_.memory != VideoMemory::Packed256 && (color & 0x80) != 0;
    auto put = [&](uint32_t a, int p, uint8_t mask, uint8_t bits) {
      const uint8_t old = Get(a, p);
      Set(a, static_cast<uint8_t>(xor_in ? old ^ (bits & mask) : (old & ~mask) | (bits & mask)), p);
    };
    switch (m_.memory) {
      case VideoMemory::Cga4: {
        const int shift = 6 - 2 * (x & 3);
        put(line + static_cast<uint32_t>(x / 4), 0, static_cast<uint8_t>(3 << shift),
            static_cast<uint8_t>((color & 3) << shift));
        break;
      }
      case VideoMemory::Cga2:
        put(line + static_cast<uint32_t>(x / 8), 0, static_cast<uint8_t>(0x80 >> (x & 7)),
            (color & 1) != 0 ? 0xFF : 0x00);
        break;
      case VideoMemory::Planar:
        for (int p = 0; p < 4; ++p) {
          put(line + static_cast<uint32_t>(x / 8), p, static_cast<uint8_t>(0x80 >> (x & 7)),
              ((color >> p) & 1) != 0 ? 0xFF : 0x00);
        }
        break;
      default:
        Set(line + static_cast<uint32_t>(x), color);
        break;
    }
  }

 private:
  Vga& vga_;
  const VideoMode& m_;
  uint32_t base_;
};

// The glyph of `ch` as the graphics modes draw it: INT 43h's table, and in
// the CGA modes INT 1Fh's for the upper 128 characters.
const uint8_t* GraphicsGlyph(uint8_t* ram, const VideoMode& m, uint8_t ch, int height) {
  const bool cga = m.memory == VideoMemory::Cga4 || m.memory == VideoMemory::Cga2;
  const uint16_t vector = cga && ch >= 0x80 ? bda::kFontVectorUpper : bda::kFontVectorGraphics;
  const uint16_t off = static_cast<uint16_t>(ram[vector] | (ram[vector + 1] << 8));
  const uint16_t seg = static_cast<uint16_t>(ram[vector + 2] | (ram[vector + 3] << 8));
  const int index = cga && ch >= 0x80 ? ch - 0x80 : ch;
  return ram + Linear(seg, static_cast<uint16_t>(off + index * height));
}

}  // namespace

// 0Ch: pixel (CX, DX) of page BH := AL; 0Dh: AL := its colour. Text modes
// have no pixels: nothing happens.
void Machine::BiosPixel(Regs& r) {
  const VideoMode* m = bios::FindVideoMode(*bda::At(ram_.data(), bda::kVideoMode));
  if (m == nullptr || bios::IsText(*m)) {
    return;
  }
  Screen screen(vga_, *m, r.BH() & 7);
  if (r.AH() == video::kWritePixel) {
    screen.SetPixel(r.cx, r.dx, r.AL());
  } else {
    r.SetAL(screen.Pixel(r.cx, r.dx));
  }
}

// One character cell: the glyph's set dots in `colour`, the rest colour 0;
// with bit 7 of the colour (below 256 colours) the glyph is XORed in and the
// rest left as it was.
void Machine::BiosGraphicsChar(uint8_t ch, uint8_t color, int col, int row, uint8_t page) {
  uint8_t* ram = ram_.data();
  const VideoMode* m = bios::FindVideoMode(*bda::At(ram, bda::kVideoMode));
  if (m == nullptr || bios::IsText(*m)) {
    return;
  }
  const int height = std::clamp<int>(bda::Word(ram, bda::kCharHeight), 1, 32);
  const uint8_t* glyph = GraphicsGlyph(ram, *m, ch, height);
  Screen screen(vga_, *m, page);
  const bool xor_in = m->memory != VideoMemory::Packed256 && (color & 0x80) != 0;
  for (int line = 0; line < height; ++line) {
    const uint8_t bits = glyph[line];
    const uint32_t a = screen.Line(row * height + line) + static_cast<uint32_t>(col * screen.CharBytes());
    switch (m->memory) {
      case VideoMemory::Cga4: {
        uint16_t dots = 0;  // each glyph dot two bits of the colour, the leftmost highest
        for (int x = 0; x < 8; ++x) {
          if (((bits << x) & 0x80) != 0) {
            dots |= static_cast<uint16_t>((color & 3) << (14 - 2 * x));
          }
        }
        const uint8_t bytes[2] = {static_cast<uint8_t>(dots >> 8), static_cast<uint8_t>(dots)};
        for (uint32_t k = 0; k < 2; ++k) {
          screen.Set(a + k, xor_in ? static_cast<uint8_t>(screen.Get(a + k) ^ bytes[k]) : bytes[k]);
        }
        break;
      }
      case VideoMemory::Cga2:
      case VideoMemory::Planar:
        for (int p = 0; p < screen.Planes(); ++p) {
          const uint8_t v = ((color >> p) & 1) != 0 ? bits : 0;
          screen.Set(a, xor_in ? static_cast<uint8_t>(screen.Get(a, p) ^ v) : v, p);
        }
        break;
      default:
        for (uint32_t x = 0; x < 8; ++x) {
          screen.Set(a + x, ((bits << x) & 0x80) != 0 ? color : 0);
        }
        break;
    }
  }
}

// 08h in graphics modes: the cell's dots (any colour but 0 is a dot)
// matched against the font; 0 when no character has them.
uint8_t Machine::BiosGraphicsReadChar(int col, int row, uint8_t page) {
  uint8_t* ram = ram_.data();
  const VideoMode* m = bios::FindVideoMode(*bda::At(ram, bda::kVideoMode));
  if (m == nullptr || bios::IsText(*m)) {
    return 0;
  }
  const int height = std::clamp<int>(bda::Word(ram, bda::kCharHeight), 1, 32);
  const Screen screen(vga_, *m, page);
  uint8_t cell[32] = {};
  for (int line = 0; line < height; ++line) {
    for (int x = 0; x < 8; ++x) {
      if (screen.Pixel(col * 8 + x, row * height + line) != 0) {
        cell[line] |= static_cast<uint8_t>(0x80 >> x);
      }
    }
  }
  for (int ch = 0; ch < 256; ++ch) {
    if (std::equal(cell, cell + height, GraphicsGlyph(ram, *m, static_cast<uint8_t>(ch), height))) {
      return static_cast<uint8_t>(ch);
    }
  }
  return 0;
}

// 06h/07h in graphics modes: character rows of pixel lines moved within the
// window's columns; the lines scrolled in take BH, the colour (the raw byte
// in the CGA modes, as their BIOS fills).
void Machine::BiosGraphicsScroll(const Regs& r, bool up, int top, int left, int bottom, int right, int lines) {
  uint8_t* ram = ram_.data();
  const VideoMode* m = bios::FindVideoMode(*bda::At(ram, bda::kVideoMode));
  if (m == nullptr) {
    return;
  }
  const int height = std::clamp<int>(bda::Word(ram, bda::kCharHeight), 1, 32);
  Screen screen(vga_, *m, *bda::At(ram, bda::kActivePage));
  const int first = left * screen.CharBytes(), count = (right - left + 1) * screen.CharBytes();
  auto copy_row = [&](int to, int from) {
    for (int line = 0; line < height; ++line) {
      const uint32_t dst = screen.Line(to * height + line) + static_cast<uint32_t>(first);
      const uint32_t src = screen.Line(from * height + line) + static_cast<uint32_t>(first);
      for (int p = 0; p < screen.Planes(); ++p) {
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
          screen.Set(dst + i, screen.Get(src + i, p), p);
        }
      }
    }
  };
  auto fill_row = [&](int row) {
    for (int line = 0; line < height; ++line) {
      const uint32_t dst = screen.Line(row * height + line) + static_cast<uint32_t>(first);
      for (int p = 0; p < screen.Planes(); ++p) {
        const uint8_t v = m->memory == VideoMemory::Planar ? (((r.BH() >> p) & 1) != 0 ? 0xFF : 0x00) : r.BH();
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
          screen.Set(dst + i, v, p);
        }
      }
    }
  };
  if (up) {
    for (int row = top; row + lines <= bottom; ++row) {
      copy_row(row, row + lines);
    }
    for (int row = bottom - lines + 1; row <= bottom; ++row) {
      fill_row(row);
    }
  } else {
    for (int row = bottom; row - lines >= top; --row) {
      copy_row(row, row - lines);
    }
    for (int row = top; row < top + lines; ++row) {
      fill_row(row);
    }
  }
}

// 0Bh. BH 00h: the background and border colour BL (bits 0-3 IRGB, the
// intensity bit standing for the EGA's bit 4): the border (overscan) in text
// modes; in graphics modes also colour 0, and in the CGA modes bit 4 of BL
// chooses the intensity of colours 1-3. BH 01h: the CGA 4-colour palette BL
// bit 0, green/red/brown (0) or cyan/magenta/white (1).
void Machine::BiosSetColor(const Regs& r) {
  uint8_t* ram = ram_.data();
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  const VideoMode* m = bios::FindVideoMode(mode);
  if (m == nullptr) {
    return;
  }
  auto write_attr = [this](uint8_t index, uint8_t value) {
    vga_.ResetAttributeFlipFlop();
    vga_.Out(kAttrIndexData, index);
    vga_.Out(kAttrIndexData, value);
    vga_.Out(kAttrIndexData, kAttrPaletteAddressSource);
  };
  auto read_attr = [this](uint8_t index) {
    vga_.ResetAttributeFlipFlop();
    vga_.Out(kAttrIndexData, static_cast<uint8_t>(index | kAttrPaletteAddressSource));
    return vga_.In(kAttrDataRead);
  };
  uint8_t& cga_palette = *bda::At(ram, bda::kCgaPalette);
  if (r.BH() == 0) {
    const auto color = static_cast<uint8_t>((r.BL() & 0x07) | ((r.BL() & 0x08) << 1));
    cga_palette = static_cast<uint8_t>((cga_palette & 0xE0) | (r.BL() & 0x1F));
    write_attr(kAttrOverscan, color);
    if (bios::IsText(*m)) {
      return;
    }
    write_attr(0, color);
    if (m->memory != VideoMemory::Cga4) {
      return;
    }
    for (uint8_t i = 1; i < 4; ++i) {
      const uint8_t v = read_attr(i);
      write_attr(i, static_cast<uint8_t>((v & ~0x10) | (r.BL() & 0x10)));
    }
    return;
  }
  if (r.BH() == 1 && m->memory == VideoMemory::Cga4) {
    cga_palette = static_cast<uint8_t>((cga_palette & ~0x20) | ((r.BL() & 1) << 5));
    const uint8_t intensity = cga_palette & 0x10;
    for (uint8_t i = 1; i < 4; ++i) {
      write_attr(i, static_cast<uint8_t>(2 * i + (r.BL() & 1) + intensity));
    }
  }
}

}  // namespace pc
