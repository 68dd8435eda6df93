// Scan-out, decoded from the registers the way the CRTC walks video memory
// line by line: start address and preset row scan (latched at the vertical
// retrace), byte panning, line offset, row height with scan doubling, the
// line compare split, byte/word/doubleword addressing, chained or planar
// memory; then the attribute controller's pel panning and the blanking of the
// sequencer (screen off) and of the attribute controller (palette address
// source clear). This file has the walk and the graphics modes; the text
// modes are in render_text.cpp.

#include <algorithm>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

Vga::Layout Vga::CurrentLayout() const {
  const uint8_t mode = attr_.reg[kAttrModeControl];
  if ((mode & kAttrModeGraphics) == 0) {
    return Layout::Text;
  }
  if ((mode & kAttrMode256) != 0) {
    return Layout::Packed256;
  }
  return (gc_.reg[kGcMode] & (kGcShiftInterleave | kGcShift256)) == kGcShiftInterleave ? Layout::Cga4
                                                                                       : Layout::Planar16;
}

// Pixels one character clock puts on the screen: a 256-colour pixel takes two
// dots, so the four planes' bytes of one clock are four pixels.
int Vga::DotsPerClock(Layout layout) const {
  switch (layout) {
    case Layout::Text:
      return (seq_.reg[kSeqClockingMode] & 0x01) != 0 ? 8 : 9;
    case Layout::Packed256:
      return 4;
    case Layout::Cga4:
    case Layout::Planar16:
      return 8;
  }
  return 8;
}

// Graphics frames hold one line per row of memory: a row of the maximum
// scan line's height (twice that when scan doubling) shows the same bytes on
// each of its lines, unless the CRTC puts the row scan counter into the
// address (17h bits 0-1 clear, the CGA's interleaved lines), when each row
// scan shows its own.
int Vga::GraphicsLineStep() const {
  const bool doubled = (crtc_.reg[kCrtcMaxScanLine] & kCrtcScanDouble) != 0;
  const uint8_t mapped = kCrtcMapMa13 | kCrtcMapMa14;
  const bool row_scan_addressed = (crtc_.reg[kCrtcModeControl] & mapped) != mapped;
  return (row_scan_addressed ? 1 : CharHeight()) * (doubled ? 2 : 1);
}

void Vga::Render(Frame& out, uint64_t refresh) const {
  out.palette = dac_.entries;
  out.refresh = refresh;
  out.refresh_hz = GetTiming().RefreshHz();
  const Layout layout = CurrentLayout();
  // Text frames hold every scan line of the character cells.
  const int step = layout == Layout::Text ? 1 : GraphicsLineStep();
  const std::vector<ScanLine> lines = WalkLines(step);
  out.width = static_cast<uint16_t>((crtc_.reg[kCrtcHorizontalDisplayEnd] + 1) * DotsPerClock(layout));
  out.height = static_cast<uint16_t>(lines.size());
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  FillBorder(out, step, layout);
  if (BlankPicture(out)) {
    return;
  }
  switch (layout) {
    case Layout::Text:
      RenderText(out, lines, refresh);
      break;
    case Layout::Packed256:
      RenderGraphics256(out, lines);
      break;
    case Layout::Cga4:
    case Layout::Planar16:
      RenderGraphics16(out, lines, layout);
      break;
  }
}

// The CRTC's counters over one frame, sampled every `step` scan lines. The
// row scan counter starts at the preset row scan and wraps after the maximum
// scan line (every other line when scan doubling), when the address moves on
// by the offset register's words. After the line compare line the address
// and the row scan restart at 0: the split screen shows memory from offset 0.
std::vector<Vga::ScanLine> Vga::WalkLines(int step) const {
  const int display = DisplayEnd() + 1;
  const int max_scan = crtc_.reg[kCrtcMaxScanLine] & 0x1F;
  const bool doubled = (crtc_.reg[kCrtcMaxScanLine] & kCrtcScanDouble) != 0;
  const int compare = LineCompare();
  const uint32_t stride = static_cast<uint32_t>(crtc_.reg[kCrtcOffset]) * 2;
  const size_t count = static_cast<size_t>(display / step);
  uint32_t ma = crtc_.latched_start + ((crtc_.latched_preset >> kCrtcBytePanShift) & 3u);
  int row_scan = crtc_.latched_preset & kCrtcPresetRowMask;
  bool split = false;
  std::vector<ScanLine> lines;
  lines.reserve(count);
  for (int s = 0; s < display && lines.size() < count; ++s) {
    if (s % step == 0) {
      lines.push_back({ma & 0xFFFF, row_scan, split});
    }
    if (s == compare) {
      ma = 0;
      row_scan = 0;
      split = true;
    } else if (!doubled || (s & 1) != 0) {
      if (row_scan == max_scan) {
        row_scan = 0;
        ma += stride;
      } else {
        row_scan = (row_scan + 1) & 0x1F;
      }
    }
  }
  return lines;
}

