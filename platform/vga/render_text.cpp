// Scan-out of the text modes: character/attribute words from the text
// memory, glyphs from the character generator, attribute colours through the
// palette registers, blinking characters and the hardware cursor.

#include <bit>
#include <cstring>

#include "platform/bios/font_data.h"
#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

static_assert(std::endian::native == std::endian::little, "the eight-dot spread assumes little-endian bytes");

namespace {

constexpr uint8_t kLineGraphics = 0x04;  // attribute mode control bit 2
constexpr uint8_t kBlink = 0x08;         // attribute mode control bit 3
constexpr uint8_t kCursorOff = 0x20;     // CRTC 0Ah bit 5

// The character generator with the given cell height: 8, 14 or 16 lines. A
// cell of another height shows the next taller font's lines that fit.
struct Font {
  const uint8_t* glyphs;
  int height;
};

Font FontFor(int char_height) {
  if (char_height <= 8) {
    return {kRomFont8x8, 8};
  }
  if (char_height <= 14) {
    return {kFont8x14, 14};
  }
  return {kFont8x16, 16};
}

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

void Vga::RenderText(Frame& out, uint64_t refresh) const {
  const int cols = crtc_.reg[kCrtcHorizontalDisplayEnd] + 1;
  const int cell_width = (seq_.reg[kSeqClockingMode] & 0x01) != 0 ? 8 : 9;
  const int char_height = CharHeight();
  const int row_height = char_height * ((crtc_.reg[kCrtcMaxScanLine] & 0x80) != 0 ? 2 : 1);
  const int rows = (DisplayEnd() + 1) / row_height;
  out.width = static_cast<uint16_t>(cols * cell_width);
  out.height = static_cast<uint16_t>(rows * char_height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);

  const uint8_t mode = attr_.reg[kAttrModeControl];
  const bool blink_enabled = (mode & kBlink) != 0;
  const bool blink_visible = ((refresh / 16) & 1) == 0;  // 16 refreshes on, 16 off
  const uint8_t cursor_start = crtc_.reg[kCrtcCursorStart];
  const int cursor_first = cursor_start & 0x1F;
  const int cursor_last = crtc_.reg[kCrtcCursorEnd] & 0x1F;
  const bool cursor_shown = (cursor_start & kCursorOff) == 0 && cursor_first <= cursor_last &&
                            ((refresh / 8) & 1) == 0;  // the cursor blinks every 8 refreshes
  const uint32_t cursor_ma =
      static_cast<uint32_t>((crtc_.reg[kCrtcCursorLocationHigh] << 8) | crtc_.reg[kCrtcCursorLocationLow]);
  const int underline = crtc_.reg[kCrtcUnderlineLocation] & 0x1F;

  const Font font = FontFor(char_height);
  const uint8_t* text = ram_ + TextBase();
  const uint32_t text_mask = TextWindowSize() - 1;
  const uint32_t stride = static_cast<uint32_t>(crtc_.reg[kCrtcOffset]) * 2;
  const uint8_t mask = dac_.pixel_mask;
  std::array<uint8_t, 16> dac{};
  for (uint8_t c = 0; c < 16; ++c) {
    dac[c] = AttrToDac(c) & mask;
  }

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const uint32_t ma = (StartAddress() + static_cast<uint32_t>(r) * stride + static_cast<uint32_t>(c)) & 0xFFFF;
      const uint32_t at = (ma * 2) & text_mask;
      const uint8_t ch = text[at];
      const uint8_t attr = text[(at + 1) & text_mask];
      uint8_t fg = dac[attr & 0x0F];
      const uint8_t bg = dac[blink_enabled ? (attr >> 4) & 0x07 : attr >> 4];
      if (blink_enabled && (attr & 0x80) != 0 && !blink_visible) {
        fg = bg;
      }
      const bool underlined = (attr & 0x07) == 0x01 && (attr & 0x70) == 0;
      const bool extend = (mode & kLineGraphics) != 0 && ch >= 0xC0 && ch <= 0xDF;
      const bool cursor_here = cursor_shown && ma == cursor_ma;
      const uint64_t fg8 = fg * 0x0101010101010101ull, bg8 = bg * 0x0101010101010101ull;
      uint8_t* dst =
          out.pixels.data() + static_cast<size_t>(r * char_height) * out.width + static_cast<size_t>(c * cell_width);
      for (int line = 0; line < char_height; ++line, dst += out.width) {
        uint32_t bits = line < font.height ? font.glyphs[ch * font.height + line] : 0;
        bits <<= 1;  // bit 0 is the ninth column
        if (extend) {
          bits |= (bits >> 1) & 1;
        }
        if ((underlined && line == underline) || (cursor_here && line >= cursor_first && line <= cursor_last)) {
          bits = 0x1FF;
        }
        // Eight dots at once: the glyph byte spread to a byte mask selects fg or bg.
        const uint64_t on = kSpread[(bits >> 1) & 0xFF];
        const uint64_t dots = (fg8 & on) | (bg8 & ~on);
        std::memcpy(dst, &dots, 8);
        if (cell_width == 9) {
          dst[8] = (bits & 1) != 0 ? fg : bg;
        }
      }
    }
  }
}

}  // namespace pc
