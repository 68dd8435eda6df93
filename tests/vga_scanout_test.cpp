// The scan-out against a model of the card that works a pixel at a time,
// straight from the register descriptions: the CRTC's walk (start address,
// byte panning, row scan, scan doubling, offset, line compare), its byte,
// word and doubleword addressing, the attribute controller's pel panning,
// plane enable, palette and colour select, the pixel mask, and in text the
// character maps, 8- and 9-dot cells, blink, cursor and underline. Every
// plane byte is random, so a pixel taken from the wrong address, bit or map
// shows. Each case is drawn by every kernel the host has.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ports.h"
#include "platform/vga/render_kernels.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

// The card's registers and planes as the model reads them.
struct Card {
  // Both arrays have 32 entries, more than the 25 and 21 registers the constructor copies. The
  // rest stay zero.
  std::array<uint8_t, 32> crtc{}, attr{};
  std::array<uint8_t, 8> seq{};
  std::array<uint8_t, 16> gc{};
  uint8_t pixel_mask = 0xFF;
  // Copies, not pointers into the adapter: a Card keeps the state of the moment it was built,
  // however the Vga changes afterwards.
  std::array<std::vector<uint8_t>, 4> plane;

  // Takes the whole state at once through the register getters and plane pointers. A register or
  // plane change made after this point needs a new Card to show up in the model.
  explicit Card(const Vga& v) {
    for (uint8_t i = 0; i < 25; ++i) {
      crtc[i] = v.Crtc(i);
    }
    for (uint8_t i = 0; i < 21; ++i) {
      attr[i] = v.Attr(i);
    }
    for (uint8_t i = 0; i < 5; ++i) {
      seq[i] = v.Seq(i);
    }
    for (uint8_t i = 0; i < 9; ++i) {
      gc[i] = v.Gc(i);
    }
    pixel_mask = v.PixelMask();
    // Each plane is 64 KiB, so any 16-bit offset has a byte behind it.
    for (int p = 0; p < 4; ++p) {
      plane[static_cast<size_t>(p)].assign(v.Plane(p), v.Plane(p) + 0x10000);
    }
  }
  // The offset wraps at 64 KiB, which keeps glyph and pixel addresses inside the vector whatever
  // the caller adds up.
  uint8_t Byte(int p, uint32_t offset) const { return plane[static_cast<size_t>(p)][offset & 0xFFFF]; }

