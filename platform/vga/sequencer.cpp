// The sequencer: clocking, map mask and memory mode. Its chain-4 bit decides
// whether the CPU sees the window as plain bytes or as four planes.

#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

void Vga::WriteSeq(uint8_t index, uint8_t value) {
  if (index >= 5) {
    return;  // the VGA's sequencer has registers 00h..04h only
  }
  const bool was_chained = Chained();
  seq_.reg[index] = value;
  if (index == kSeqMemoryMode && Chained() != was_chained) {
    // Move the data so that nothing written in one layout is lost in the other.
    if (Chained()) {
      CopyPlanesToWindow();
    } else {
      CopyWindowToPlanes();
    }
    UpdatePlanar();
  } else if (index == kSeqMapMask) {
    UpdatePlanar();  // chain-4 writes with planes masked off need decoding
  }
}

bool Vga::Chained() const { return (seq_.reg[kSeqMemoryMode] & kSeqChain4) != 0; }

bool Vga::Planar() const {
  // Text modes map their memory at B0000h/B8000h; the planes stand behind the
  // window only when the graphics controller maps A0000h. Chained, the window
  // is plain bytes as long as the map mask lets every write through; a plane
  // masked off in 02h drops the chain-4 writes that land in it.
  const uint8_t map = (gc_.reg[kGcMisc] >> 2) & 3;
  return map <= 1 && (!Chained() || (seq_.reg[kSeqMapMask] & kSeqAllPlanes) != kSeqAllPlanes);
}

// Chain-4: window byte a is plane (a & 3) at plane offset (a & ~3).
void Vga::CopyWindowToPlanes() const {
  const uint8_t* w = ram_ + kWindowBase;
  for (uint32_t a = 0; a < kPlaneSize; ++a) {
    planes_[(a & 3) * kPlaneSize + (a & ~3u)] = w[a];
  }
}

void Vga::CopyPlanesToWindow() {
  uint8_t* w = ram_ + kWindowBase;
  for (uint32_t a = 0; a < kPlaneSize; ++a) {
    w[a] = planes_[(a & 3) * kPlaneSize + (a & ~3u)];
  }
}

void Vga::UpdatePlanar() {
  if (in_mode_set_) {
    return;
  }
  const bool now = Planar();
  if (now != planar_) {
    planar_ = now;
    if (on_planar_change_) {
      on_planar_change_(now);
    }
  }
}

}  // namespace pc
