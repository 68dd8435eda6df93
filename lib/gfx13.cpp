#include "lib/gfx13.h"
#include "lib/testing.h"

#include "platform/pc.h"
#include "platform/ports.h"

namespace gfx13 {

pc::FarPtr ScreenPtr{};
uint16_t ScreenSeg = 0;
std::array<uint16_t, ScreenHeight> RowOffset{};
pc::FarPtr RomFont{};
uint8_t RomFontKind = 0;
uint16_t SavedMode = 0;

namespace {

constexpr uint8_t kVideoBios = 0x10;
constexpr uint16_t kBiosDataSeg = 0x0040;
constexpr uint16_t kBdaLastRow = 0x0084;  // text rows minus one
constexpr uint8_t kRomFont8x8 = 3;        // 1130h selector: ROM 8x8 font, characters 0..127
constexpr uint8_t kLastRowOf43 = 42;      // the EGA's 8x8 text screen
constexpr uint8_t kFirstFlaggedLastRow = 43;

void VideoBios(pc::Regs& r) { pc::Int(kVideoBios, r); }

}  // namespace

void InitGfx13() {
  for (int y = 0; y < ScreenHeight; ++y) {
    RowOffset[y] = static_cast<uint16_t>(y * ScreenWidth);
  }
  ScreenPtr = VideoPtr;
  ScreenSeg = ScreenPtr.seg;
  LoadRomFont(kRomFont8x8);
  // Before the program touches the mode, so that its exit can restore it.
  SavedMode = GetVideoMode();
}

void ResetGfx13() {
  ScreenPtr = {};
  ScreenSeg = 0;
  RowOffset.fill(0);
  RomFont = {};
  RomFontKind = 0;
  SavedMode = 0;
}

void SetVideoMode(uint16_t mode) {
  pc::Regs r;
  if ((mode & kFont8x8Mask) == 0) {
    r.ax = static_cast<uint16_t>(mode & 0x00FF);  // AH = 00h set mode
    VideoBios(r);
    return;
  }
  // Any non-zero high byte: mode 3 with the 8x8 font, whatever the low byte.
  r = {};
  r.ax = 0x0003;
  VideoBios(r);
  // 1112h re-lays the screen out for 8-line characters: 50 rows on a VGA, 43 on an EGA.
  r = {};
  r.ax = 0x1112;
  r.SetBL(0);
  VideoBios(r);
  r = {};
  r.ax = 0x1130;
  r.SetBH(0);
  VideoBios(r);
  if (r.DL() != kLastRowOf43) {
    return;
  }
  // The EGA's 43-row screen: an underline-style cursor, and the alternate
  // print-screen routine that knows about more than 25 rows.
  r = {};
  r.SetAH(0x01);
  r.cx = 0x0600;
  VideoBios(r);
  r = {};
  r.SetAH(0x12);
  r.SetBL(0x20);
  VideoBios(r);
}

uint16_t GetVideoMode() {
  pc::Regs r;
  r.SetAH(0x0F);
  VideoBios(r);
  const uint8_t last_row = pc::Peek(kBiosDataSeg, kBdaLastRow);
  const uint8_t high = last_row >= kFirstFlaggedLastRow ? last_row : 0;
  return static_cast<uint16_t>((high << 8) | r.AL());
}

void WaitRetrace() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
  }
}

void PutPixel(int16_t x, int16_t y, uint8_t colour) {
  // No clipping: callers keep y in 0..199 (the dot programs test bounds first).
  const uint16_t off = static_cast<uint16_t>(RowOffset[static_cast<uint16_t>(y)] + x);
  pc::Poke(ScreenPtr.seg, off, colour);
}

void ClearBuffer(pc::FarPtr buffer, uint16_t count) {
  // Words and then the odd byte: the same count bytes as one byte fill.
  pc::Fill(buffer, 0, count);
}

void CopyBuffer(pc::FarPtr source, pc::FarPtr destination, uint16_t count) {
  // Whole words only: an odd count leaves the destination's last byte alone.
  pc::Move(source, destination, static_cast<uint32_t>(count & ~1u));
}

void LoadRomFont(uint8_t kind) {
  RomFontKind = kind;
  pc::Regs r;
  r.ax = 0x1130;
  r.SetBH(kind);
  VideoBios(r);
  RomFont = {.off = r.bp, .seg = r.es};
}

}  // namespace gfx13
