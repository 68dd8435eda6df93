// keyclock on an emulated PC: keys through DOS, waits in emulated time, the
// clock on the text screen and the idle action.

#include "lib/keyclock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/screeninfo.h"
#include "lib/testing.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"

namespace {

constexpr pc::Picos kMillisecond = 1'000'000'000;
constexpr double kTickSeconds = 65536.0 / 1193182.0;  // one 18.2 Hz timer tick
constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanB = 0x30;

uint32_t DaySeconds(const pc::Machine::TimeOfDay& t) { return t.hour * 3600u + t.minute * 60u + t.second; }

pc::MachineConfig At(uint32_t clock_seconds) {
  pc::MachineConfig c = pc::MachineConfig::VgaColor();
  c.clock_seconds = clock_seconds;
  return c;
}

// A machine with the units initialised in start-up order.
struct Rig {
  explicit Rig(const pc::MachineConfig& config = pc::MachineConfig::VgaColor()) : m(config), scope(m) {
    screeninfo::ResetScreenInfo();
    keyclock::ResetKeyClock();
    screeninfo::InitScreenInfo();
    keyclock::InitKeyClock();
  }
  ~Rig() {
    keyclock::ResetKeyClock();
    screeninfo::ResetScreenInfo();
  }
  uint32_t Now() { return DaySeconds(m.DosTime()); }
  // Moves on in 1 ms steps to the first moment of the next second of the time of day.
  void StepToSecondChange() {
    const uint32_t s = Now();
    while (Now() == s) {
      m.AdvanceTo(m.Now() + kMillisecond);
    }
  }
  void Tap(uint8_t scan) {
    m.PressKey(scan);
    m.ReleaseKey(scan);
  }
  pc::Machine m;
  pc::MachineScope scope;
};

std::string ClockText(const pc::Machine::TimeOfDay& t) {
  auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
  return two(t.hour) + ":" + two(t.minute) + (t.hundredths < 50 ? ":" : ".") + two(t.second);
}

std::string TextAt(uint32_t cell, size_t n, uint8_t& attribute) {
  std::string out;
  attribute = pc::Peek(screeninfo::TextSeg, static_cast<uint16_t>(cell * 2 + 1));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t w = pc::PeekW(screeninfo::TextSeg, static_cast<uint16_t>((cell + i) * 2));
    out += static_cast<char>(w & 0xFF);
    if ((w >> 8) != attribute) {
      attribute = 0xEE;  // mixed attributes never match an expectation
    }
  }
  return out;
}

int CountInt21(const std::vector<pc::IoEvent>& log, uint8_t function) {
  int n = 0;
  for (const pc::IoEvent& e : log) {
    if (e.kind == pc::IoEvent::Kind::Int && e.port == pc::kDos && (e.value >> 8) == function) {
      ++n;
    }
  }
  return n;
}

TEST(Keyclock, ZeroPadPadsButNeverCuts) {
  struct Case {
    uint16_t value;
    uint8_t width;
    const char* text;
  };
  for (const Case& c : {Case{0, 2, "00"}, Case{7, 2, "07"}, Case{59, 2, "59"}, Case{123, 2, "123"}, Case{5, 0, "5"},
                        Case{42, 6, "000042"}, Case{65535, 5, "65535"}}) {
    EXPECT_EQ(keyclock::ZeroPad(c.value, c.width), c.text) << c.value << " width " << int{c.width};
  }
}

TEST(Keyclock, InitialValuesAfterInit) {
  Rig rig;
  EXPECT_EQ(keyclock::IdleAction, nullptr);
  EXPECT_FALSE(keyclock::ShowClock);
  EXPECT_EQ(keyclock::IdleTimeout, 0);
  EXPECT_EQ(keyclock::ClockColor, 7);
  EXPECT_EQ(keyclock::ClockX, 1);
  EXPECT_EQ(keyclock::ClockY, 1);
}

