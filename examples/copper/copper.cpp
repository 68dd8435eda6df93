// copper: the effect's routines, its timer handler and its loop. See
// copper.h for what it shows.

#include "examples/copper/copper.h"

#include <algorithm>
#include <cstdlib>

#include "lib/gfx13.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace copper {

namespace {

constexpr uint8_t kEscape = 1;

// What the timer's handler keeps between its calls.
uint16_t Ticks = 0;
uint32_t BiosShare = 0;  // timer counts since the BIOS's handler last ran
pc::FarPtr OldTimer{};

void SetDac(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(pc::kDacWriteIndex, index);
  pc::Out(pc::kDacData, red);
  pc::Out(pc::kDacData, green);
  pc::Out(pc::kDacData, blue);
}

// Entries 1..16: the ramp, rotated by the ticks so far.
void SetCycle() {
  pc::Out(pc::kDacWriteIndex, 1);
  for (int i = 0; i < 16; ++i) {
    const auto& c = kRamp[static_cast<size_t>((i + Ticks) % 16)];
    pc::Out(pc::kDacData, c[0]);
    pc::Out(pc::kDacData, c[1]);
    pc::Out(pc::kDacData, c[2]);
  }
}

// INT 08h, 50 times a second: a step of the colour cycle. The BIOS's handler
// counts the time of day at 65,536 timer counts a tick, so it gets a call
// whenever that many counts have gone by; it ends the interrupt itself, and
// the other calls end it here.
void TimerTick() {
  ++Ticks;
  SetCycle();
  BiosShare += kTimerCount;
  if (BiosShare >= 0x10000) {
    BiosShare -= 0x10000;
    pc::CallFar(OldTimer);
  } else {
    pc::Out(pc::kPicCommand, pc::kPicEoi);
  }
}

void SetTimerCount(uint16_t count) {
  pc::Out(pc::kPitControl, pc::kPitLowHigh | pc::kPitMode3);
  pc::Out(pc::kPitChannel0, static_cast<uint8_t>(count));
  pc::Out(pc::kPitChannel0, static_cast<uint8_t>(count >> 8));
}

// The beam through one scan line: its display period, then its horizontal
// blanking, when the next line's colours can be set.
void WaitScanLine() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusDisplayDisabled) != 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusDisplayDisabled) == 0) {
  }
}

void WaitRetraceEnd() {
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) == 0) {
  }
  while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
  }
}

// The colours and the pan the next row shows, set while the beam is in the
// blanking before it.
void SetRow(int row, uint32_t pass) {
  const auto c = BarColorAt(row, pass);
  SetDac(0, c[0], c[1], c[2]);
  pc::In(pc::kInputStatus1);  // the attribute flip-flop to its index state
  pc::Out(pc::kAttrIndexData, pc::kAttrHorizontalPanning | pc::kAttrPaletteAddressSource);
  pc::Out(pc::kAttrIndexData, static_cast<uint8_t>(2 * Wobble(row, pass)));
}

}  // namespace

int PingPong(int n, int limit) {
  const int t = n % (2 * limit);
  return t <= limit ? t : 2 * limit - t;
}

int BarCentre(int bar, uint32_t pass) { return 12 + PingPong(static_cast<int>(3 * (pass % 350)) + 50 * bar, 175); }

std::array<uint8_t, 3> BarColorAt(int row, uint32_t pass) {
  std::array<uint8_t, 3> c{};
  for (int k = 0; k < kBars; ++k) {
    const int d = std::abs(row - BarCentre(k, pass));
    if (d > kBarReach) {
      continue;
    }
    const int level = 63 - 5 * d;
    for (size_t i = 0; i < 3; ++i) {
      c[i] = std::max(c[i], static_cast<uint8_t>(kBarColor[static_cast<size_t>(k)][i] * level / 63));
    }
  }
  return c;
}

int Wobble(int row, uint32_t pass) { return kWobble[static_cast<size_t>(row + 2 * (pass % 8)) % 16]; }

void DrawLogo() {
  for (size_t i = 0; i < kLogo.size(); ++i) {
    for (int v = 0; v < 8; ++v) {
      const uint8_t bits = pc::Peek(gfx13::RomFont.seg,
                                    static_cast<uint16_t>(gfx13::RomFont.off + static_cast<uint8_t>(kLogo[i]) * 8 + v));
      for (int b = 0; b < 8; ++b) {
        if (((bits << b) & 0x80) == 0) {
          continue;
        }
        const int u = static_cast<int>(i) * 8 + b;
        const auto color = static_cast<uint8_t>(1 + (u + v) % 16);
        for (int y = 0; y < kScale; ++y) {
          const int row = kLogoY + v * kScale + y;
          pc::Fill({static_cast<uint16_t>(row * kWidth + kLogoX + u * kScale), gfx13::VideoSeg}, color, kScale);
        }
      }
    }
  }
}

void StartTimer() {
  pc::Regs r;
  r.ax = static_cast<uint16_t>(pc::dos::kGetVector << 8 | pc::kTimerInterrupt);
  pc::Int(pc::kDos, r);
  OldTimer = {r.bx, r.es};
  const pc::FarPtr handler = pc::HandlerAddress(TimerTick);
  r.ax = static_cast<uint16_t>(pc::dos::kSetVector << 8 | pc::kTimerInterrupt);
  r.ds = handler.seg;
  r.dx = handler.off;
  pc::Int(pc::kDos, r);
  SetTimerCount(kTimerCount);
}

void RestoreTimer() {
  SetTimerCount(0);  // 65,536: the BIOS's 18.2 Hz
  pc::Regs r;
  r.ax = static_cast<uint16_t>(pc::dos::kSetVector << 8 | pc::kTimerInterrupt);
  r.ds = OldTimer.seg;
  r.dx = OldTimer.off;
  pc::Int(pc::kDos, r);
}

// Each pass waits for the retrace to end, then sets every row's colour and
// pan in the blanking before it, two scan lines a row.
void Main() {
  gfx13::SetVideoMode(0x13);
  Ticks = 0;
  BiosShare = 0;
  SetCycle();
  DrawLogo();
  StartTimer();
  for (uint32_t pass = 0;; ++pass) {
    WaitRetraceEnd();
    for (int row = 0; row < kRows; ++row) {
      SetRow(row, pass);
      WaitScanLine();
      WaitScanLine();
    }
    if (pc::In(pc::kKeyboardData) == kEscape) {
      break;
    }
  }
  RestoreTimer();
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace copper
