// The graphics controller: how processor writes combine with the latches and
// reach the planes (write modes 0-3, set/reset, logical function, bit mask),
// how reads come back (read map select or colour compare), odd/even and
// chain-2 addressing for the text and CGA modes, and the memory map.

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
  // The memory map moves the window; the rest matters to the routing only
  // while an odd/even view stands for the planes exactly as long as writes
  // pass unchanged.
  if (index == kGcMisc || view_.kind == ViewKind::OddEven) {
    UpdatePlanar();
  }
}

// Write mode 0 with no set/reset, no rotation, the move function and every
// bit let through: a processor byte reaches the planes unchanged.
bool Vga::GcPassesWrites() const {
  return (gc_.reg[kGcMode] & 3) == 0 && (gc_.reg[kGcEnableSetReset] & 0x0F) == 0 && gc_.reg[kGcDataRotate] == 0 &&
         gc_.reg[kGcBitMask] == 0xFF;
}

// A processor write at `offset` into the mapped window. Chain-4: the low two
// address bits pick the plane. Odd/even (the sequencer's memory mode bit 2
// clear): even addresses reach planes 0 and 2, odd ones 1 and 3, at the
// address with bit 0 cleared. Otherwise every plane the map mask enables, at
// the address. The graphics controller then combines the byte with the
// latches (not in chain-4, where mode 13h leaves it passing bytes through).
void Vga::PlanarWrite(uint32_t offset, uint8_t value) {
  uint8_t map_mask = seq_.reg[kSeqMapMask];
  if (Chained()) {
    if ((map_mask >> (offset & 3)) & 1) {
      *PlaneCell(static_cast<int>(offset & 3), offset & ~3u) = value;
    }
    return;
  }
  uint32_t at = offset;
  if (OddEven()) {
    map_mask &= (offset & 1) != 0 ? 0x0A : 0x05;
    at = offset & ~1u;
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
    *PlaneCell(p, at) = result;
  }
}

// A processor read loads the four latches from the addressed byte of each
// plane. Read mode 0 returns the plane the read map select names, or with
// odd/even reads (graphics mode bit 4, or chain odd/even in the misc
// register) the plane address bit 0 picks of the pair it names. Read mode 1:
// a bit is set where the pixel's colour matches the compare colour in the
// planes that "colour don't care" selects.
uint8_t Vga::PlanarRead(uint32_t offset) {
  if (Chained()) {
    return *PlaneCell(static_cast<int>(offset & 3), offset & ~3u);
  }
  const bool odd_even = (gc_.reg[kGcMode] & kGcHostOddEven) != 0 || (gc_.reg[kGcMisc] & kGcChainOddEven) != 0;
  const uint32_t at = odd_even ? offset & ~1u : offset;
  for (size_t p = 0; p < 4; ++p) {
    gc_.latch[p] = *PlaneCell(static_cast<int>(p), at);
  }
  if ((gc_.reg[kGcMode] & kGcReadMode1) == 0) {
    uint8_t plane = gc_.reg[kGcReadMapSelect] & 3;
    if (odd_even) {
      plane = static_cast<uint8_t>((plane & 2) | (offset & 1));
    }
    return gc_.latch[plane];
  }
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
