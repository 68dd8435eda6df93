// The overscan border: between the end of the display and the start of the
// blanking, and between the end of the blanking and the start of the next
// display, the attribute controller sends the overscan colour (attribute
// 11h) straight to the DAC. The CRTC's blanking registers say how much of it
// a monitor shows on each side; the beam gives each line of it the overscan
// colour as it stands when the line goes out.

#include <algorithm>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

// Horizontally in character clocks: blanking starts at 02h and ends at the
// first clock after it whose low six bits equal the end value (03h bits 0-4,
// 05h bit 7 as bit 5); the line is 00h + 5 clocks long. Vertically in scan
// lines: from 15h (bit 8 in 07h bit 3, bit 9 in 09h bit 5) to the first line
// after it whose low eight bits equal 16h; the frame is the vertical total + 2.
Vga::BorderClocks Vga::GetBorder() const {
  BorderClocks b;
  const int total = crtc_.reg[kCrtcHorizontalTotal] + 5;
  const int display = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  const int blank_start = crtc_.reg[kCrtcStartHorizontalBlank];
  const int end_bits =
      (crtc_.reg[kCrtcEndHorizontalBlank] & 0x1F) | ((crtc_.reg[kCrtcEndHorizontalRetrace] & 0x80) >> 2);
  int width = (end_bits - blank_start) & 0x3F;
  if (width == 0) {
    width = 64;
  }
  const int blank_end = blank_start + width;
  b.right = std::clamp(std::min(blank_start, total) - display, 0, total);
  b.left = blank_end < total ? total - blank_end : 0;

  const Timing t = GetTiming();
  const uint8_t ov = crtc_.reg[kCrtcOverflow];
  const int vblank_start =
      crtc_.reg[kCrtcStartVerticalBlank] | ((ov & 0x08) << 5) | ((crtc_.reg[kCrtcMaxScanLine] & 0x20) << 4);
  int height = (crtc_.reg[kCrtcEndVerticalBlank] - vblank_start) & 0xFF;
  if (height == 0) {
    height = 256;
  }
  const int vblank_end = vblank_start + height;
  b.bottom = std::clamp(std::min(vblank_start, t.lines) - t.display_lines, 0, t.lines);
  b.top = vblank_end < t.lines ? t.lines - vblank_end : 0;
  return b;
}

// The border in the frame's own units as a frame begins: pixels of its
// lines, and its rows of `step` scan lines (rounded to the nearest row). The
// lines above the picture go out before it, in the overscan colour now.
void Vga::BeginBorder(Beam& beam, Frame& out, const LineState& s) const {
  const BorderClocks b = GetBorder();
  const int rows = std::max(1, beam.step);
  beam.border_top = b.top;
  beam.border_bottom = b.bottom;
  out.border.left = static_cast<uint16_t>(b.left * s.dots);
  out.border.right = static_cast<uint16_t>(b.right * s.dots);
  out.border.top = static_cast<uint16_t>((b.top + rows / 2) / rows);
  out.border.bottom = static_cast<uint16_t>((b.bottom + rows / 2) / rows);
  out.border.index.assign(static_cast<size_t>(out.border.top) + out.height + out.border.bottom, s.overscan_index);
}

// A frame of rows turned into one of every scan line (SplitRows): the border
// above and below in scan lines too, each row's colour given to its lines.
void Vga::SplitBorder(const Beam& beam, Frame& out, int step) {
  Border& b = out.border;
  if (b.index.empty()) {
    return;
  }
  std::vector<uint8_t> index;
  index.reserve(static_cast<size_t>(beam.border_top + out.height + beam.border_bottom));
  index.insert(index.end(), static_cast<size_t>(beam.border_top), b.index.front());
  for (int y = 0; y < out.height; ++y) {
    const size_t row = std::min(b.index.size() - 1, static_cast<size_t>(b.top + y / step));
    index.push_back(b.index[row]);
  }
  index.insert(index.end(), static_cast<size_t>(beam.border_bottom), b.index.back());
  b.top = static_cast<uint16_t>(beam.border_top);
  b.bottom = static_cast<uint16_t>(beam.border_bottom);
  b.index = std::move(index);
}

}  // namespace pc
