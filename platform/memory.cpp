// Memory moves: REP MOVSB and REP STOSB over real-mode memory, straight
// through host memory unless a segment wraps, the move overlaps upwards, or
// the VGA decodes the graphics window through its planes.

#include <cstring>

#include "platform/machine.h"

namespace pc {

void Machine::Move(FarPtr src, FarPtr dst, uint32_t count) {
  ResetSpinCount();
  const uint32_t s = Linear(src.seg, src.off), d = Linear(dst.seg, dst.off);
  const bool wraps = src.off + count > 0x10000u || dst.off + count > 0x10000u;
  const Vga::Window w = vga_.Decoded();
  const detail::MemoryView view{ram_.data(), w.base, w.size};
  const bool planar = view.Touches(s, count) || view.Touches(d, count);
  const bool forward_overlap = d > s && d < s + count;  // REP MOVSB repeats the first bytes
  if (!wraps && !planar && !forward_overlap) {
    std::memmove(ram_.data() + d, ram_.data() + s, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const auto so = static_cast<uint16_t>(src.off + i), dof = static_cast<uint16_t>(dst.off + i);
    Poke(dst.seg, dof, Peek(src.seg, so));
  }
}

void Machine::Fill(FarPtr dst, uint8_t value, uint32_t count) {
  ResetSpinCount();
  const uint32_t d = Linear(dst.seg, dst.off);
  const bool wraps = dst.off + count > 0x10000u;
  const Vga::Window w = vga_.Decoded();
  const bool planar = detail::MemoryView{ram_.data(), w.base, w.size}.Touches(d, count);
  if (!wraps && !planar) {
    std::memset(ram_.data() + d, value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Poke(dst.seg, static_cast<uint16_t>(dst.off + i), value);
  }
}
}  // namespace pc
