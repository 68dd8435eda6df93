// The graphics controller: how processor writes combine with the latches and
// reach the planes (write modes 0-3, set/reset, logical function, bit mask),
// how reads come back (read map select or colour compare), and the memory map.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

uint8_t Rotate(uint8_t v, int n) { return static_cast<uint8_t>(((v >> n) | (v << (8 - n))) & 0xFF); }

uint8_t Expand(uint8_t bits, int p) { return (bits >> p) & 1 ? 0xFF : 0x00; }

}  // namespace

void Vga::WriteGc(uint8_t index, uint8_t value) {
  if (index > kGcBitMask) {
    return;
  }
  gc_.reg[index] = value;
  if (index == kGcMisc) {
    UpdatePlanar();
  }
}

uint32_t Vga::TextBase() const {
  switch ((gc_.reg[kGcMisc] >> 2) & 3) {
    case 2:
      return 0xB0000;
    case 3:
      return 0xB8000;
    default:
      return kWindowBase;
  }
}

uint32_t Vga::TextWindowSize() const { return ((gc_.reg[kGcMisc] >> 2) & 3) >= 2 ? 0x8000 : 0x10000; }

void Vga::PlanarWrite(uint16_t offset, uint8_t value) {
  const uint8_t map_mask = seq_.reg[kSeqMapMask];
  if (Chained()) {
    // Chain-4: the low two address bits pick the plane; the byte is the window's.
    if ((map_mask >> (offset & 3)) & 1) {
      ram_[kWindowBase + offset] = value;
    }
    return;
  }
  const uint8_t mode = gc_.reg[kGcMode] & 3;
  const uint8_t rotate_reg = gc_.reg[kGcDataRotate];
  const int rotate = rotate_reg & 7;
  const int function = (rotate_reg >> 3) & 3;
  const uint8_t set_reset = gc_.reg[kGcSetReset];
  const uint8_t enable = gc_.reg[kGcEnableSetReset];
  uint8_t bit_mask = gc_.reg[kGcBitMask];
  const uint8_t rotated = Rotate(value, rotate);
  if (mode == 3) {
    bit_mask &= rotated;
  }
  for (int p = 0; p < 4; ++p) {
    if (((map_mask >> p) & 1) == 0) {
      continue;
    }
    const uint8_t latch = gc_.latch[static_cast<size_t>(p)];
    uint8_t result = latch;
    if (mode != 1) {
      uint8_t data = 0;
      if (mode == 0) {
        data = ((enable >> p) & 1) ? Expand(set_reset, p) : rotated;
      } else if (mode == 2) {
        data = Expand(value, p);
      } else {
        data = Expand(set_reset, p);
      }
      switch (function) {
        case 1:
          data &= latch;
          break;
        case 2:
          data |= latch;
          break;
        case 3:
          data ^= latch;
          break;
        default:
          break;
      }
      result = static_cast<uint8_t>((data & bit_mask) | (latch & ~bit_mask));
    }
    planes_[static_cast<size_t>(p) * kPlaneSize + offset] = result;
  }
}

uint8_t Vga::PlanarRead(uint16_t offset) {
  if (Chained()) {
    return ram_[kWindowBase + offset];
  }
  for (size_t p = 0; p < 4; ++p) {
    gc_.latch[p] = planes_[p * kPlaneSize + offset];
  }
  if ((gc_.reg[kGcMode] & kGcReadMode1) == 0) {
    return gc_.latch[gc_.reg[kGcReadMapSelect] & 3];
  }
  // Read mode 1: a bit is set where the pixel's colour matches the compare
  // colour in the planes that "colour don't care" selects.
  const uint8_t compare = gc_.reg[kGcColorCompare];
  const uint8_t care = gc_.reg[kGcColorDontCare];
  uint8_t differs = 0;
  for (int p = 0; p < 4; ++p) {
    if ((care >> p) & 1) {
      differs |= static_cast<uint8_t>(gc_.latch[static_cast<size_t>(p)] ^ Expand(compare, p));
    }
  }
  return static_cast<uint8_t>(~differs);
}

}  // namespace pc