  // The memory address of character clock `ma` on row scan `rs`.
  uint32_t Address(uint32_t ma, int rs) const {
    // The counter is cut to 16 bits before any shift, so bits carried out by a long walk cannot
    // come back as a rotated-in bit.
    ma &= 0xFFFF;
    uint32_t a = ma;
    // Doubleword addressing is tested first and wins over the word/byte bit of 17h. Address 4001h
    // becomes 10004h, which the final mask brings to 0004h.
    if ((crtc[0x14] & 0x40) != 0) {
      a = ma << 2;
    } else if ((crtc[0x17] & 0x40) == 0) {
      // Word addressing shifts left by one and fills bit 0 from bit 15 or bit 13, as 17h bit 5
      // says. With bit 5 set, 8000h gives 0001h; with it clear, 2000h gives 4001h.
      a = (ma << 1) | ((crtc[0x17] & 0x20) != 0 ? (ma >> 15) & 1 : (ma >> 13) & 1);
    }
    // With 17h bit 0 clear, row scan bit 0 replaces address bit 13, so odd row scans read 2000h
    // higher than even ones. It has to follow the shift, as it replaces a bit of the shifted
    // address.
    if ((crtc[0x17] & 0x01) == 0) {
      a = (a & ~0x2000u) | (static_cast<uint32_t>(rs & 1) << 13);
    }
    // The same for 17h bit 1: row scan bit 1 takes the place of address bit 14, so row scan 2
    // reads at 4000h.
    if ((crtc[0x17] & 0x02) == 0) {
      a = (a & ~0x4000u) | (static_cast<uint32_t>(rs & 2) << 13);
    }
    return a & 0xFFFF;
  }
  // A 4-bit colour through plane enable, the palette and colour select.
  uint8_t Dac(int c) const {
    // Plane enable acts before the palette lookup: with 05h enabled, colour 0Fh uses palette
    // register 5, not 15.
    c &= attr[0x12] & 0x0F;
    const uint8_t pal = attr[static_cast<size_t>(c)];
    // Mode control bit 7 decides how much colour select supplies. Set, it gives DAC bits 4-7:
    // palette 3Fh with select 0Bh makes BFh. Clear, it gives only bits 6-7: palette 3Fh with
    // select 0Ch makes FFh.
    const uint8_t index = (attr[0x10] & 0x80) != 0 ? static_cast<uint8_t>((pal & 0x0F) | ((attr[0x14] & 0x0F) << 4))
                                                   : static_cast<uint8_t>((pal & 0x3F) | ((attr[0x14] & 0x0C) << 4));
    return index & pixel_mask;
  }
  bool Text() const { return (attr[0x10] & 0x01) == 0; }
  bool Packed() const { return !Text() && (attr[0x10] & 0x40) != 0; }
  // Pixels per character clock. The 256-colour case yields 4, one from each plane; text takes 9
  // unless the clocking register's bit 0 asks for 8.
  int Dots() const { return Text() ? ((seq[1] & 1) != 0 ? 8 : 9) : Packed() ? 4 : 8; }
  // Number of pixels skipped at the left edge. Below the split it is zero when the pan
  // compatibility bit is set; otherwise the split pans like the rest.
  int Shift(bool split) const {
    if (split && (attr[0x10] & 0x20) != 0) {
      return 0;
    }
    const int pan = attr[0x13] & 0x0F;
    if (Packed()) {
      // A 256-colour pixel takes two panning steps, so 6 moves the picture by 3 pixels and 7 by
      // the same 3.
      return (pan >> 1) & 3;
    }
    if (Text() && Dots() == 9) {
      // In 9-dot text the register runs one behind: 0 to 7 skip 1 to 8 dots, and 8 or more skips
      // none.
      return pan < 8 ? pan + 1 : 0;
    }
    return pan < 8 ? pan : 0;
  }
};

// One scan line's starting point, produced by Walk and consumed by Pixel.
struct Line {
  // Character clock address of the line's left edge, before byte, word or doubleword addressing.
  // It may grow past 16 bits here; the users mask it.
  uint32_t ma = 0;
  int rs = 0;
  // Set from the line after the line compare match and kept to the bottom, since Shift needs it to
  // decide on panning.
  bool split = false;
};

// Every displayed scan line's counters: the row scan counts to the maximum
// scan line (each value twice when scan doubling), then the address moves on
// by the offset's words; after the line compare line both restart at 0.
std::vector<Line> Walk(const Card& c) {
  // The last displayed line is spread over 12h and bits 1 and 6 of 07h, and is stored one less
  // than the count: 18Fh means 400 lines.
  const int lines = (c.crtc[0x12] | ((c.crtc[0x07] & 0x02) << 7) | ((c.crtc[0x07] & 0x40) << 3)) + 1;
  // Line compare has its bit 8 in 07h bit 4 and its bit 9 in 09h bit 6. A value at or past the
  // line count never matches, so there is no split.
  const int compare = c.crtc[0x18] | ((c.crtc[0x07] & 0x10) << 4) | ((c.crtc[0x09] & 0x40) << 3);
  const int max_scan = c.crtc[0x09] & 0x1F;
  const bool doubled = (c.crtc[0x09] & 0x80) != 0;
  // 08h holds two things: bits 5-6 are added to the start address and bits 0-4 give the first row
  // scan. 25h starts one character further on, at row scan 5.
  Line at{static_cast<uint32_t>((c.crtc[0x0C] << 8 | c.crtc[0x0D]) + ((c.crtc[0x08] >> 5) & 3)), c.crtc[0x08] & 0x1F,
          false};
  std::vector<Line> walk;
  for (int sl = 0; sl < lines; ++sl) {
    walk.push_back(at);
    if (sl == compare) {
      at = {0, 0, true};
    } else if (!doubled || (sl & 1) != 0) {
      // An equality test, not a limit: a preset row scan above the maximum counts on to 31, wraps
      // to 0 and only then reaches the maximum. The mask below does the wrap.
      if (at.rs == max_scan) {
        at.rs = 0;
        // The offset register counts words, so 28h moves the address on by 80 per row.
        at.ma += c.crtc[0x13] * 2u;
      } else {
        at.rs = (at.rs + 1) & 0x1F;
      }
    }
  }
  return walk;
}

