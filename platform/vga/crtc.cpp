// The CRT controller: its register file behind 3D4h/3D5h (3B4h/3B5h with
// monochrome addressing), the write protection of 00h..07h, the cursor, and
// the decoded quantities the renderer and the timing share.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

constexpr uint8_t kProtect = 0x80;          // 11h bit 7
constexpr uint8_t kLineCompareBit8 = 0x10;  // 07h bit 4 stays writable while protected

}  // namespace

// Misc output bit 0 moves the CRTC between 3Bxh and 3Dxh; the other pair is
// not decoded at all.
bool Vga::CrtcPort(uint16_t port, bool& data) const {
  const bool colour = (misc_ & 0x01) != 0;
  const uint16_t index_port = colour ? kCrtcIndex : kCrtcIndexMono;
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
  if ((crtc_.reg[kCrtcVerticalRetraceEnd] & kProtect) != 0 && index <= kCrtcOverflow) {
    if (index != kCrtcOverflow) {
      return;
    }
    value = static_cast<uint8_t>((crtc_.reg[kCrtcOverflow] & ~kLineCompareBit8) | (value & kLineCompareBit8));
  }
  crtc_.reg[index] = value;
}

uint16_t Vga::StartAddress() const {
  return static_cast<uint16_t>((crtc_.reg[kCrtcStartAddressHigh] << 8) | crtc_.reg[kCrtcStartAddressLow]);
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
