// The CRT controller: its register file behind 3D4h/3D5h (3B4h/3B5h with
// monochrome addressing), the write protection of 00h..07h, the cursor, and
// the decoded quantities the renderer and the timing share.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

// Misc output bit 0 moves the CRTC between 3Bxh and 3Dxh; the other pair is
// not decoded at all.
bool Vga::CrtcPort(uint16_t port, bool& data) const {
  const bool color = (misc_ & 0x01) != 0;
  const uint16_t index_port = color ? kCrtcIndex : kCrtcIndexMono;
  if (port == index_port || port == index_port + 1) {
    data = port != index_port;
    return true;
  }
  return false;
}

void Vga::WriteCrtc(uint8_t index, uint8_t value) {
  if (index > kCrtcLineCompare) {
    return;
  }
  // 11h bit 7 write-protects 00h..07h, all but 07h bit 4 (line compare bit 8),
  // so that old programs cannot upset the timing.
  if ((crtc_.reg[kCrtcVerticalRetraceEnd] & kCrtcWriteProtect) != 0 && index <= kCrtcOverflow) {
    if (index != kCrtcOverflow) {
      return;
    }
    value = static_cast<uint8_t>((crtc_.reg[kCrtcOverflow] & ~kCrtcLineCompareBit8) | (value & kCrtcLineCompareBit8));
  }
  crtc_.reg[index] = value;
}

uint16_t Vga::StartAddress() const {
  return static_cast<uint16_t>((crtc_.reg[kCrtcStartAddressHigh] << 8) | crtc_.reg[kCrtcStartAddressLow]);
}

// The CRTC reads the start address (and the preset row scan with its byte
// panning) once a frame, at the start of vertical retrace: a program that
// writes both bytes of a new start address during the display never shows a
// torn picture, and the new page appears from the next frame on.
void Vga::BeginVerticalRetrace() {
  crtc_.latched_start = StartAddress();
  crtc_.latched_preset = crtc_.reg[kCrtcPresetRowScan];
}

// Ten bits: the scan line after which the address counter restarts at 0.
int Vga::LineCompare() const {
  return crtc_.reg[kCrtcLineCompare] | ((crtc_.reg[kCrtcOverflow] & kCrtcLineCompareBit8) << 4) |
         ((crtc_.reg[kCrtcMaxScanLine] & kCrtcLineCompareBit9) << 3);
}

int Vga::CharHeight() const { return (crtc_.reg[kCrtcMaxScanLine] & 0x1F) + 1; }

int Vga::DisplayEnd() const {
  const uint8_t ov = crtc_.reg[kCrtcOverflow];
  return crtc_.reg[kCrtcVerticalDisplayEnd] | ((ov & 0x02) << 7) | ((ov & 0x40) << 3);
}

void Vga::SetCursorShape(uint8_t start, uint8_t end) {
  crtc_.reg[kCrtcCursorStart] = static_cast<uint8_t>((crtc_.reg[kCrtcCursorStart] & 0xC0) | (start & 0x3F));
  crtc_.reg[kCrtcCursorEnd] = static_cast<uint8_t>((crtc_.reg[kCrtcCursorEnd] & 0x80) | (end & 0x7F));
}

// The location registers hold a memory address, so the cell counts from the
// start address of the page on display.
void Vga::SetCursorLocation(uint16_t cell) {
  const auto at = static_cast<uint16_t>(StartAddress() + cell);
  crtc_.reg[kCrtcCursorLocationHigh] = static_cast<uint8_t>(at >> 8);
  crtc_.reg[kCrtcCursorLocationLow] = static_cast<uint8_t>(at);
}

}  // namespace pc
