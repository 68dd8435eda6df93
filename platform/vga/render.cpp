// Scan-out as the beam goes: the CRTC walks video memory a scan line at a
// time (start address and preset row scan latched at the vertical retrace,
// byte panning, line offset, row height with scan doubling, the line compare
// split), and each line is drawn from the registers as they stand when it is
// drawn: the attribute controller's pel panning, the palette registers, the
// pixel mask, the blanking of the sequencer (screen off) and of the attribute
// controller (palette address source clear). A stretch of lines drawn in one
// call sees one state; the caller draws the lines up to the beam before the
// program changes anything. One scan line of each memory layout is drawn in
// render_graphics.cpp and render_text.cpp.

#include <algorithm>
#include <climits>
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

void Vga::MakeLineState(LineState& s, uint64_t refresh) const {
  s.layout = CurrentLayout();
  s.clocks = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  s.dots = DotsPerClock(s.layout);
  // Text frames hold every scan line of the character cells.
  const bool doubled = (crtc_.reg[kCrtcMaxScanLine] & kCrtcScanDouble) != 0;
  s.step = s.layout == Layout::Text ? 1 : GraphicsLineStep();
  // Screen off (sequencer 01h bit 5) sends black; a clear palette address
  // source bit leaves the CPU owning the palette registers and the attribute
  // controller sending only the overscan colour. Either way nothing of video
  // memory shows.
  s.shift = PelShift(s.layout, false);
  s.split_shift = PelShift(s.layout, true);
  s.compare = LineCompare();
  s.max_scan = crtc_.reg[kCrtcMaxScanLine] & 0x1F;
  s.doubled = doubled;
  s.stride = static_cast<uint32_t>(crtc_.reg[kCrtcOffset]) * 2;
  s.black = (seq_.reg[kSeqClockingMode] & kSeqScreenOff) != 0;
  s.overscan = !attr_.palette_source;
  s.pixel_mask = dac_.pixel_mask;
  s.overscan_index = static_cast<uint8_t>(attr_.reg[kAttrOverscan] & s.pixel_mask);
  for (uint8_t c = 0; c < 16; ++c) {
    s.dac[c] = AttrToDac(c) & s.pixel_mask;
  }
  if (s.layout == Layout::Text) {
    MakeTextFrame(s.text, refresh);
  }
  s.cells_ma = ~0u;
}

void Vga::BeginScan(Beam& beam, uint64_t refresh) const {
  beam.started = false;
  beam.refresh = refresh;
  beam.line = 0;
  beam.state_made = false;
}

// Draws one scan line with draw-width `width`. A panned line is drawn one
// clock wider aside and shifted left, so the pixels that come in at the right
// are the next bytes of memory, as on the card; a line of another width than
// the frame's (the mode changed part-way down) is cut or filled with 0.
void Vga::DrawScanLine(LineState& s, uint8_t* dst, int width, const ScanLine& line,
                       std::vector<uint8_t>& scratch) const {
  if (s.black || s.overscan) {
    std::memset(dst, s.black ? 0 : s.overscan_index, static_cast<size_t>(width));
    return;
  }
  auto draw = [&](uint8_t* to, int clocks) {
    switch (s.layout) {
      case Layout::Text:
        DrawText(s, to, line, clocks);
        break;
      case Layout::Packed256:
        DrawLine256(to, line, clocks);
        break;
      case Layout::Cga4:
        DrawLineCga4(to, line, clocks, s.dac);
        break;
      case Layout::Planar16:
        DrawLine16(to, line, clocks, s.dac);
        break;
    }
  };
  const int own = s.clocks * s.dots;
  const int shift = line.split ? s.split_shift : s.shift;
  if (shift == 0 && own == width) {
    draw(dst, s.clocks);
  } else {
    scratch.resize(static_cast<size_t>((s.clocks + 1) * s.dots));
    draw(scratch.data(), s.clocks + 1);
    const int n = std::min(width, own);
    std::memcpy(dst, scratch.data() + shift, static_cast<size_t>(n));
    std::memset(dst + n, 0, static_cast<size_t>(width - n));
  }
  if (s.layout == Layout::Packed256 && s.pixel_mask != 0xFF) {
    for (int x = 0; x < width; ++x) {
      dst[x] &= s.pixel_mask;
    }
  }
}