// How many pixels the attribute controller's pel panning (13h) moves a line
// to the left. With the pel panning compatibility bit set, the lines below
// the line compare split are not panned, so a status bar stays put.
int Vga::PelShift(Layout layout, bool split) const {
  if (split && (attr_.reg[kAttrModeControl] & kAttrPanCompat) != 0) {
    return 0;
  }
  const int pan = attr_.reg[kAttrHorizontalPanning] & 0x0F;
  switch (layout) {
    case Layout::Text:
      if (DotsPerClock(layout) == 9) {
        return pan < 8 ? pan + 1 : 0;  // 9-dot cells: 8 is no shift, 0..7 shift 1..8
      }
      return pan < 8 ? pan : 0;
    case Layout::Packed256:
      return (pan >> 1) & 3;  // two dots a pixel: 0, 2, 4, 6 shift 0..3 pixels
    case Layout::Cga4:
    case Layout::Planar16:
      return pan < 8 ? pan : 0;
  }
  return 0;
}

// Screen off (sequencer 01h bit 5) sends black; a clear palette address
// source bit leaves the CPU owning the palette registers and the attribute
// controller sending only the overscan colour. Either way nothing of video
// memory shows.
bool Vga::BlankPicture(Frame& out) const {
  if ((seq_.reg[kSeqClockingMode] & kSeqScreenOff) != 0) {
    std::fill(out.pixels.begin(), out.pixels.end(), uint8_t{0});
    out.palette.fill(Rgb6{});
    return true;
  }
  if (!attr_.palette_source) {
    std::fill(out.pixels.begin(), out.pixels.end(), static_cast<uint8_t>(attr_.reg[kAttrOverscan] & dac_.pixel_mask));
    return true;
  }
  return false;
}

// Draws every line with draw(dst, line, clocks), which writes clocks
// character clocks of pixels. A panned line is drawn one clock wider into a
// scratch line and shifted left, so the pixels that come in at the right are
// the next bytes of memory, as on the card.
void Vga::DrawLines(Frame& out, const std::vector<ScanLine>& lines, Layout layout, const DrawLine& draw) const {
  const int clocks = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  const int dots = DotsPerClock(layout);
  std::vector<uint8_t> wide(static_cast<size_t>((clocks + 1) * dots));
  uint8_t* dst = out.pixels.data();
  for (const ScanLine& line : lines) {
    const int shift = PelShift(layout, line.split);
    if (shift == 0) {
      draw(dst, line, clocks);
    } else {
      draw(wide.data(), line, clocks + 1);
      std::memcpy(dst, wide.data() + shift, out.width);
    }
    dst += out.width;
  }
}

