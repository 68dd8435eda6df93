// What the video BIOS programs for each mode it knows: the standard VGA
// register values (misc output, sequencer 01h..04h, CRTC 00h..18h, graphics
// controller 00h..08h, attribute controller 00h..14h) and the DAC palette.

#include <algorithm>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/palette.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

struct ModeRegisters {
  uint8_t misc;
  std::array<uint8_t, 4> seq;  // 01h..04h; 00h is always 03h (running)
  std::array<uint8_t, 25> crtc;
  std::array<uint8_t, 9> gc;
  std::array<uint8_t, 21> attr;
  const std::array<Rgb6, 256>& (*palette)();
};

constexpr std::array<uint8_t, 9> kTextGc = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF};
constexpr std::array<uint8_t, 21> kColorTextAttr = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
                                                    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00};

// Modes 00h/01h: 40x25, 9-dot characters at half the 28.322 MHz clock, 400 lines.
const ModeRegisters kMode01 = {
    0x67,
    {0x08, 0x03, 0x00, 0x02},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    kTextGc,
    kColorTextAttr,
    &vga_palette::Ega64,
};

// Modes 02h/03h: 80x25, 9x16 cells, 720x400 at 28.322 MHz.
const ModeRegisters kMode03 = {
    0x67,
    {0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    kTextGc,
    kColorTextAttr,
    &vga_palette::Ega64,
};

// Mode 07h: 80x25 monochrome at B0000h, 9x14 cells, 720x350 (misc bits 6-7
// select the 350-line sync polarity), monochrome CRTC at 3B4h.
const ModeRegisters kMode07 = {
    0xA6,
    {0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4D, 0x0B, 0x0C, 0x00,
     0x00, 0x00, 0x00, 0x83, 0x85, 0x5D, 0x28, 0x0D, 0x63, 0xBA, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0A, 0x00, 0xFF},
    {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x10, 0x18, 0x18,
     0x18, 0x18, 0x18, 0x18, 0x18, 0x0E, 0x00, 0x0F, 0x08, 0x00},
    &vga_palette::Mono,
};

// Mode 13h: 320x200x256, chain-4, doubleword addressing, each line scanned
// twice, 25.175 MHz. Like every BIOS mode it leaves CRTC 11h bit 7 set:
// 00h..07h are write-protected until a program clears it.
const ModeRegisters kMode13 = {
    0x63,
    {0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
    &vga_palette::Default256,
};

const ModeRegisters* FindMode(uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
      return &kMode01;
    case 0x02:
    case 0x03:
      return &kMode03;
    case 0x07:
      return &kMode07;
    case 0x13:
      return &kMode13;
    default:
      return nullptr;
  }
}

}  // namespace

void Vga::LoadRegisters(uint8_t mode) {
  const ModeRegisters* m = FindMode(mode);
  if (m == nullptr) {
    return;
  }
  in_mode_set_ = true;
  misc_ = m->misc;
  WriteSeq(kSeqReset, 0x03);
  for (uint8_t i = 0; i < 4; ++i) {
    WriteSeq(static_cast<uint8_t>(i + 1), m->seq[i]);
  }
  // Unlock 00h..07h first; the table's 11h locks them again at the end.
  crtc_.reg[kCrtcVerticalRetraceEnd] = 0;
  for (uint8_t i = 0; i < m->crtc.size(); ++i) {
    WriteCrtc(i, m->crtc[i]);
  }
  for (uint8_t i = 0; i < m->gc.size(); ++i) {
    WriteGc(i, m->gc[i]);
  }
  std::copy(m->attr.begin(), m->attr.end(), attr_.reg.begin());
  attr_.index = 0;
  attr_.palette_source = true;  // the BIOS ends by writing 20h: display on
  attr_.data_next = false;
  dac_.entries = m->palette();
  ++dac_.serial;
  dac_.pixel_mask = 0xFF;
  dac_.write_index = 0;
  dac_.read_index = 0;
  dac_.write_component = 0;
  dac_.read_component = 0;
  dac_.state = 0;
  BeginVerticalRetrace();  // a new mode shows its own start address at once
  in_mode_set_ = false;
  UpdatePlanar();
}

bool Vga::SetMode(uint8_t mode, bool keep_memory) {
  if (FindMode(mode) == nullptr) {
    return false;
  }
  LoadRegisters(mode);
  if (keep_memory) {
    return true;
  }
  if (mode == 0x13) {
    std::memset(ram_ + kWindowBase, 0, kPlaneSize);
    std::fill(planes_.begin(), planes_.end(), uint8_t{0});
  } else {
    uint8_t* text = ram_ + TextBase();
    for (uint32_t i = 0; i < TextWindowSize(); i += 2) {
      text[i] = 0x20;      // blank
      text[i + 1] = 0x07;  // light grey on black
    }
  }
  return true;
}

void Vga::LoadFont8x8() {
  // 8-line cells; the display end stays, so 400 lines give 50 rows.
  auto low5 = [this](uint8_t index, uint8_t value) {
    crtc_.reg[index] = static_cast<uint8_t>((crtc_.reg[index] & 0xE0) | value);
  };
  low5(kCrtcMaxScanLine, 7);
  low5(kCrtcCursorStart, 6);
  low5(kCrtcCursorEnd, 7);
  if ((attr_.reg[kAttrModeControl] & 0x02) != 0) {
    low5(kCrtcUnderlineLocation, 7);  // monochrome: underline on the cell's last line
  }
}

}  // namespace pc