// Pixel x of a scan line.
uint8_t Pixel(const Card& c, const Line& l, int x, uint64_t refresh) {
  // Panning moves the sampling point right, so q divided by the cell width gives the character
  // clock and the remainder the dot within it.
  const int q = x + c.Shift(l.split);
  if (c.Packed()) {
    // In 256 colours the plane byte is the DAC index itself. Palette, plane enable and colour
    // select play no part; only the pixel mask is applied.
    return c.Byte(q % 4, c.Address(l.ma + static_cast<uint32_t>(q / 4), l.rs)) & c.pixel_mask;
  }
  if (!c.Text()) {
    const uint32_t a = c.Address(l.ma + static_cast<uint32_t>(q / 8), l.rs);
    // Bit 7 is the leftmost dot: q = 10 reads bit 5 of the second character clock.
    const int bit = 7 - q % 8;
    int color = 0;
    for (int p = 0; p < 4; ++p) {
      color |= ((c.Byte(p, a) >> bit) & 1) << p;
    }
    return c.Dac(color);
  }
  const int w = c.Dots();
  // Wrapped to 16 bits because the cell is also compared with the cursor location, which has no
  // more than that.
  const uint32_t cell = (l.ma + static_cast<uint32_t>(q / w)) & 0xFFFF;
  const int dot = q % w;
  // Row scan 0 is passed since in text the row scan picks a glyph line, not a character address.
  const uint32_t a = c.Address(cell, 0);
  const uint8_t ch = c.Byte(0, a), at = c.Byte(1, a);
  // Character map select: map A (attribute bit 3 set) in bits 5, 3-2, map B in bits 4, 1-0.
  const uint8_t sel = c.seq[3];
  const int map = (at & 0x08) != 0 ? ((sel >> 2) & 3) | ((sel >> 3) & 4) : (sel & 3) | ((sel >> 2) & 4);
  // Maps 0-3 lie at multiples of 4000h and maps 4-7 sit 2000h above them, so map 7 starts at
  // E000h.
  const uint32_t base = static_cast<uint32_t>((map & 3) * 0x4000 + (map >> 2) * 0x2000);
  // A glyph takes 32 bytes whatever the cell height, so character 41h starts 820h into its map.
  const uint8_t glyph = c.Byte(2, base + ch * 32u + static_cast<uint32_t>(l.rs & 0x1F));
  // The ninth dot has no bit of its own. It repeats the eighth for characters C0h-DFh when line
  // graphics are enabled, and is background otherwise.
  bool on = dot < 8 ? ((glyph >> (7 - dot)) & 1) != 0
                    : (c.attr[0x10] & 0x04) != 0 && ch >= 0xC0 && ch <= 0xDF && (glyph & 1) != 0;
  const bool blink = (c.attr[0x10] & 0x08) != 0;
  // With blinking on, attribute bit 7 is no longer background intensity: CEh has background 4, or
  // 12 with blinking off.
  const int bg = blink ? (at >> 4) & 7 : at >> 4;
  const bool hidden = blink && (at & 0x80) != 0 && (refresh / 16) % 2 == 1;
  // Blinking hides a character by painting the foreground in the background colour, so an
  // underline or cursor in that cell vanishes with it.
  const int fg = hidden ? bg : at & 0x0F;
  // The mask ignores the intensity and blink bits, so attributes 01h, 09h, 81h and 89h are all
  // underlined.
  const bool underline = (at & 0x77) == 0x01 && l.rs == (c.crtc[0x14] & 0x1F);
  const int first = c.crtc[0x0A] & 0x1F, last = c.crtc[0x0B] & 0x1F;
  // A cursor needs bit 5 of its start register clear, a start not past its end and an even group
  // of 8 refreshes. The location is matched against the character address, not a screen position.
  const bool cursor = (c.crtc[0x0A] & 0x20) == 0 && first <= last && (refresh / 8) % 2 == 0 && l.rs >= first &&
                      l.rs <= last && cell == static_cast<uint32_t>(c.crtc[0x0E] << 8 | c.crtc[0x0F]);
  on = on || underline || cursor;
  return c.Dac(on ? fg : bg);
}