// The address the CRTC puts out for character clock `ma` on row scan
// `row_scan`: doubleword (ma * 4), word (ma * 2, with address bit 13 or 15
// rotated into bit 0) or byte addressing; then, for the CGA's interleaved
// lines, row scan bits 0 and 1 in place of address bits 13 and 14.
uint32_t Vga::PlaneAddress(uint32_t ma, int row_scan) const {
  ma &= 0xFFFF;
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  uint32_t a = ma;
  if ((crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0) {
    a = ma << 2;
  } else if ((control & kCrtcByteMode) == 0) {
    const uint32_t wrap = (control & kCrtcAddressWrap) != 0 ? (ma >> 15) & 1 : (ma >> 13) & 1;
    a = (ma << 1) | wrap;
  }
  if ((control & kCrtcMapMa13) == 0) {
    a = (a & ~0x2000u) | (static_cast<uint32_t>(row_scan & 1) << 13);
  }
  if ((control & kCrtcMapMa14) == 0) {
    a = (a & ~0x4000u) | (static_cast<uint32_t>(row_scan & 2) << 13);
  }
  return a & (kPlaneSize - 1);
}

// 256 colours: each character clock fetches one byte from each plane, four
// pixels in plane order.
void Vga::DrawLine256(uint8_t* dst, const ScanLine& line, int clocks) const {
  const uint32_t first = PlaneAddress(line.ma, line.row_scan);
  const auto span = static_cast<uint32_t>(clocks) * 4;
  const uint8_t mapped = kCrtcMapMa13 | kCrtcMapMa14;
  const bool linear =
      (crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) != 0 && (crtc_.reg[kCrtcModeControl] & mapped) == mapped;
  if (view_.kind == ViewKind::Chain4 && linear && first + span <= view_.size) {
    // Chained doubleword lines (mode 13h) are consecutive window bytes.
    std::memcpy(dst, ram_ + view_.base + first, span);
    return;
  }
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    for (int k = 0; k < 4; ++k) {
      dst[n * 4 + k] = PlaneByte(k, a);
    }
  }
}

void Vga::RenderGraphics256(Frame& out, const std::vector<ScanLine>& lines) const {
  DrawLines(out, lines, Layout::Packed256,
            [this](uint8_t* dst, const ScanLine& line, int clocks) { DrawLine256(dst, line, clocks); });
  const uint8_t mask = dac_.pixel_mask;
  if (mask != 0xFF) {
    for (uint8_t& p : out.pixels) {
      p &= mask;
    }
  }
}

// 16 colours: one bit from each plane makes a pixel's colour, which goes
// through the attribute palette to the DAC.
void Vga::DrawLine16(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const {
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    const uint8_t b0 = PlaneByte(0, a), b1 = PlaneByte(1, a), b2 = PlaneByte(2, a), b3 = PlaneByte(3, a);
    for (int bit = 7; bit >= 0; --bit) {
      const auto c = static_cast<uint8_t>(((b0 >> bit) & 1) | (((b1 >> bit) & 1) << 1) | (((b2 >> bit) & 1) << 2) |
                                          (((b3 >> bit) & 1) << 3));
      *dst++ = dac[c];
    }
  }
}

// The shift registers interleaved (the CGA's 4-colour modes): planes 0 and 1
// make one 16-bit stream of 2-bit pixels, plane 0's byte (the even CPU
// address) first, each pixel's bits the pair from the left; planes 2 and 3
// give colour bits 2 and 3 the same way.
void Vga::DrawLineCga4(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const {
  for (int n = 0; n < clocks; ++n) {
    const uint32_t a = PlaneAddress(line.ma + static_cast<uint32_t>(n), line.row_scan);
    const uint8_t low[2] = {PlaneByte(0, a), PlaneByte(1, a)};
    const uint8_t high[2] = {PlaneByte(2, a), PlaneByte(3, a)};
    for (int half = 0; half < 2; ++half) {
      for (int shift = 6; shift >= 0; shift -= 2) {
        const auto c = static_cast<uint8_t>(((low[half] >> shift) & 3) | (((high[half] >> shift) & 3) << 2));
        *dst++ = dac[c];
      }
    }
  }
}

void Vga::RenderGraphics16(Frame& out, const std::vector<ScanLine>& lines, Layout layout) const {
  std::array<uint8_t, 16> dac{};
  for (uint8_t c = 0; c < 16; ++c) {
    dac[c] = AttrToDac(c) & dac_.pixel_mask;
  }
  if (layout == Layout::Cga4) {
    DrawLines(out, lines, layout,
              [&](uint8_t* dst, const ScanLine& line, int clocks) { DrawLineCga4(dst, line, clocks, dac); });
    return;
  }
  DrawLines(out, lines, layout,
            [&](uint8_t* dst, const ScanLine& line, int clocks) { DrawLine16(dst, line, clocks, dac); });
}

}  // namespace pc