TEST(Keyclock, ExtendedKeyReadsAsZeroThenScanCode) {
  Rig rig;
  EXPECT_FALSE(keyclock::KeyWaiting());
  rig.Tap(pc::scan::kF1);
  rig.Tap(kScanA);
  EXPECT_TRUE(keyclock::KeyWaiting());
  EXPECT_TRUE(keyclock::KeyWaiting()) << "KeyWaiting took the key";
  EXPECT_EQ(keyclock::ReadKeyRaw(), 0);
  EXPECT_EQ(keyclock::ReadKeyRaw(), pc::scan::kF1);
  EXPECT_EQ(keyclock::ReadKeyRaw(), 'a');
  EXPECT_FALSE(keyclock::KeyWaiting());
}

TEST(Keyclock, FlushKeysDropsEveryWaitingCharacter) {
  Rig rig;
  for (uint8_t s : {kScanA, pc::scan::kF1, kScanB, pc::scan::kEnter}) {
    rig.Tap(s);
  }
  keyclock::FlushKeys();
  EXPECT_FALSE(keyclock::KeyWaiting());
  EXPECT_EQ(rig.m.keyboard().Count(), 0);
}

TEST(Keyclock, OneSecondWaitJustAfterSecondChangeLastsAlmostTwo) {
  Rig rig;
  rig.StepToSecondChange();
  const uint32_t start = rig.Now();
  const double t0 = rig.m.Seconds();
  keyclock::WaitSeconds(1);
  const double elapsed = rig.m.Seconds() - t0;
  EXPECT_GT(elapsed, 2.0 - kTickSeconds);
  EXPECT_LT(elapsed, 2.0 + kTickSeconds);
  // Strict greater-than on whole seconds: it ends in the first moment of start + 2.
  EXPECT_EQ(rig.Now(), start + 2);
}

TEST(Keyclock, OneSecondWaitJustBeforeSecondChangeLastsJustOverOne) {
  // Find when the second changes on one machine, then call just before it on a twin.
  pc::Picos change = 0;
  {
    Rig probe;
    probe.m.AdvanceTo(500 * kMillisecond);
    probe.StepToSecondChange();
    change = probe.m.Now();
  }
  Rig rig;
  rig.m.AdvanceTo(change - 2 * kMillisecond);
  const uint32_t start = rig.Now();
  const double t0 = rig.m.Seconds();
  keyclock::WaitSeconds(1);
  const double elapsed = rig.m.Seconds() - t0;
  // The DOS time of day moves in 55 ms timer ticks, so one of its seconds
  // lasts 18 or 19 ticks: "just over one second" within a tick.
  EXPECT_GT(elapsed, 1.0 - kTickSeconds);
  EXPECT_LT(elapsed, 1.0 + kTickSeconds);
  EXPECT_EQ(rig.Now(), start + 2);
}

TEST(Keyclock, WaitingKeyEndsWaitAfterOnePassAndIsFlushed) {
  const std::vector<std::vector<uint8_t>> key_sets = {
      {kScanA}, {kScanA, kScanB, pc::scan::kSpace}, {pc::scan::kF1}, {pc::scan::kF1, kScanA}};
  for (const auto& keys : key_sets) {
    SCOPED_TRACE(testing::Message() << keys.size() << " keys, first scan " << int{keys[0]});
    Rig rig;
    for (uint8_t s : keys) {
      rig.Tap(s);
    }
    const double t0 = rig.m.Seconds();
    rig.m.StartIoLog();
    keyclock::WaitSeconds(1);
    const std::vector<pc::IoEvent> log = rig.m.StopIoLog();
    // One read for the start, one for the single pass's deadline test.
    EXPECT_EQ(CountInt21(log, 0x2C), 2);
    EXPECT_LT(rig.m.Seconds() - t0, 0.1);
    EXPECT_FALSE(keyclock::KeyWaiting());
    EXPECT_EQ(rig.m.keyboard().Count(), 0);
  }
}