// Declared ahead because Case refers to the fixture and the fixture's Check takes a Case.
class VgaScanout;
// One register setup to draw and compare. `what` names it in failure messages.
struct Case {
  std::string what;
  uint8_t mode;
  // Runs after the mode set and before the vertical retrace, so a start address it writes is the
  // one latched for the picture.
  std::function<void(VgaScanout&)> set;
  uint64_t refresh = 0;
};

// Makes the inherited protected helpers public under new names. The lambdas in the tests live in
// classes derived from this one, and through an S& those can reach only its public members.
class VgaScanout : public VgaTest {
 public:
  Vga& card() { return vga_; }
  void SetSeq(uint8_t index, uint8_t value) { Seq(index, value); }
  void SetSeqBits(uint8_t index, uint8_t set) { Seq(index, static_cast<uint8_t>(vga_.Seq(index) | set)); }
  void SetCrtc(uint8_t index, uint8_t value) {
    Crtc(0x11, static_cast<uint8_t>(vga_.Crtc(0x11) & 0x7F));  // registers 0..7 writable
    Crtc(index, value);
  }
  void SetAttr(uint8_t index, uint8_t value) { Attr(index, value); }
  // Clearing comes last, so a bit named in both masks ends up 0.
  void AttrBits(uint8_t index, uint8_t set, uint8_t clear) {
    Attr(index, static_cast<uint8_t>((vga_.Attr(index) | set) & ~clear));
  }
  void Start(uint16_t address) {
    Crtc(kCrtcStartAddressHigh, static_cast<uint8_t>(address >> 8));
    Crtc(kCrtcStartAddressLow, static_cast<uint8_t>(address));
  }
  // Line compare at scan line n (bits 8 and 9 in 07h and 09h).
  void Compare(int n) {
    SetCrtc(kCrtcLineCompare, static_cast<uint8_t>(n));
    // Bit 8 of n moves to bit 4 here and bit 9 to bit 6 below, other bits kept. For 301 (12Dh),
    // 18h gets 2Dh, 07h bit 4 is set and 09h bit 6 is cleared.
    SetCrtc(kCrtcOverflow, static_cast<uint8_t>((vga_.Crtc(kCrtcOverflow) & ~0x10) | ((n >> 4) & 0x10)));
    SetCrtc(kCrtcMaxScanLine, static_cast<uint8_t>((vga_.Crtc(kCrtcMaxScanLine) & ~0x40) | ((n >> 3) & 0x40)));
  }
  // Turns mode 13h into its planar form: chain-4 off, then doubleword addressing off and byte
  // addressing on, so one address step is four pixels.
  void ModeX() {
    Seq(kSeqMemoryMode, 0x06);
    Crtc(kCrtcUnderlineLocation, 0x00);
    Crtc(kCrtcModeControl, 0xE3);
  }

