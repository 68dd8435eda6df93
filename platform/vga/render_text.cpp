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
#include "platform/vga/render_kernels.h"
#include "platform/vga/vga.h"

namespace pc {

static_assert(std::endian::native == std::endian::little, "the eight-dot spread assumes little-endian bytes");

namespace {

// Character map n's offset in plane 2: maps 0..3 at 16 KiB steps, 4..7 in
// the 8 KiB between them.
uint32_t MapBase(int map) { return static_cast<uint32_t>(((map & 3) << 14) | ((map & 4) << 11)); }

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

// The text modes' word addressing of an odd/even view puts each character
// and its attribute side by side in RAM: the `cols` pairs of the row at
// row_ma there, or null for any other layout (read a cell at a time through
// the CRTC's addressing). Word addresses are 2 * ma while the bit rotated
// into address bit 0 (13 or 15) is clear.
const uint8_t* Vga::TextPairs(uint32_t row_ma, int cols) const {
  const uint8_t control = crtc_.reg[kCrtcModeControl];
  const uint8_t mapped = kCrtcMapMa13 | kCrtcMapMa14;
  const uint32_t last = row_ma + static_cast<uint32_t>(cols) - 1;  // row_ma is below 64 Ki
  const uint32_t wrap_bit = (control & kCrtcAddressWrap) != 0 ? 0x8000u : 0x2000u;
  const bool side_by_side =
      view_.kind == ViewKind::OddEven && (crtc_.reg[kCrtcUnderlineLocation] & kCrtcDoubleword) == 0 &&
      (control & kCrtcByteMode) == 0 && (control & mapped) == mapped && last < wrap_bit && 2 * last + 1 < view_.size;
  return side_by_side ? ram_ + view_.base + 2 * row_ma : nullptr;
}

// The `cols` cells of the character row at row_ma: character, colours after
// blinking, and how the ninth dot and the underline behave; the pairs they
// came from are kept in s.cells_source when they lie side by side.
void Vga::DecodeTextRow(uint32_t row_ma, int cols, LineState& s) const {
  const TextFrame& t = s.text;
  const std::array<uint8_t, 16>& dac = s.dac;
  std::vector<TextCell>& cells = s.cells;
  cells.resize(static_cast<size_t>(cols));
  const uint8_t* pairs = TextPairs(row_ma, cols);
  if (pairs != nullptr) {
    s.cells_source.assign(pairs, pairs + 2 * cols);
  } else {
    s.cells_source.clear();
  }
  for (int c = 0; c < cols; ++c) {
    TextCell& cell = cells[static_cast<size_t>(c)];
    cell.ma = (row_ma + static_cast<uint32_t>(c)) & 0xFFFF;
    uint8_t ch = 0, attr = 0;
    if (pairs != nullptr) {
      ch = pairs[2 * c];
      attr = pairs[2 * c + 1];
    } else {
      const uint32_t at = PlaneAddress(cell.ma, 0);
      ch = PlaneByte(0, at);
      attr = PlaneByte(1, at);
    }
    cell.glyph = t.maps[(attr & 0x08) != 0 ? 1 : 0] + ch * 32;
    cell.bg = dac[t.blink_enabled ? (attr >> 4) & 0x07 : attr >> 4];
    const bool hidden = t.blink_enabled && (attr & 0x80) != 0 && !t.blink_visible;
    cell.fg = hidden ? cell.bg : dac[attr & 0x0F];
    cell.bg8 = cell.bg * 0x0101010101010101ull;
    cell.flip8 = static_cast<uint8_t>(cell.fg ^ cell.bg) * 0x0101010101010101ull;
    cell.underlined = (attr & 0x07) == 0x01 && (attr & 0x70) == 0;
    cell.ninth = t.line_graphics && ch >= 0xC0 && ch <= 0xDF ? 1 : 0;
  }
}

namespace {

// One scan line of cells `width` dots wide: each glyph line spread to a byte
// mask picks foreground or background for eight dots at once; the ninth is
// the background unless the cell repeats its eighth dot there.
template <int kWidth, typename Cell>
void PlainTextLine(uint8_t* dst, const Cell* cell, size_t count, int row_scan) {
  for (size_t i = 0; i < count; ++i, ++cell) {
    const uint8_t g = cell->glyph[row_scan];
    const uint64_t dots = cell->bg8 ^ (cell->flip8 & render::kSpread[g]);
    std::memcpy(dst, &dots, 8);
    if constexpr (kWidth == 9) {
      dst[8] = (g & cell->ninth) != 0 ? cell->fg : cell->bg;
    }
    dst += kWidth;
  }
}

}  // namespace

// One scan line of a row's cells. Only a line of the cursor or the underline
// has cells lit across their whole width.
void Vga::DrawTextLine(uint8_t* dst, const ScanLine& line, const std::vector<TextCell>& cells,
                       const TextFrame& t) const {
  const bool on_cursor_line = t.cursor_shown && line.row_scan >= t.cursor_first && line.row_scan <= t.cursor_last;
  const bool on_underline = line.row_scan == t.underline;
  const int width = t.cell_width, row_scan = line.row_scan & 0x1F;
  const TextCell* const first = cells.data();
  const size_t count = cells.size();
  if (!on_cursor_line && !on_underline) {
    if (width == 9) {
      PlainTextLine<9>(dst, first, count, row_scan);
    } else {
      PlainTextLine<8>(dst, first, count, row_scan);
    }
    return;
  }
  const uint32_t cursor_ma = t.cursor_ma;
  for (size_t i = 0; i < count; ++i) {
    const TextCell& c = first[i];
    const bool solid = (c.underlined && on_underline) || (on_cursor_line && c.ma == cursor_ma);
    if (solid) {
      std::memset(dst, c.fg, static_cast<size_t>(width));
    } else if (width == 9) {
      PlainTextLine<9>(dst, &c, 1, row_scan);
    } else {
      PlainTextLine<8>(dst, &c, 1, row_scan);
    }
    dst += width;
  }
}

// The cells are decoded once for the scan lines that share a row, and again
// only when the program may have changed them since: when their pairs in
// memory still read as they did, the decoding holds (the registers it came
// from are unchanged while the line state lives).
void Vga::DrawText(LineState& s, uint8_t* dst, const ScanLine& line, int cols) const {
  bool valid = line.ma == s.cells_ma && s.cells.size() == static_cast<size_t>(cols);
  if (valid && !s.cells_current) {
    const uint8_t* pairs = TextPairs(line.ma, cols);
    valid = pairs != nullptr && s.cells_source.size() == 2 * static_cast<size_t>(cols) &&
            std::memcmp(pairs, s.cells_source.data(), s.cells_source.size()) == 0;
  }
  if (!valid) {
    DecodeTextRow(line.ma, cols, s);
    s.cells_ma = line.ma;
  }
  s.cells_current = true;
  DrawTextLine(dst, line, s.cells, s.text);
}

}  // namespace pc
