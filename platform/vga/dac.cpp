// The DAC: 256 entries of three 6-bit intensities behind one auto-incrementing
// address, with separate read and write addresses, and the pixel mask.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

uint8_t& Component(Rgb6& c, uint8_t which) { return which == 0 ? c.r : which == 1 ? c.g : c.b; }

}  // namespace

uint8_t Vga::DacIn(uint16_t port) {
  switch (port) {
    case kDacMask:
      return dac_.pixel_mask;
    case kDacReadIndex:
      return dac_.state;
    case kDacWriteIndex:
      return dac_.write_index;
    case kDacData: {
      const uint8_t v = Component(dac_.entries[dac_.read_index], dac_.read_component);
      if (++dac_.read_component == 3) {
        dac_.read_component = 0;
        ++dac_.read_index;  // wraps from 255 to 0 like the 8-bit address register
      }
      return v;
    }
    default:
      return 0xFF;
  }
}

void Vga::DacOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacMask:
      dac_.pixel_mask = value;
      break;
    case kDacReadIndex:
      dac_.read_index = value;
      dac_.read_component = 0;
      dac_.state = 3;
      break;
    case kDacWriteIndex:
      dac_.write_index = value;
      dac_.write_component = 0;
      dac_.state = 0;
      break;
    case kDacData:
      // The PC VGA DAC only keeps 6 bits of each component. Red and green wait
      // in a holding register; the entry changes only when blue arrives, so a
      // reader (or the scan-out) between two writes still sees the old colour.
      Component(dac_.pending, dac_.write_component) = value & 0x3F;
      if (++dac_.write_component == 3) {
        dac_.entries[dac_.write_index] = dac_.pending;
        ++dac_.serial;
        dac_.write_component = 0;
        ++dac_.write_index;
      }
      break;
    default:
      break;
  }
}

}  // namespace pc