 protected:
  // Every plane byte random. Written again after the case's registers, so
  // that bytes a view keeps in RAM are newer there than in the planes.
  void FillRandom(uint32_t seed) {
    // A xorshift generator: the same seed repeats the same bytes, and a seed of 0 would give
    // nothing but zeros.
    uint32_t x = seed;
    for (int p = 0; p < 4; ++p) {
      for (uint32_t o = 0; o < 0x10000; ++o) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        vga_.PlaneWrite(p, o, static_cast<uint8_t>(x >> 11));
      }
    }
  }

  // Draws one case with each available kernel and compares every pixel with the model. A failed
  // ASSERT leaves only this function, so the remaining cases still run.
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vga_.SetMode(c.mode, false));
    FillRandom(0x12345678);
    c.set(*this);
    FillRandom(0x9E3779B9);
    vga_.BeginVerticalRetrace();  // the start address and preset row scan latched
    std::vector<std::pair<render::Kernel, Frame>> frames;
    // The selected kernel is global state and is put back below. No assertion stands in between,
    // so a mismatch cannot leave another kernel chosen for later tests.
    const render::Kernel chosen = render::Current();
    for (const render::Kernel k : {render::Kernel::Portable, render::Kernel::Avx2}) {
      if (render::Available(k)) {
        render::Use(k);
        frames.emplace_back(k, Render(c.refresh));
      }
    }
    render::Use(chosen);
    const Card card(vga_);  // after the scan-out: reading the planes brings a view's bytes in
    const std::vector<Line> walk = Walk(card);
    // Scan lines per frame line. Graphics rows whose scan lines all read the same address appear
    // once in the frame, and doubling halves it again; 400 scan lines with a maximum scan line of
    // 1 give 200. If the row scan enters the address, the lines differ and stay separate.
    const int step = card.Text() ? 1
                                 : ((card.crtc[0x17] & 3) == 3 ? (card.crtc[0x09] & 0x1F) + 1 : 1) *
                                       ((card.crtc[0x09] & 0x80) != 0 ? 2 : 1);
    const int width = (card.crtc[0x01] + 1) * card.Dots();
    for (const auto& [k, f] : frames) {
      SCOPED_TRACE(k == render::Kernel::Avx2 ? "AVX2" : "portable");
      ASSERT_EQ(f.width, width);
      ASSERT_EQ(f.height, static_cast<int>(walk.size()) / step);
      for (int y = 0; y < f.height; ++y) {
        const Line& l = walk[static_cast<size_t>(y * step)];
        for (int x = 0; x < f.width; ++x) {
          ASSERT_EQ(f.At(x, y), Pixel(card, l, x, c.refresh))
              << "at " << x << "," << y << " (address " << l.ma << ", row scan " << l.rs << ")";
        }
      }
    }
  }
};

using S = VgaScanout;

TEST_F(VgaScanout, SixteenColorsMatchThePixelModel) {
  std::vector<Case> cases = {
      {"0Dh: 40 clocks, scan doubled", 0x0D, [](S&) {}},
      {"0Eh", 0x0E, [](S&) {}},
      {"10h", 0x10, [](S&) {}},
      {"12h: 39 clocks, offset of 41 words", 0x12,
       [](S& t) {
         // 39 clocks make 312 pixels while a row advances by 82 addresses, so a kernel that
         // confuses width with pitch goes wrong from the second row.
         t.SetCrtc(kCrtcHorizontalDisplayEnd, 38);
         t.SetCrtc(kCrtcOffset, 41);
       }},
      {"12h: start FFF0h wraps to 0 within a line, panned 3", 0x12,
       [](S& t) {
         // The first 16 clocks come from FFF0h-FFFFh and the rest of the line from 0.
         t.Start(0xFFF0);
         t.SetAttr(kAttrHorizontalPanning, 3);
       }},
      {"12h: split at 200, panned 5, the split kept still", 0x12,
       [](S& t) {
         t.Start(0x2000);
         t.Compare(200);
         t.SetAttr(kAttrHorizontalPanning, 5);
         t.AttrBits(kAttrModeControl, kAttrPanCompat, 0);
       }},
      {"12h: split at 301, panned 6, the split panned too", 0x12,
       [](S& t) {
         t.Compare(301);
         t.SetAttr(kAttrHorizontalPanning, 6);
       }},
      {"12h: planes 0 and 2 enabled, colour select 0Ch", 0x12,
       [](S& t) {
         t.SetAttr(kAttrPlaneEnable, 0x05);
         t.SetAttr(kAttrColorSelect, 0x0C);
       }},
      {"12h: colour select bits 0-3 for palette bits 4-5", 0x12,
       [](S& t) {
         t.AttrBits(kAttrModeControl, 0x80, 0);
         t.SetAttr(kAttrColorSelect, 0x0B);
         t.SetAttr(kAttrPlaneEnable, 0x0E);
       }},
      {"12h: pixel mask 3Ch", 0x12, [](S& t) { t.card().Out(kDacMask, 0x3C); }},
      {"12h: word addressing", 0x12, [](S& t) { t.SetCrtc(kCrtcModeControl, 0xA3); }},
      {"12h: word addressing, bit 13 rotated in, from 3FF0h", 0x12,
       [](S& t) {
         t.SetCrtc(kCrtcModeControl, 0x83);
         // Bit 13 is set in 3FF0h and clear from 4000h, so the bit rotated into the address
         // changes 16 clocks into the first line.
         t.Start(0x3FF0);
       }},
      {"12h: doubleword addressing", 0x12, [](S& t) { t.SetCrtc(kCrtcUnderlineLocation, 0x40); }},
      {"12h: row scan in address bits 13 and 14, rows of 2", 0x12,
       [](S& t) {
         t.SetCrtc(kCrtcModeControl, 0xE0);
         // Two row scans per row make address bit 13 alternate while bit 14 is forced to 0, and
         // every scan line becomes a frame line.
         t.SetCrtc(kCrtcMaxScanLine, 0x01);
       }},
      {"12h: chain-4 view over the planes", 0x12, [](S& t) { t.SetSeq(kSeqMemoryMode, 0x0E); }},
      {"12h: odd/even view over the planes", 0x12, [](S& t) { t.SetSeq(kSeqMemoryMode, 0x02); }},
  };
  for (uint8_t pan = 0; pan < 16; ++pan) {
    cases.push_back(
        {"12h panned " + std::to_string(pan), 0x12, [pan](S& t) { t.SetAttr(kAttrHorizontalPanning, pan); }});
  }
  for (const Case& c : cases) {
    Check(c);
  }
}

