// Frame timing as the CRTC counts it: dots per line from the horizontal
// total and the character clock, lines from the vertical total, and the
// retrace window from the vertical retrace start/end registers.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

Vga::Timing Vga::GetTiming() const {
  Timing t;
  const uint8_t clocking = seq_.reg[kSeqClockingMode];
  t.dot_clock_hz = ((misc_ >> 2) & 3) == 1 ? 28'322'000.0 : 25'175'000.0;
  if ((clocking & 0x08) != 0) {
    t.dot_clock_hz /= 2;  // dot clock divide by 2 (the 40-column modes)
  }
  const int char_width = (clocking & 0x01) != 0 ? 8 : 9;
  t.dots_per_line = (crtc_.reg[kCrtcHorizontalTotal] + 5) * char_width;
  const uint8_t ov = crtc_.reg[kCrtcOverflow];
  // The vertical registers are 10 bits wide; bits 8 and 9 sit in the overflow register.
  t.lines = (crtc_.reg[kCrtcVerticalTotal] | ((ov & 0x01) << 8) | ((ov & 0x20) << 4)) + 2;
  t.display_lines = DisplayEnd() + 1;
  t.display_dots = (crtc_.reg[kCrtcHorizontalDisplayEnd] + 1) * char_width;
  t.retrace_start = crtc_.reg[kCrtcVerticalRetraceStart] | ((ov & 0x04) << 6) | ((ov & 0x80) << 2);
  // The retrace end register holds only the low 4 bits of the line that ends it.
  const int end_bits = crtc_.reg[kCrtcVerticalRetraceEnd] & 0x0F;
  int end = t.retrace_start + 1;
  while ((end & 0x0F) != end_bits) {
    ++end;
  }
  t.retrace_end = end;
  return t;
}

}  // namespace pc
