// The sequencer: clocking, map mask and memory mode. Its chain-4 and odd/even
// bits, with the graphics controller's memory map, decide how the CPU's
// window addresses reach the planes, and so which plane bytes can live in the
// machine's RAM (the view) and which accesses the VGA must decode.

#include <bit>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

void Vga::WriteSeq(uint8_t index, uint8_t value) {
  if (index >= 5) {
    return;  // the VGA's sequencer has registers 00h..04h only
  }
  seq_.reg[index] = value;
  // The map mask matters to the view only where window bytes are plane bytes
  // (chain-4, odd/even): unchained, as in mode X where it changes every few
  // pixels, every write is decoded whatever the mask.
  if (index == kSeqMemoryMode || (index == kSeqMapMask && view_.kind != ViewKind::None)) {
    UpdatePlanar();
  }
}

bool Vga::Chained() const { return (seq_.reg[kSeqMemoryMode] & kSeqChain4) != 0; }

bool Vga::OddEven() const { return !Chained() && (seq_.reg[kSeqMemoryMode] & kSeqOddEvenDisable) == 0; }

// Graphics controller misc bits 2-3: A0000h for 128 KiB, A0000h, B0000h or
// B8000h for 64 or 32 KiB.
Vga::Window Vga::MappedWindow() const {
  switch ((gc_.reg[kGcMisc] >> 2) & 3) {
    case 0:
      return {kWindowBase, 0x20000};
    case 1:
      return {kWindowBase, 0x10000};
    case 2:
      return {0xB0000, 0x8000};
    default:
      return {0xB8000, 0x8000};
  }
}

// A window byte stands for one plane byte in chain-4 and in odd/even
// addressing; 64 KiB of window are all the planes' offsets can take.
Vga::View Vga::ViewFor() const {
  const Window w = MappedWindow();
  const uint32_t size = w.size < kPlaneSize ? w.size : kPlaneSize;
  if (Chained()) {
    return {ViewKind::Chain4, w.base, size};
  }
  if (OddEven()) {
    return {ViewKind::OddEven, w.base, size};
  }
  return {};
}

// Whether plain reads and writes of the view's RAM are what the card would
// do. Chained, as long as the map mask lets every write through (the
// graphics controller is not applied in chain-4). Odd/even, when the map
// mask enables planes 0 and 1 only, writes pass the graphics controller
// unchanged, and reads come back from the plane the address selects.
bool Vga::ViewExact() const {
  const uint8_t mask = seq_.reg[kSeqMapMask] & kSeqAllPlanes;
  switch (view_.kind) {
    case ViewKind::Chain4:
      return mask == kSeqAllPlanes;
    case ViewKind::OddEven: {
      const uint8_t mode = gc_.reg[kGcMode];
      const bool odd_even_reads = (mode & kGcHostOddEven) != 0 || (gc_.reg[kGcMisc] & kGcChainOddEven) != 0;
      return mask == 0x03 && GcPassesWrites() && (mode & kGcReadMode1) == 0 && odd_even_reads &&
             (gc_.reg[kGcReadMapSelect] & 2) == 0;
    }
    case ViewKind::None:
      return false;
  }
  return false;
}

uint8_t* Vga::PlaneCell(int plane, uint32_t offset) const {
  offset &= kPlaneSize - 1;
  const auto p = static_cast<uint32_t>(plane & 3);
  switch (view_.kind) {
    case ViewKind::Chain4:
      if ((offset & 3) == 0 && offset + p < view_.size) {
        return ram_ + view_.base + offset + p;
      }
      break;
    case ViewKind::OddEven:
      if (p < 2 && (offset & 1) == 0 && offset + p < view_.size) {
        return ram_ + view_.base + offset + p;
      }
      break;
    case ViewKind::None:
      break;
  }
  return planes_.data() + p * kPlaneSize + offset;
}

// The view's RAM into the planes, and back: chain-4 interleaves four planes
// a byte each, odd/even two. Eight window bytes at a time: plane k's bytes
// are byte lane k of every 4 (2) of a little-endian 64-bit word, and the
// plane's own word at the same offset has its bytes in the same lanes.
namespace {

static_assert(std::endian::native == std::endian::little, "the view's lanes assume little-endian words");

uint64_t Load64(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

void Store64(uint8_t* at, uint64_t v) { std::memcpy(at, &v, 8); }

// The byte lanes of plane 0 in a word of `kWays` interleaved planes (4
// chain-4, 2 odd/even); plane k's are these shifted by k bytes.
template <int kWays>
constexpr uint64_t kLanes = kWays == 4 ? 0x000000FF000000FFull : 0x00FF00FF00FF00FFull;
constexpr uint32_t kPlane = 0x10000;  // the planes lie 64 KiB apart

// `size` window bytes at w, planes `kWays` a byte each, into the planes at p
// or out of them.
template <int kWays>
void ViewToPlanes(const uint8_t* w, uint8_t* p, uint32_t size) {
  uint32_t a = 0;
  for (; a + 8 <= size; a += 8) {
    const uint64_t v = Load64(w + a);
    for (int k = 0; k < kWays; ++k) {
      uint8_t* at = p + k * kPlane + a;
      Store64(at, (Load64(at) & ~kLanes<kWays>) | ((v >> (8 * k)) & kLanes<kWays>));
    }
  }
  for (; a + kWays <= size; a += kWays) {
    for (int k = 0; k < kWays; ++k) {
      p[k * kPlane + a] = w[a + k];
    }
  }
}

template <int kWays>
void PlanesToView(const uint8_t* p, uint8_t* w, uint32_t size) {
  uint32_t a = 0;
  for (; a + 8 <= size; a += 8) {
    uint64_t v = 0;
    for (int k = 0; k < kWays; ++k) {
      v |= (Load64(p + k * kPlane + a) & kLanes<kWays>) << (8 * k);
    }
    Store64(w + a, v);
  }
  for (; a + kWays <= size; a += kWays) {
    for (int k = 0; k < kWays; ++k) {
      w[a + k] = p[k * kPlane + a];
    }
  }
}

}  // namespace

void Vga::CopyViewToPlanes() const {
  if (view_.kind == ViewKind::Chain4) {
    ViewToPlanes<4>(ram_ + view_.base, planes_.data(), view_.size);
  } else if (view_.kind == ViewKind::OddEven) {
    ViewToPlanes<2>(ram_ + view_.base, planes_.data(), view_.size);
  }
}

void Vga::CopyPlanesToView() {
  if (view_.kind == ViewKind::Chain4) {
    PlanesToView<4>(planes_.data(), ram_ + view_.base, view_.size);
  } else if (view_.kind == ViewKind::OddEven) {
    PlanesToView<2>(planes_.data(), ram_ + view_.base, view_.size);
  }
}

// After any register that moves the view or changes how exact it is: the
// bytes follow the view, and the machine learns which window to decode.
void Vga::UpdatePlanar() {
  const View next = ViewFor();
  if (!(next == view_)) {
    CopyViewToPlanes();
    view_ = next;
    CopyPlanesToView();
  }
  if (in_mode_set_) {
    return;
  }
  const Window decoded = ViewExact() ? Window{} : MappedWindow();
  if (!(decoded == decoded_)) {
    const bool was = decoded_.size != 0;
    decoded_ = decoded;
    if (on_planar_change_ && (was != (decoded.size != 0) || decoded.size != 0)) {
      on_planar_change_(decoded.size != 0);
    }
  }
}

Vga::Window Vga::Decoded() const { return decoded_; }

}  // namespace pc