TEST_F(VgaScanout, TwoHundredFiftySixColorsMatchThePixelModel) {
  std::vector<Case> cases = {
      {"13h", 0x13, [](S&) {}},
      {"13h from 3FC0h: lines past the window's end", 0x13, [](S& t) { t.Start(0x3FC0); }},
      {"13h panned 4", 0x13, [](S& t) { t.SetAttr(kAttrHorizontalPanning, 4); }},
      {"mode X", 0x13, [](S& t) { t.ModeX(); }},
      {"mode X: 81 clocks, offset of 43 words, start FFE0h", 0x13,
       [](S& t) {
         t.ModeX();
         // 81 clocks of 4 pixels make a width of 324, which is not a multiple of 8 or 16.
         t.SetCrtc(kCrtcHorizontalDisplayEnd, 80);
         t.SetCrtc(kCrtcOffset, 43);
         t.Start(0xFFE0);
       }},
      {"mode X: 640 wide, split at 360 kept still, panned 6", 0x13,
       [](S& t) {
         t.ModeX();
         // 80 words are 160 addresses of 4 pixels, so the rows are 640 apart and half of each is
         // off screen.
         t.SetCrtc(kCrtcOffset, 80);
         t.Start(0x1235);
         t.Compare(360);
         t.SetAttr(kAttrHorizontalPanning, 6);
         t.AttrBits(kAttrModeControl, kAttrPanCompat, 0);
       }},
      {"mode X: pixel mask 0Fh", 0x13,
       [](S& t) {
         t.ModeX();
         t.card().Out(kDacMask, 0x0F);
       }},
      {"mode X, word addressing", 0x13,
       [](S& t) {
         t.ModeX();
         t.SetCrtc(kCrtcModeControl, 0xA3);
       }},
  };
  for (uint8_t pan = 0; pan < 16; ++pan) {
    cases.push_back({"mode X panned " + std::to_string(pan), 0x13, [pan](S& t) {
                       t.ModeX();
                       t.SetAttr(kAttrHorizontalPanning, pan);
                     }});
  }
  for (const Case& c : cases) {
    Check(c);
  }
}

