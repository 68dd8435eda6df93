#include "lib/keyclock.h"

#include "lib/screeninfo.h"
#include "lib/testing.h"
#include "platform/pc.h"
#include "platform/services.h"

namespace keyclock {

Procedure IdleAction = nullptr;
bool ShowClock = false;
uint16_t IdleTimeout = 0;
uint8_t ClockColor = 0;
uint8_t ClockX = 0;
uint8_t ClockY = 0;

namespace {

using pc::kDos;
using pc::dos::kGetTime;
using pc::dos::kInputStatus;
using pc::dos::kReadNoEcho;

// The time of day as read, and as seconds counted from the midnight before the
// current wait began: every time the reading falls below the previous one, a
// midnight has passed and a day is added, so a deadline past 86,399 is reached.
struct Clock {
  uint32_t day_base = 0;
  uint32_t last = 0;
};
Clock g_clock;

struct ClockReading {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  uint32_t seconds = 0;  // since the midnight before the wait began
};

ClockReading ReadTime() {
  pc::Regs r;
  r.SetAH(kGetTime);
  pc::Int(kDos, r);
  ClockReading t;
  t.hour = r.CH();
  t.minute = r.CL();
  t.second = r.DH();
  t.hundredths = r.DL();
  const uint32_t raw = t.hour * 3600u + t.minute * 60u + t.second;
  if (raw < g_clock.last) {
    g_clock.day_base += kSecondsPerDay;
  }
  g_clock.last = raw;
  t.seconds = g_clock.day_base + raw;
  return t;
}

}  // namespace

bool KeyWaiting() {
  pc::Regs r;
  r.SetAH(kInputStatus);
  pc::Int(kDos, r);
  return r.AL() != 0;
}

uint8_t ReadKeyRaw() {
  pc::Regs r;
  r.SetAH(kReadNoEcho);
  pc::Int(kDos, r);
  return r.AL();
}

void FlushKeys() {
  while (KeyWaiting()) {
    ReadKeyRaw();
  }
}

std::string ZeroPad(uint16_t value, uint8_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) {
    text.insert(0, width - text.size(), '0');
  }
  return text;
}

void ClockTick(uint32_t idle_deadline, bool& done) {
  const ClockReading now = ReadTime();
  if (idle_deadline != 0 && now.seconds > idle_deadline) {
    // Without an action there is nothing to bracket; the deadline still ends the wait.
    if (IdleAction != nullptr) {
      screeninfo::SaveScreen();
      IdleAction();
      screeninfo::RestoreScreen();
    }
    done = true;
  }
  const char separator = now.hundredths < 50 ? ':' : '.';
  const std::string text = ZeroPad(now.hour, 2) + ":" + ZeroPad(now.minute, 2) + separator + ZeroPad(now.second, 2);
  screeninfo::WriteAt(text, ClockX, ClockY, ClockColor);
}

void WaitSeconds(uint16_t seconds) {
  // An idle action may wait in turn; the outer wait's day count comes back after.
  const Clock outer = g_clock;
  g_clock = Clock{};
  const uint32_t start = ReadTime().seconds;
  const uint32_t idle_deadline = IdleTimeout != 0 ? start + IdleTimeout : 0;
  const uint32_t end_deadline = seconds != 0 ? start + seconds : 0;
  bool done = false;
  do {
    if (ShowClock) {
      ClockTick(idle_deadline, done);
    }
    if (end_deadline != 0 && ReadTime().seconds > end_deadline) {
      done = true;
    }
  } while (!KeyWaiting() && !done);
  FlushKeys();
  g_clock = outer;
}

void InitKeyClock() {
  IdleAction = nullptr;
  ShowClock = false;
  IdleTimeout = 0;
  ClockColor = 7;
  ClockX = 1;
  ClockY = 1;
}

void ResetKeyClock() {
  IdleAction = nullptr;
  ShowClock = false;
  IdleTimeout = 0;
  ClockColor = 0;
  ClockX = 0;
  ClockY = 0;
  g_clock = Clock{};
}

}  // namespace keyclock