TEST(Keyclock, ZeroSecondsWaitsForKeyOnly) {
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  constexpr uint64_t kPress = 1400;  // about 20 s of refreshes
  config.keys = {{pc::scan::kSpace, kPress, kPress + 5}};
  Rig rig(config);
  keyclock::WaitSeconds(0);
  EXPECT_GE(rig.m.Refresh(), kPress);
  EXPECT_LT(rig.m.Refresh(), kPress + 5);
  EXPECT_FALSE(keyclock::KeyWaiting());
}

TEST(Keyclock, ClockTickShowsTimeWithBothSeparators) {
  struct Case {
    uint32_t clock;
    pc::Picos offset;
    bool second_half;
  };
  const Case cases[] = {
      {7 * 3600 + 8 * 60 + 9, 0, false},
      {7 * 3600 + 8 * 60 + 9, 600 * kMillisecond, true},
      {23 * 3600 + 59 * 60 + 59, 0, false},
      {0, 0, false},
      {12 * 3600 + 34 * 60 + 56, 300 * kMillisecond, false},
      {12 * 3600 + 34 * 60 + 56, 800 * kMillisecond, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "clock " << c.clock << " +" << c.offset / kMillisecond << " ms");
    Rig rig(At(c.clock));
    rig.m.AdvanceTo(rig.m.Now() + c.offset);
    const pc::Machine::TimeOfDay t = rig.m.DosTime();
    ASSERT_EQ(t.hundredths >= 50, c.second_half);
    const std::string expected = ClockText(t);
    for (uint16_t i = 0; i < 4000; i += 2) {
      pc::PokeW(screeninfo::TextSeg, i, 0x0E2A);
    }
    bool done = false;
    keyclock::ClockTick(0, done);
    EXPECT_FALSE(done);
    uint8_t attribute = 0;
    EXPECT_EQ(TextAt(80 + 1, 8, attribute), expected);
    EXPECT_EQ(attribute, 7);
    EXPECT_EQ(expected[5], c.second_half ? '.' : ':');
    // The cells either side are left alone.
    EXPECT_EQ(pc::PeekW(screeninfo::TextSeg, 80 * 2), 0x0E2A);
    EXPECT_EQ(pc::PeekW(screeninfo::TextSeg, (80 + 9) * 2), 0x0E2A);
  }
}

TEST(Keyclock, ClockSeparatorFollowsHundredthsAtEveryTick) {
  // Tick by tick over 20 s the hundredths take many values on either side of 50.
  Rig rig(At(12 * 3600));
  int seen_49_or_50 = 0;
  const pc::Picos tick = static_cast<pc::Picos>(kTickSeconds * 1e12);
  for (int i = 0; i < 364; ++i) {
    const pc::Machine::TimeOfDay t = rig.m.DosTime();
    seen_49_or_50 += (t.hundredths == 49 || t.hundredths == 50) ? 1 : 0;
    bool done = false;
    keyclock::ClockTick(0, done);
    uint8_t attribute = 0;
    ASSERT_EQ(TextAt(81, 8, attribute), ClockText(t)) << "hundredths " << int{t.hundredths};
    rig.m.AdvanceTo(rig.m.Now() + tick);
  }
  EXPECT_GT(seen_49_or_50, 0) << "the boundary of the separator was never exercised";
}

// What the idle action saw, for the tests below.
struct IdleRecord {
  int calls = 0;
  pc::Machine::TimeOfDay time = {};
  size_t live_blocks = 0;
};
IdleRecord g_idle;

void ScribblingIdleAction() {
  pc::Machine& m = pc::Current();
  ++g_idle.calls;
  g_idle.time = m.DosTime();
  g_idle.live_blocks = m.heap().LiveBlocks();
  for (uint16_t i = 0; i < 4000; i += 2) {
    pc::PokeW(screeninfo::TextSeg, i, 0x4F00 | '#');
  }
  screeninfo::SetCursor(70, 20);
  for (uint8_t s : {kScanA, pc::scan::kF1}) {
    m.PressKey(s);
    m.ReleaseKey(s);
  }
}