TEST_F(VgaScanout, TextMatchesThePixelModel) {
  auto cursor_at = [](S& t, uint16_t cell, uint8_t first, uint8_t last) {
    t.card().SetCursorLocation(cell);
    t.card().SetCursorShape(first, last);
  };
  // The refresh number picks the phases: 0 shows both cursor and blinking characters, 8 drops the
  // cursor, and 16 hides the characters while the cursor is on again.
  std::vector<Case> cases = {
      {"3: blink, refresh 0 (blinking characters shown, cursor on)", 0x03, [&](S& t) { cursor_at(t, 85, 13, 15); }, 0},
      {"3: blink, refresh 16 (blinking characters hidden)", 0x03, [&](S& t) { cursor_at(t, 85, 13, 15); }, 16},
      {"3: refresh 8 (cursor off)", 0x03, [&](S& t) { cursor_at(t, 85, 13, 15); }, 8},
      {"3: bright backgrounds", 0x03, [](S& t) { t.AttrBits(kAttrModeControl, 0, 0x08); }, 16},
      {"3: no line graphics", 0x03, [](S& t) { t.AttrBits(kAttrModeControl, 0, 0x04); }},
      {"3: 8-dot cells", 0x03, [](S& t) { t.SetSeqBits(kSeqClockingMode, kSeq8Dots); }},
      {"3: 512 characters, maps 0 and 1", 0x03, [](S& t) { t.SetSeq(kSeqCharMapSelect, 0x04); }},
      {"3: 512 characters, maps 4 and 7, 8-dot cells", 0x03,
       [](S& t) {
         t.SetSeq(kSeqCharMapSelect, 0x3C);
         t.SetSeqBits(kSeqClockingMode, kSeq8Dots);
       }},
      {"3: 77 columns, offset of 41 words, preset row scan 5 and byte pan 1", 0x03,
       [](S& t) {
         t.SetCrtc(kCrtcHorizontalDisplayEnd, 76);
         t.SetCrtc(kCrtcOffset, 41);
         t.SetCrtc(kCrtcPresetRowScan, 0x25);
       }},
      {"3: start 3FE0h, rows past the window", 0x03, [](S& t) { t.Start(0x3FE0); }},
      {"3: start 7FE0h, bit 15 rotated into the address", 0x03, [](S& t) { t.Start(0x7FE0); }},
      {"3: split at 200, panned 3, the split kept still", 0x03,
       [](S& t) {
         t.Compare(200);
         t.SetAttr(kAttrHorizontalPanning, 3);
         t.AttrBits(kAttrModeControl, kAttrPanCompat, 0);
       }},
      {"3: planes 0-2 enabled, colour select 04h, pixel mask 7Fh", 0x03,
       [](S& t) {
         t.SetAttr(kAttrPlaneEnable, 0x07);
         t.SetAttr(kAttrColorSelect, 0x04);
         t.card().Out(kDacMask, 0x7F);
       }},
      {"3: underline on scan line 3", 0x03, [](S& t) { t.SetCrtc(kCrtcUnderlineLocation, 3); }},
      {"7: underline, cursor", 0x07, [&](S& t) { cursor_at(t, 1999, 0, 31); }},
      {"1: 40 columns", 0x01, [](S&) {}},
      {"3 with a chain-4 view", 0x03, [](S& t) { t.SetSeq(kSeqMemoryMode, 0x0A); }},
  };
  for (uint8_t pan = 0; pan < 16; ++pan) {
    cases.push_back({"3 panned " + std::to_string(pan), 0x03, [pan](S& t) { t.SetAttr(kAttrHorizontalPanning, pan); }});
    cases.push_back({"3, 8-dot cells, panned " + std::to_string(pan), 0x03, [pan](S& t) {
                       t.SetSeqBits(kSeqClockingMode, kSeq8Dots);
                       t.SetAttr(kAttrHorizontalPanning, pan);
                     }});
  }
  for (const Case& c : cases) {
    Check(c);
  }
}

