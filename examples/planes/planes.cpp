// planes: the rings, the banner and the loop that takes turns between them.
// See planes.h for what it shows.

#include "examples/planes/planes.h"

#include "lib/gfx13.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace planes {

namespace {

constexpr uint8_t kEscape = 1;
constexpr uint16_t kWindow = 0xA000;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kLineBytes = kWidth / 8;
constexpr int kColumns = 80;
constexpr uint16_t kTextSeg = 0xB800;
constexpr uint16_t kMap1 = 0x4000;  // character map 1 in plane 2
constexpr int kGlyphBytes = 32;     // a character's slot in a map
constexpr int kCellLines = 16;

void SeqWrite(uint8_t reg, uint8_t value) { pc::OutW(pc::kSeqIndex, static_cast<uint16_t>((value << 8) | reg)); }
void GcWrite(uint8_t reg, uint8_t value) { pc::OutW(pc::kGcIndex, static_cast<uint16_t>((value << 8) | reg)); }

pc::Regs Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  pc::Int(pc::kVideoBios, r);
  return r;
}

void WaitRetraceStart() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
  }
}

bool EscapeDown() { return pc::In(pc::kKeyboardData) == kEscape; }

// A back and forth walk over 0..limit.
int PingPong(uint32_t n, int limit) {
  const auto t = static_cast<int>(n % static_cast<uint32_t>(2 * limit));
  return t <= limit ? t : 2 * limit - t;
}

// Write mode 2: the byte written is a colour, each plane taking its bit of
// it for every pixel the bit mask lets through; the other pixels come from
// the latches, so they are loaded first by reading the byte. The bit mask is
// written only when it changes (`mask_now` holds it).
void PutMasked(uint16_t offset, uint8_t mask, uint8_t color, uint8_t& mask_now) {
  if (mask != mask_now) {
    GcWrite(pc::kGcBitMask, mask);
    mask_now = mask;
  }
  (void)pc::Peek(kWindow, offset);
  pc::Poke(kWindow, offset, color);
}

// The 8x16 ROM font the banner is drawn from (INT 10h 1130h, BH 6).
pc::FarPtr g_font;

}  // namespace

// The integer square root, a bit at a time from the top.
int Isqrt(int n) {
  int root = 0;
  for (int bit = 1 << 14; bit != 0; bit >>= 1) {
    const int trial = root | bit;
    if (trial * trial <= n) {
      root = trial;
    }
  }
  return root;
}

uint8_t RingColor(int x, int y) {
  const int dx = x - kCentreX, dy = y - kCentreY;
  return static_cast<uint8_t>(Isqrt(dx * dx + dy * dy) / kRingWidth % 15 + 1);
}

int DiscX(uint32_t t) { return 80 + PingPong(3 * t, 480); }
int DiscY(uint32_t t) { return 80 + PingPong(2 * t, 320); }
uint8_t BorderColor(uint32_t t) { return static_cast<uint8_t>(1 + t / kBorderFrames % 15); }

// A byte's eight pixels a colour at a time: the bit mask holds the pixels of
// that colour.
void DrawRings() {
  SeqWrite(pc::kSeqMapMask, 0x0F);
  GcWrite(pc::kGcMode, 0x02);
  GcWrite(pc::kGcDataRotate, 0x00);
  GcWrite(pc::kGcBitMask, 0xFF);
  uint8_t mask_now = 0xFF;
  for (int y = 0; y < kHeight; ++y) {
    for (int b = 0; b < kLineBytes; ++b) {
      uint8_t colors[8];
      for (int i = 0; i < 8; ++i) {
        colors[i] = RingColor(b * 8 + i, y);
      }
      uint8_t done = 0;
      for (int i = 0; i < 8; ++i) {
        if ((done & (0x80 >> i)) != 0) {
          continue;
        }
        uint8_t mask = 0;
        for (int j = i; j < 8; ++j) {
          if (colors[j] == colors[i]) {
            mask |= static_cast<uint8_t>(0x80 >> j);
          }
        }
        PutMasked(static_cast<uint16_t>(y * kLineBytes + b), mask, colors[i], mask_now);
        done |= mask;
      }
    }
  }
  GcWrite(pc::kGcBitMask, 0xFF);
  GcWrite(pc::kGcMode, 0x00);
}

// The disc in XOR (data rotate 18h): drawn twice in the same place, it is gone.
void XorDisc(int x, int y) {
  GcWrite(pc::kGcMode, 0x02);
  GcWrite(pc::kGcDataRotate, 0x18);
  GcWrite(pc::kGcBitMask, 0xFF);
  uint8_t mask_now = 0xFF;
  for (int dy = -kDiscRadius; dy <= kDiscRadius; ++dy) {
    const int v = y + dy;
    if (v < 0 || v >= kHeight) {
      continue;
    }
    const int half = Isqrt(kDiscRadius * kDiscRadius - dy * dy);
    const int from = x - half < 0 ? 0 : x - half, to = x + half >= kWidth ? kWidth - 1 : x + half;
    for (int b = from / 8; b <= to / 8; ++b) {
      uint8_t mask = 0;
      for (int i = 0; i < 8; ++i) {
        const int u = b * 8 + i;
        if (u >= from && u <= to) {
          mask |= static_cast<uint8_t>(0x80 >> i);
        }
      }
      PutMasked(static_cast<uint16_t>(v * kLineBytes + b), mask, kDiscXor, mask_now);
    }
  }
  GcWrite(pc::kGcBitMask, 0xFF);
  GcWrite(pc::kGcDataRotate, 0x00);
  GcWrite(pc::kGcMode, 0x00);
}