TEST(Keyclock, IdleActionRunsAfterTimeoutWithScreenAndCursorBack) {
  g_idle = IdleRecord{};
  Rig rig(At(12 * 3600));
  for (uint16_t i = 0; i < 4000; i += 2) {
    pc::PokeW(screeninfo::TextSeg, i, static_cast<uint16_t>(0x1700 | ('A' + i % 26)));
  }
  screeninfo::SetCursor(5, 7);
  const std::vector<uint16_t> before = [] {
    std::vector<uint16_t> v;
    for (uint16_t i = 0; i < 4000; i += 2) {
      v.push_back(pc::PeekW(screeninfo::TextSeg, i));
    }
    return v;
  }();
  const uint32_t start = rig.Now();
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  keyclock::ShowClock = true;
  keyclock::IdleTimeout = 10;
  keyclock::IdleAction = ScribblingIdleAction;
  keyclock::WaitSeconds(0);

  EXPECT_EQ(g_idle.calls, 1);
  EXPECT_EQ(DaySeconds(g_idle.time), start + 11) << "not the first pass past start + 10";
  EXPECT_EQ(g_idle.live_blocks, blocks_before + 1) << "screen not saved around the action";
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
  EXPECT_EQ(screeninfo::CursorX(), 5);
  EXPECT_EQ(screeninfo::CursorY(), 7);
  EXPECT_FALSE(keyclock::KeyWaiting());
  EXPECT_EQ(rig.m.keyboard().Count(), 0);
  // The clock of the last pass is drawn over the restored screen.
  uint8_t attribute = 0;
  EXPECT_EQ(TextAt(81, 8, attribute), ClockText(g_idle.time));
  EXPECT_EQ(attribute, 7);
  for (uint16_t cell = 0; cell < 2000; ++cell) {
    if (cell >= 81 && cell < 89) {
      continue;
    }
    ASSERT_EQ(pc::PeekW(screeninfo::TextSeg, static_cast<uint16_t>(cell * 2)), before[cell]) << "cell " << cell;
  }
}

TEST(Keyclock, IdleActionNeverRunsWithoutShowClock) {
  g_idle = IdleRecord{};
  Rig rig;
  rig.StepToSecondChange();
  const uint32_t start = rig.Now();
  keyclock::IdleTimeout = 2;
  keyclock::IdleAction = ScribblingIdleAction;
  keyclock::WaitSeconds(6);
  EXPECT_EQ(g_idle.calls, 0);
  EXPECT_EQ(rig.Now(), start + 7);
}

// IdleTimeout 0 means no idle deadline at all, not a deadline at the start:
// with the clock shown, a timed wait runs its full length.
TEST(Keyclock, ZeroIdleTimeoutNeverRunsTheAction) {
  g_idle = IdleRecord{};
  Rig rig;
  rig.StepToSecondChange();
  const uint32_t start = rig.Now();
  keyclock::ShowClock = true;
  keyclock::IdleAction = ScribblingIdleAction;
  keyclock::WaitSeconds(3);
  EXPECT_EQ(g_idle.calls, 0);
  EXPECT_EQ(rig.Now(), start + 4);
}

// The clock's place and colour are the program's to change: ClockTick reads them
// on every pass.
TEST(Keyclock, ClockGoesWhereClockXYAndColorSay) {
  Rig rig(At(21 * 3600 + 5 * 60 + 33));
  for (uint16_t i = 0; i < 4000; i += 2) {
    pc::PokeW(screeninfo::TextSeg, i, 0x0E2A);
  }
  keyclock::ClockX = 70;
  keyclock::ClockY = 24;
  keyclock::ClockColor = 0x1F;
  const pc::Machine::TimeOfDay t = rig.m.DosTime();
  bool done = false;
  keyclock::ClockTick(0, done);
  uint8_t attribute = 0;
  EXPECT_EQ(TextAt(24 * 80 + 70, 8, attribute), ClockText(t));
  EXPECT_EQ(attribute, 0x1F);
  EXPECT_EQ(pc::PeekW(screeninfo::TextSeg, (80 + 1) * 2), 0x0E2A) << "drawn at the initial place too";
}