// The beam drawn a line at a time with the program running in between, as
// raster effects have it: memory, glyphs, the palette registers, panning,
// plane enable, the character maps and the cursor changed before a line show
// from that line on, and only there; a line drawn with nothing changed since
// the one before shows the same state.
TEST_F(VgaScanout, ChangesBetweenLinesShowFromTheirLine) {
  struct Mode {
    uint8_t mode;
    std::function<void(S&)> set;
  };
  const Mode modes[] = {
      {0x03, [](S&) {}},
      {0x03, [](S& t) { t.SetSeqBits(kSeqClockingMode, kSeq8Dots); }},
      {0x12, [](S&) {}},
      {0x13,
       [](S& t) {
         t.ModeX();
         // Bit 6 is the line compare's bit 9; keeping it set holds the compare at 512 or more,
         // beyond the displayed lines.
         t.SetCrtc(kCrtcMaxScanLine, 0x40);  // rows of one scan line: every line a frame line
       }},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    ASSERT_TRUE(vga_.SetMode(m.mode, false));
    FillRandom(0x2545F491);
    m.set(*this);
    vga_.BeginVerticalRetrace();
    // Walked once only: none of the changes made in the loop touches a register that Walk reads.
    const std::vector<Line> walk = Walk(Card(vga_));
    Vga::Beam beam;
    Frame f;
    vga_.BeginScan(beam, 0);
    uint32_t x = 0xDEADBEEF;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x;
    };
    std::vector<std::vector<uint8_t>> expected;
    for (size_t sl = 0; sl < walk.size(); ++sl) {
      const uint32_t r = next();
      const bool text = m.mode == 0x03;
      bool changed = true;
      switch (sl % 8) {
        // In text a character clock covers two address steps and planes 0 and 1 hold what is
        // shown, hence the doubled address and the smaller plane choice.
        case 0:  // memory under the line being drawn
          for (int k = 0; k < 8; ++k) {
            const uint32_t at = text ? 2 * (walk[sl].ma + next() % 80) : walk[sl].ma + next() % 80;
            vga_.PlaneWrite(static_cast<int>(next() % (text ? 2 : 4)), at, static_cast<uint8_t>(next()));
          }
          break;
        case 1:  // a glyph line in either map
          // The low 14 bits of r pick a byte within a map, and bit 20 chooses map 0 or map 1.
          vga_.PlaneWrite(2, (r & 0x3FFF) | 0x4000 * ((r >> 20) & 1), static_cast<uint8_t>(r >> 8));
          break;
        case 2:
          Attr(static_cast<uint8_t>(r & 0x0F), static_cast<uint8_t>(r >> 8));
          break;
        case 3:
          Attr(kAttrHorizontalPanning, static_cast<uint8_t>(r & 0x0F));
          break;
        case 4:
          Attr(kAttrPlaneEnable, static_cast<uint8_t>(r & 0x0F));
          break;
        case 5:
          // Select 1 moves only map B to map 1, so characters with attribute bit 3 set keep
          // reading map 0.
          SetSeq(kSeqCharMapSelect, static_cast<uint8_t>(r & 0x01));
          vga_.SetCursorLocation(static_cast<uint16_t>(walk[sl].ma + (r >> 8) % 80));
          break;
        default:
          // Two lines in eight change nothing, and ScanTo is told so through its last argument.
          changed = false;
      }
      // Taken after this line's change and before the next one, so the expected pixels hold
      // exactly what the beam should see here.
      const Card card(vga_);
      std::vector<uint8_t> line;
      for (int px = 0; px < (card.crtc[0x01] + 1) * card.Dots(); ++px) {
        line.push_back(Pixel(card, walk[sl], px, 0));
      }
      expected.push_back(line);
      vga_.ScanTo(beam, f, static_cast<int>(sl) + 1, !changed);
    }
    ASSERT_EQ(f.height, walk.size());
    // Compared once the frame is complete, so a later change that reached back into lines already
    // drawn shows too.
    for (int y = 0; y < f.height; ++y) {
      for (int px = 0; px < f.width; ++px) {
        ASSERT_EQ(f.At(px, y), expected[static_cast<size_t>(y)][static_cast<size_t>(px)]) << "at " << px << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace pc