// The border in a colour's default palette value: 1007h reads the palette
// register, 1001h sets the overscan register to it.
void SetBorder(uint8_t color) {
  const pc::Regs r = Video(pc::video::Ax(pc::video::kPalette, pc::video::kGetPaletteRegister), color);
  Video(pc::video::Ax(pc::video::kPalette, pc::video::kSetBorder), static_cast<uint16_t>(r.BH() << 8));
}

bool Rings() {
  Video(pc::video::Ax(pc::video::kSetMode, 0x12));
  DrawRings();
  int x = 0, y = 0;
  for (uint32_t t = 0; t < kRingFrames; ++t) {
    if (t > 0) {
      XorDisc(x, y);
    }
    x = DiscX(t);
    y = DiscY(t);
    XorDisc(x, y);
    if (t % kBorderFrames == 0) {
      SetBorder(BorderColor(t));
    }
    WaitRetraceStart();
    if (EscapeDown()) {
      return false;
    }
  }
  return true;
}

// Text mode 3 with 8-dot characters on the 25.175 MHz clock (640x400, still
// 70 Hz), so the banner's glyphs meet with no ninth column between them.
void SetUpBanner() {
  Video(pc::video::Ax(pc::video::kSetMode, 0x03));
  SeqWrite(pc::kSeqReset, 0x01);  // synchronous reset while the clock changes
  pc::Out(pc::kMiscOutputWrite, static_cast<uint8_t>(pc::In(pc::kMiscOutputRead) & ~0x0C));
  pc::Out(pc::kSeqIndex, pc::kSeqClockingMode);
  pc::Out(pc::kSeqData, static_cast<uint8_t>(pc::In(pc::kSeqData) | pc::kSeq8Dots));
  SeqWrite(pc::kSeqReset, 0x03);
  Video(pc::video::Ax(pc::video::kSetCursorShape, 0), 0, 0x2000);  // no cursor
  Video(pc::video::Ax(pc::video::kSetColor, 0), 0x0001);           // a blue border
  // Map 0 for attribute bit 3 clear, map 1 for it set.
  Video(pc::video::Ax(pc::video::kCharGenerator, pc::video::kSetBlockSpecifier), 0x0004);
  const pc::Regs font = Video(pc::video::Ax(pc::video::kCharGenerator, pc::video::kFontInfo), 0x0600);
  g_font = {font.bp, font.es};
  auto text = [](int row, std::string_view s, uint8_t attr) {
    const int col = (kColumns - static_cast<int>(s.size())) / 2;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto at = static_cast<uint16_t>((row * kColumns + col + static_cast<int>(i)) * 2);
      pc::Poke(kTextSeg, at, static_cast<uint8_t>(s[i]));
      pc::Poke(kTextSeg, static_cast<uint16_t>(at + 1), attr);
    }
  };
  text(4, "PLANES", 0x03);
  text(6, "the ROM font in map 0, the banner in map 1: 512 characters", 0x07);
  text(20, "Escape ends it", 0x07);
  for (int c = 0; c < kColumns; ++c) {
    const auto at = static_cast<uint16_t>((kBannerRow * kColumns + c) * 2);
    pc::Poke(kTextSeg, at, static_cast<uint8_t>(c));
    pc::Poke(kTextSeg, static_cast<uint16_t>(at + 1), kBannerAttr);
  }
}

// Character c of map 1 is the 8 pixels of the message from pixel shift + 8c:
// written with plane 2 alone open to the CPU at A000h (map mask 04h,
// sequential addressing; read map 2, no odd/even, A000h), then the text
// addressing put back in the opposite order.
void WriteBanner(uint32_t shift) {
  SeqWrite(pc::kSeqMapMask, 0x04);
  SeqWrite(pc::kSeqMemoryMode, 0x07);
  GcWrite(pc::kGcReadMapSelect, 0x02);
  GcWrite(pc::kGcMode, 0x00);
  GcWrite(pc::kGcMisc, 0x04);
  const auto length = static_cast<uint32_t>(kMessage.size() * 8);
  auto glyph_line = [](uint32_t index, int line) {
    const auto ch = static_cast<uint8_t>(kMessage[index % kMessage.size()]);
    return pc::Peek(g_font.seg, static_cast<uint16_t>(g_font.off + ch * kCellLines + line));
  };
  for (int c = 0; c < kColumns; ++c) {
    // The cell's 8 pixels straddle two of the message's characters.
    const uint32_t u = (shift + static_cast<uint32_t>(c * 8)) % length;
    const int k = static_cast<int>(u % 8);
    for (int line = 0; line < kCellLines; ++line) {
      const auto bits = static_cast<uint8_t>((glyph_line(u / 8, line) << k) | (glyph_line(u / 8 + 1, line) >> (8 - k)));
      pc::Poke(kWindow, static_cast<uint16_t>(kMap1 + c * kGlyphBytes + line), bits);
    }
  }
  GcWrite(pc::kGcMisc, 0x0E);
  GcWrite(pc::kGcMode, 0x10);
  GcWrite(pc::kGcReadMapSelect, 0x00);
  SeqWrite(pc::kSeqMemoryMode, 0x03);
  SeqWrite(pc::kSeqMapMask, 0x03);
}

bool Banner() {
  SetUpBanner();
  for (uint32_t s = 0; s < kBannerFrames; ++s) {
    WriteBanner(s);
    WaitRetraceStart();
    if (EscapeDown()) {
      return false;
    }
  }
  return true;
}

void Main() {
  while (Rings() && Banner()) {
  }
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace planes