TEST(Keyclock, UnsetIdleActionStillEndsWaitAndCallsNothing) {
  Rig rig;
  rig.StepToSecondChange();
  const uint32_t start = rig.Now();
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  keyclock::ShowClock = true;
  keyclock::IdleTimeout = 3;
  keyclock::WaitSeconds(0);
  EXPECT_EQ(rig.Now(), start + 4);
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
  EXPECT_EQ(screeninfo::SaveDepth, 1);
}

// An idle action that waits in turn: a two-second wait of its own, with the
// clock off so that it cannot start itself again.
void WaitingIdleAction() {
  ++g_idle.calls;
  keyclock::ShowClock = false;
  keyclock::WaitSeconds(2);
  keyclock::ShowClock = true;
  g_idle.time = pc::Current().DosTime();
}

// The outer wait starts before midnight and its action's own wait ends after
// it. Each wait counts days from its own start, and the outer wait's count
// comes back when the action returns: a clock pass after the wait, with a
// deadline five seconds ahead of the time of day, then runs no action (with
// the inner wait's day still counted it would be a day past every deadline).
TEST(Keyclock, IdleActionThatWaitsAcrossMidnightGetsItsOwnDayCountAndTheOuterOneBack) {
  g_idle = IdleRecord{};
  Rig rig(At(86396));
  while (rig.Now() != 86396) {
    rig.m.AdvanceTo(rig.m.Now() + kMillisecond);
  }
  keyclock::ShowClock = true;
  keyclock::IdleTimeout = 1;
  keyclock::IdleAction = WaitingIdleAction;
  keyclock::WaitSeconds(30);
  ASSERT_EQ(g_idle.calls, 1);
  // The action at the first pass past 86,397 (23:59:58); its wait then ends at
  // the first pass past two seconds more: 00:00:01.
  EXPECT_EQ(DaySeconds(g_idle.time), 1u);
  EXPECT_EQ(rig.Now(), 1u) << "the outer wait ends with its action";

  bool done = false;
  keyclock::ClockTick(rig.Now() + 5, done);
  EXPECT_FALSE(done);
  EXPECT_EQ(g_idle.calls, 1) << "a clock pass after the wait counted the inner wait's day";
}

TEST(Keyclock, WaitAcrossMidnightEnds) {
  struct Case {
    const char* name;
    uint32_t clock;
    uint16_t seconds;
    uint16_t idle_timeout;
    uint32_t ends_at;  // time of day when the wait returns
  };
  const Case cases[] = {
      {"1 s from 23:59:59", 86399, 1, 0, 1},
      {"5 s from 23:59:58", 86398, 5, 0, 4},
      {"idle 10 s from 23:59:55", 86395, 0, 10, 6},
      {"idle deadline 86,399 exactly", 86389, 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(At(c.clock));
    // Start on the first moment of the wanted second.
    while (rig.Now() != c.clock) {
      rig.m.AdvanceTo(rig.m.Now() + kMillisecond);
    }
    keyclock::ShowClock = c.idle_timeout != 0;
    keyclock::IdleTimeout = c.idle_timeout;
    const double t0 = rig.m.Seconds();
    keyclock::WaitSeconds(c.seconds);
    EXPECT_EQ(rig.Now(), c.ends_at);
    const double expected = (c.ends_at + keyclock::kSecondsPerDay - c.clock) % keyclock::kSecondsPerDay;
    EXPECT_GT(rig.m.Seconds() - t0, expected - 1.0);
    EXPECT_LT(rig.m.Seconds() - t0, expected + 0.1);
  }
}

}  // namespace