// The row scan counter wraps after the maximum scan line (every other line
// when scan doubling), when the address moves on by the offset register's
// words. After the line compare line the address and the row scan restart at
// 0: the split screen shows memory from offset 0.
void Vga::StepCounters(const LineState& st, Beam& beam, int s) {
  if (s == st.compare) {
    beam.ma = 0;
    beam.row_scan = 0;
    beam.split = true;
  } else if (!st.doubled || (s & 1) != 0) {
    if (beam.row_scan == st.max_scan) {
      beam.row_scan = 0;
      beam.ma += st.stride;
    } else {
      beam.row_scan = (beam.row_scan + 1) & 0x1F;
    }
  }
}

// A frame of rows becomes a frame of every scan line: each row drawn so far
// stands for `step` identical scan lines, so it is copied out to them (from
// the bottom up, in place), and the palette changes move with their rows.
void Vga::SplitRows(Beam& beam, Frame& out) {
  const int step = beam.step;
  if (step == 1) {
    return;
  }
  const int rows = std::min<int>((beam.line + step - 1) / step, out.height);
  const size_t w = out.width;
  out.height = static_cast<uint16_t>(beam.lines);
  out.pixels.resize(w * out.height);
  for (int r = rows - 1; r >= 0; --r) {
    for (int k = step - 1; k >= 0; --k) {
      const int y = r * step + k;
      if (y < out.height) {
        std::memmove(out.pixels.data() + static_cast<size_t>(y) * w, out.pixels.data() + static_cast<size_t>(r) * w, w);
      }
    }
  }
  for (PaletteChange& c : out.palette_changes) {
    c.row = static_cast<uint16_t>(c.row * step);
  }
  SplitBorder(beam, out, step);
  beam.step = 1;
}

// The palette the lines from beam.line on show: the DAC, or black with the
// screen off. A palette unlike the one before it starts a new part of the
// frame (at a scan line inside a row, the frame first becomes one of every
// scan line).
void Vga::TrackPalette(Beam& beam, Frame& out, const LineState& s) const {
  if (beam.palette_serial == dac_.serial && beam.black == s.black) {
    return;
  }
  beam.palette_serial = dac_.serial;
  beam.black = s.black;
  static constexpr Palette kBlack{};
  const Palette& now = s.black ? kBlack : dac_.entries;  // read in place: a copy is 768 bytes a change
  std::vector<PaletteChange>& changes = out.palette_changes;
  const Palette& shown = changes.empty() ? out.palette : changes.back().palette;
  if (now == shown) {
    return;
  }
  if (beam.line % beam.step != 0) {
    SplitRows(beam, out);
  }
  const int row = beam.line / beam.step;
  if (row >= out.height) {
    return;
  }
  if (!changes.empty() && changes.back().row == row) {
    // No line has shown the last change yet: this one replaces it.
    changes.back().palette = now;
    const Palette& before = changes.size() > 1 ? changes[changes.size() - 2].palette : out.palette;
    if (before == now) {
      changes.pop_back();
    }
  } else {
    PaletteChange& added = changes.emplace_back();
    added.row = static_cast<uint16_t>(row);
    added.palette = now;
  }
}

void Vga::CopyRegisters(RegisterCopy& r) const {
  r.seq = seq_.reg;
  r.crtc = crtc_.reg;
  r.gc = gc_.reg;
  r.attr = attr_.reg;
  r.pixel_mask = dac_.pixel_mask;
  r.palette_source = attr_.palette_source;
  r.view_kind = static_cast<uint8_t>(view_.kind);
  r.view_base = view_.base;
  r.view_size = view_.size;
}

