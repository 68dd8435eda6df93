// The VGA's port decoding: which chip answers which of 3C0h..3CFh and the
// CRTC pair, and the read-only views of the register files.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

Vga::Vga(uint8_t* ram) : ram_(ram), planes_(4 * kPlaneSize, 0) {
  // As the BIOS leaves the adapter after its power-on self test: the colour
  // text mode's registers, palette and font, the text memory untouched.
  SetMode(0x03, true);
}

uint8_t Vga::In(uint16_t port) {
  bool data = false;
  if (CrtcPort(port, data)) {
    if (!data) {
      return crtc_.index;
    }
    return crtc_.index < crtc_.reg.size() ? crtc_.reg[crtc_.index] : 0xFF;
  }
  switch (port) {
    case kAttrIndexData:
    case kAttrDataRead:
      return AttrIn(port);
    case 0x3C2:  // input status 0: no switch sense, no pending interrupt
      return 0x00;
    case 0x3C3:  // video subsystem enable
      return 0x01;
    case kSeqIndex:
      return seq_.index;
    case kSeqData:
      return seq_.index < 5 ? seq_.reg[seq_.index] : 0xFF;
    case kDacMask:
    case kDacReadIndex:
    case kDacWriteIndex:
    case kDacData:
      return DacIn(port);
    case kFeatureControlRead:
      return 0x00;
    case kMiscOutputRead:
      return misc_;
    case kGcIndex:
      return gc_.index;
    case kGcData:
      return gc_.index < 9 ? gc_.reg[gc_.index] : 0xFF;
    default:
      return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t value) {
  bool data = false;
  if (CrtcPort(port, data)) {
    if (data) {
      WriteCrtc(crtc_.index, value);
    } else {
      crtc_.index = value;
    }
    return;
  }
  switch (port) {
    case kAttrIndexData:
      AttrOut(value);
      break;
    case kMiscOutputWrite:
      misc_ = value;
      break;
    case kSeqIndex:
      seq_.index = value;
      break;
    case kSeqData:
      WriteSeq(seq_.index, value);
      break;
    case kDacMask:
    case kDacReadIndex:
    case kDacWriteIndex:
    case kDacData:
      DacOut(port, value);
      break;
    case kGcIndex:
      gc_.index = value;
      break;
    case kGcData:
      WriteGc(gc_.index, value);
      break;
    default:
      break;
  }
}

void Vga::OnPlanarChange(std::function<void(bool)> callback) { on_planar_change_ = std::move(callback); }

uint8_t Vga::Seq(uint8_t index) const { return index < seq_.reg.size() ? seq_.reg[index] : 0; }
uint8_t Vga::Crtc(uint8_t index) const { return index < crtc_.reg.size() ? crtc_.reg[index] : 0; }
uint8_t Vga::Gc(uint8_t index) const { return index < gc_.reg.size() ? gc_.reg[index] : 0; }
uint8_t Vga::Attr(uint8_t index) const { return index < attr_.reg.size() ? attr_.reg[index] : 0; }
uint8_t Vga::Misc() const { return misc_; }
Rgb6 Vga::Dac(uint8_t index) const { return dac_.entries[index]; }
const std::array<Rgb6, 256>& Vga::DacPalette() const { return dac_.entries; }

const uint8_t* Vga::Plane(int p) const {
  CopyViewToPlanes();
  return planes_.data() + static_cast<size_t>(p & 3) * kPlaneSize;
}

}  // namespace pc
