#include "lib/gfx13.h"
#include "lib/testing.h"

#include "platform/bios_data.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace gfx13 {

pc::FarPtr ScreenPtr{};
uint16_t ScreenSeg = 0;
std::array<uint16_t, ScreenHeight> RowOffset{};
pc::FarPtr RomFont{};
uint8_t RomFontKind = 0;
uint16_t SavedMode = 0;

namespace {

namespace video = pc::video;

constexpr uint8_t kLastRowOf43 = 42;  // the EGA's 8x8 text screen
constexpr uint8_t kFirstFlaggedLastRow = 43;

void VideoBios(pc::Regs& r) { pc::Int(pc::kVideoBios, r); }

}  // namespace

void InitGfx13() {
  for (int y = 0; y < ScreenHeight; ++y) {
    RowOffset[y] = static_cast<uint16_t>(y * ScreenWidth);
  }
  ScreenPtr = VideoPtr;
  ScreenSeg = ScreenPtr.seg;
  LoadRomFont(video::kFontInfoRom8x8);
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
    r.ax = video::Ax(video::kSetMode, static_cast<uint8_t>(mode));
    VideoBios(r);
    return;
  }
  // Any non-zero high byte: mode 3 with the 8x8 font, whatever the low byte.
  r = {};
  r.ax = video::Ax(video::kSetMode, 0x03);
  VideoBios(r);
  // 1112h re-lays the screen out for 8-line characters: 50 rows on a VGA, 43 on an EGA.
  r = {};
  r.ax = video::Ax(video::kCharGenerator, video::kLoadFont8x8Mode);
  r.SetBL(0);
  VideoBios(r);
  r = {};
  r.ax = video::Ax(video::kCharGenerator, video::kFontInfo);
  r.SetBH(0);
  VideoBios(r);
  if (r.DL() != kLastRowOf43) {
    return;
  }
  // The EGA's 43-row screen: an underline-style cursor, and the alternate
  // print-screen routine that knows about more than 25 rows.
  r = {};
  r.SetAH(video::kSetCursorShape);
  r.cx = 0x0600;
  VideoBios(r);
  r = {};
  r.SetAH(video::kAlternateSelect);
  r.SetBL(video::kAlternatePrintScreen);
  VideoBios(r);
}

uint16_t GetVideoMode() {
  pc::Regs r;
  r.SetAH(video::kGetMode);
  VideoBios(r);
  const uint8_t last_row = pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne);
  const uint8_t high = last_row >= kFirstFlaggedLastRow ? last_row : 0;
  return static_cast<uint16_t>((high << 8) | r.AL());
}

void WaitRetrace() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
  }
}

void PutPixel(int16_t x, int16_t y, uint8_t color) {
  // No clipping: callers keep y in 0..199 (the dot programs test bounds first).
  const uint16_t off = static_cast<uint16_t>(RowOffset[static_cast<uint16_t>(y)] + x);
  pc::Poke(ScreenPtr.seg, off, color);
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
  r.ax = video::Ax(video::kCharGenerator, video::kFontInfo);
  r.SetBH(kind);
  VideoBios(r);
  RomFont = {.off = r.bp, .seg = r.es};
}

}  // namespace gfx13
