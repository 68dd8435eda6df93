// linefan: the line fan and its palette cycling, with the program's own
// mode set, retrace wait, DAC write and pixel plot.

#include "programs/linefan/linefan.h"

#include <algorithm>
#include <cstdlib>

#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace linefan {

std::array<PaletteEntry, 256> WorkPalette;

namespace {

constexpr uint16_t kScreenSeg = 0xA000;
constexpr int kLastX = 319;
constexpr int kLastY = 199;
constexpr uint8_t kEscapePress = 1;

constexpr int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

void SetBiosMode(uint8_t mode) {
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kSetMode, mode);
  pc::Int(pc::kVideoBios, r);
}

bool InRetrace() { return (pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0; }

}  // namespace

void SetMode13h() { SetBiosMode(0x13); }

void SetTextMode() { SetBiosMode(0x03); }

void WaitRetraceStart() {
  while (InRetrace()) {
  }
  while (!InRetrace()) {
  }
}

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(pc::kDacWriteIndex, index);
  pc::Out(pc::kDacData, red);
  pc::Out(pc::kDacData, green);
  pc::Out(pc::kDacData, blue);
}

void PutPixel13h(int16_t x, int16_t y, uint8_t color) {
  pc::Poke(kScreenSeg, static_cast<uint16_t>(y * 320 + x), color);
}

int16_t SignOf(int16_t v) {
  if (v < 0) {
    return -1;
  }
  return v > 0 ? 1 : 0;
}

void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t color) {
  const int16_t dx = Wrap16(x2 - x1), dy = Wrap16(y2 - y1);
  // d1 is the diagonal step, d2 the straight one along the major axis.
  const int16_t d1x = SignOf(dx), d1y = SignOf(dy);
  int16_t d2x = d1x, d2y = 0;
  // Lengths in 32 bits: |-32768| does not fit the 16-bit difference.
  int32_t major = std::abs(int32_t{dx}), minor = std::abs(int32_t{dy});
  if (major <= minor) {
    d2x = 0;
    d2y = d1y;
    std::swap(major, minor);
  }
  int32_t s = major / 2;
  int16_t x = x1, y = y1;
  for (int32_t n = 0; n <= major; ++n) {
    PutPixel13h(x, y, color);
    s += minor;
    if (s >= major) {
      s -= major;
      x = Wrap16(x + d1x);
      y = Wrap16(y + d1y);
    } else {
      x = Wrap16(x + d2x);
      y = Wrap16(y + d2y);
    }
  }
}

void DrawFan() {
  WorkPalette.fill(PaletteEntry{});
  // A red sawtooth: 0..63 three times over, then 0..8 in entries 192..200.
  for (int i = 0; i < CycleEntries; ++i) {
    WorkPalette[static_cast<size_t>(i)].red = static_cast<uint8_t>(i % 64);
  }
  for (int i = 1; i <= kLastX + 1; ++i) {
    const auto color = static_cast<uint8_t>(i % 199 + 1);
    // Bottom-right corner to the top edge, x = 319 down to 0.
    DrawLine(kLastX, kLastY, Wrap16(kLastX + 1 - i), 0, color);
    // Top-left corner to the bottom edge, x = 1 up to 320: the last line's
    // end point (320, 199) lies past the screen and lands in the unseen
    // bytes after it.
    DrawLine(0, 0, Wrap16(i), kLastY, color);
    RotatePalette();
  }
}

void RotatePalette() {
  // One overlapping move of 200 entries up by one, copied from the top down
  // so that no entry is overwritten before it has moved.
  const PaletteEntry top = WorkPalette[CycleEntries - 1];
  std::copy_backward(WorkPalette.begin(), WorkPalette.begin() + (CycleEntries - 1), WorkPalette.begin() + CycleEntries);
  WorkPalette[0] = top;
  // Recolour while the beam is off the screen.
  WaitRetraceStart();
  for (size_t i = 1; i < WorkPalette.size(); ++i) {
    const PaletteEntry& e = WorkPalette[i];
    SetPaletteEntry(static_cast<uint8_t>(i), e.red, e.green, e.blue);
  }
}

void BlackPalette() {
  WaitRetraceStart();
  for (int i = 0; i < 256; ++i) {
    SetPaletteEntry(static_cast<uint8_t>(i), 0, 0, 0);
  }
}

void Main() {
  pc::ClearScreen();
  SetMode13h();
  DrawFan();
  // At least one turn follows the fan: the test comes after the rotation.
  do {
    RotatePalette();
  } while (pc::In(pc::kKeyboardData) != kEscapePress);
  // The Escape press that ended the loop is in the BIOS buffer behind any
  // keys typed earlier; this takes the oldest.
  pc::ReadKey();
  BlackPalette();
  // Always mode 3, whatever the screen was before the program started.
  SetTextMode();
}

}  // namespace linefan
