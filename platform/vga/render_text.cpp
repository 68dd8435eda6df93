// Scan-out of the text modes: character/attribute pairs from planes 0 and 1,
// glyphs from the character maps in plane 2 (the sequencer's character map
// select picks map A for attribute bit 3 set and map B for it clear: 512
// characters when they differ), attribute colours through the palette
// registers, blinking characters and the hardware cursor, one scan line at a
// time. The CRTC's walk over the frame (start address, row scan,
// split) is in render.cpp.

#include <bit>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

static_assert(std::endian::native == std::endian::little, "the eight-dot spread assumes little-endian bytes");

namespace {

// Character map n's offset in plane 2: maps 0..3 at 16 KiB steps, 4..7 in
// the 8 KiB between them.
uint32_t MapBase(int map) { return static_cast<uint32_t>(((map & 3) << 14) | ((map & 4) << 11)); }

// Byte b spread to eight bytes in screen order: bit 7 (leftmost dot) to the
// first byte in memory, each set bit as FFh.
constexpr std::array<uint64_t, 256> MakeSpread() {
  std::array<uint64_t, 256> t{};
  for (size_t b = 0; b < 256; ++b) {
    uint64_t v = 0;
    for (int x = 0; x < 8; ++x) {
      if (((b << x) & 0x80) != 0) {
        v |= uint64_t{0xFF} << (8 * x);
      }
    }
    t[b] = v;
  }
  return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpread();

}  // namespace

void Vga::MakeTextFrame(TextFrame& t, uint64_t refresh) const {
  const uint8_t mode = attr_.reg[kAttrModeControl];
  // Character map select: map B in bits 4, 1-0, map A in bits 5, 3-2. Plane
  // 2's bytes are the planes' own unless a chain-4 view keeps some in RAM.
  const uint8_t select = seq_.reg[kSeqCharMapSelect];
  const int maps[2] = {(select & 3) | ((select >> 2) & 4), ((select >> 2) & 3) | ((select >> 3) & 4)};
  const bool own = view_.kind != ViewKind::Chain4;
  t.copied.resize(own ? 0 : 2 * 256 * 32);
  for (int m = 0; m < 2; ++m) {
    const uint32_t base = MapBase(maps[m]);
    if (own) {
      t.maps[static_cast<size_t>(m)] = planes_.data() + 2 * kPlaneSize + base;
      continue;
    }
    uint8_t* dst = t.copied.data() + m * 256 * 32;
    for (uint32_t i = 0; i < 256 * 32; ++i) {
      dst[i] = PlaneByte(2, base + i);
    }
    t.maps[static_cast<size_t>(m)] = dst;
  }
  t.cell_width = DotsPerClock(Layout::Text);
  t.line_graphics = (mode & kAttrModeLineGraphics) != 0;
  t.blink_enabled = (mode & kAttrModeBlink) != 0;
  t.blink_visible = ((refresh / 16) & 1) == 0;  // 16 refreshes on, 16 off
  const uint8_t cursor_start = crtc_.reg[kCrtcCursorStart];
  t.cursor_first = cursor_start & 0x1F;
  t.cursor_last = crtc_.reg[kCrtcCursorEnd] & 0x1F;
  t.cursor_shown = (cursor_start & kCrtcCursorOff) == 0 && t.cursor_first <= t.cursor_last &&
                   ((refresh / 8) & 1) == 0;  // the cursor blinks every 8 refreshes
  t.cursor_ma = static_cast<uint32_t>((crtc_.reg[kCrtcCursorLocationHigh] << 8) | crtc_.reg[kCrtcCursorLocationLow]);
  t.underline = crtc_.reg[kCrtcUnderlineLocation] & 0x1F;
}

namespace {

// The nine dots of one scan line of a cell, bit 8 the leftmost: the glyph's
// eight, the ninth blank or (line graphics) a copy of the eighth, and the
// whole width lit for an underline or the cursor.
uint32_t CellDots(const uint8_t* glyph, int row_scan, bool extend, bool solid) {
  if (solid) {
    return 0x1FF;
  }
  uint32_t bits = glyph[row_scan & 0x1F];
  bits <<= 1;
  if (extend) {
    bits |= (bits >> 1) & 1;
  }
  return bits;
}

// Eight dots at once: the glyph byte spread to a byte mask selects fg or bg.
void PutDots(uint8_t* dst, uint32_t bits, uint8_t fg, uint8_t bg, int cell_width) {
  const uint64_t on = kSpread[(bits >> 1) & 0xFF];
  const uint64_t fg8 = fg * 0x0101010101010101ull, bg8 = bg * 0x0101010101010101ull;
  const uint64_t dots = (fg8 & on) | (bg8 & ~on);
  std::memcpy(dst, &dots, 8);
  if (cell_width == 9) {
    dst[8] = (bits & 1) != 0 ? fg : bg;
  }
}

}  // namespace

// The `cols` cells of the character row at row_ma: character, colours after
// blinking, and how the ninth dot and the underline behave.
void Vga::DecodeTextRow(uint32_t row_ma, int cols, const LineState& s, std::vector<TextCell>& cells) const {
  const TextFrame& t = s.text;
  const std::array<uint8_t, 16>& dac = s.dac;
  cells.resize(static_cast<size_t>(cols));
  for (int c = 0; c < cols; ++c) {
    TextCell& cell = cells[static_cast<size_t>(c)];
    cell.ma = (row_ma + static_cast<uint32_t>(c)) & 0xFFFF;
    const uint32_t at = PlaneAddress(cell.ma, 0);
    cell.ch = PlaneByte(0, at);
    const uint8_t attr = PlaneByte(1, at);
    cell.glyph = t.maps[(attr & 0x08) != 0 ? 1 : 0] + cell.ch * 32;
    cell.bg = dac[t.blink_enabled ? (attr >> 4) & 0x07 : attr >> 4];
    const bool hidden = t.blink_enabled && (attr & 0x80) != 0 && !t.blink_visible;
    cell.fg = hidden ? cell.bg : dac[attr & 0x0F];
    cell.underlined = (attr & 0x07) == 0x01 && (attr & 0x70) == 0;
    cell.extend = t.line_graphics && cell.ch >= 0xC0 && cell.ch <= 0xDF;
  }
}

// One scan line of a row's cells.
void Vga::DrawTextLine(uint8_t* dst, const ScanLine& line, const std::vector<TextCell>& cells,
                       const TextFrame& t) const {
  const bool on_cursor_line = t.cursor_shown && line.row_scan >= t.cursor_first && line.row_scan <= t.cursor_last;
  const bool on_underline = line.row_scan == t.underline;
  // Locals, not reads through `t`: the byte stores below may alias anything.
  const int width = t.cell_width, row_scan = line.row_scan;
  const uint32_t cursor_ma = t.cursor_ma;
  const TextCell* const first = cells.data();
  const size_t count = cells.size();
  for (size_t i = 0; i < count; ++i) {
    const TextCell c = first[i];
    const bool solid = (c.underlined && on_underline) || (on_cursor_line && c.ma == cursor_ma);
    PutDots(dst, CellDots(c.glyph, row_scan, c.extend, solid), c.fg, c.bg, width);
    dst += width;
  }
}

// The cells are decoded once for the scan lines that share a row.
void Vga::DrawText(LineState& s, uint8_t* dst, const ScanLine& line, int cols) const {
  if (line.ma != s.cells_ma || s.cells.size() != static_cast<size_t>(cols)) {
    DecodeTextRow(line.ma, cols, s, s.cells);
    s.cells_ma = line.ma;
  }
  DrawTextLine(dst, line, s.cells, s.text);
}

}  // namespace pc