void Vga::ScanTo(Beam& beam, Frame& out, int line, bool unchanged) const {
  // The registers are decoded anew only when one of them changed since the
  // last stretch; a raster effect that draws a few lines at a time and
  // changes only the DAC or memory pays for none of it. Memory may have
  // changed when the program ran: the text row decoded last, and glyphs
  // copied out of a view, are taken again.
  LineState& s = beam.state;
  RegisterCopy now;
  CopyRegisters(now);
  if (!beam.state_made || !(now == beam.state_registers)) {
    MakeLineState(s, beam.refresh);
    beam.state_registers = now;
    beam.state_made = true;
  } else if (!unchanged) {
    s.cells_current = false;
    if (s.layout == Layout::Text && !s.text.copied.empty()) {
      MakeTextFrame(s.text, beam.refresh);
    }
  }
  if (!beam.started) {
    beam.started = true;
    beam.lines = DisplayLines();
    beam.step = s.step;
    beam.ma = crtc_.latched_start + ((crtc_.latched_preset >> kCrtcBytePanShift) & 3u);
    beam.row_scan = crtc_.latched_preset & kCrtcPresetRowMask;
    beam.split = false;
    beam.palette_serial = dac_.serial;
    beam.black = s.black;
    out.width = static_cast<uint16_t>(s.clocks * s.dots);
    out.height = static_cast<uint16_t>(beam.lines / beam.step);
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    out.palette = s.black ? Palette{} : dac_.entries;
    out.palette_changes.clear();
    out.refresh = beam.refresh;
    out.refresh_hz = GetTiming().RefreshHz();
    BeginBorder(beam, out, s);
    unchanged = true;
  } else if (!unchanged) {
    TrackPalette(beam, out, s);
  }
  if (s.step < beam.step) {
    SplitRows(beam, out);  // the layout now has scan lines of its own inside a row (text)
  }
  const int end = std::min(line, beam.lines);
  // The row the beam is inside was begun with the registers as they stand
  // unless the program may have run since: then its next scan line is drawn
  // aside and compared, and a difference splits the frame into scan lines.
  bool row_checked = unchanged;
  std::vector<uint8_t>& aside = beam.aside;
  int row = beam.line / beam.step, k = beam.line % beam.step;  // frame line, and scan line within it
  for (int sl = beam.line; sl < end; ++sl) {
    if (row < out.height) {
      uint8_t* dst = out.pixels.data() + static_cast<size_t>(row) * out.width;
      const ScanLine at{beam.ma & 0xFFFF, beam.row_scan, beam.split};
      if (k == 0) {
        DrawScanLine(s, dst, out.width, at, beam.scratch);
        out.border.index[out.border.top + static_cast<size_t>(row)] = s.overscan_index;
        row_checked = true;
      } else if (!row_checked) {
        aside.resize(out.width);
        DrawScanLine(s, aside.data(), out.width, at, beam.scratch);
        if (std::memcmp(aside.data(), dst, out.width) != 0) {
          SplitRows(beam, out);
          row = sl;
          k = 0;
          std::memcpy(out.pixels.data() + static_cast<size_t>(sl) * out.width, aside.data(), out.width);
          out.border.index[out.border.top + static_cast<size_t>(sl)] = s.overscan_index;
        }
        row_checked = true;
      }
    }
    StepCounters(s, beam, sl);
    if (++k == beam.step) {
      k = 0;
      ++row;
    }
  }
  beam.line = std::max(beam.line, end);
  if (end == beam.lines) {
    // The bottom border follows the last line, in the overscan colour as it stands.
    std::fill(out.border.index.begin() + out.border.top + out.height, out.border.index.end(), s.overscan_index);
  }
}

void Vga::Render(Frame& out, uint64_t refresh) const {
  Beam beam;
  BeginScan(beam, refresh);
  ScanTo(beam, out, INT_MAX, true);
}

}  // namespace pc
