// The timer, the interrupt controller and the vectors, as a DOS program uses
// them: handlers installed through INT 21h AH=25h, the old ones from AH=35h,
// the timer programmed through 43h and 40h. Expected rates come from the
// timer's input clock (1,193,182 Hz over the count, 65,536 for a count of 0),
// the BIOS tick from its 1800B0h ticks a day.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {
namespace {

constexpr double kPitHz = 1193182.0;
constexpr double kTickHz = kPitHz / 65536.0;

FarPtr GetVector(uint8_t vector) {
  Regs r;
  r.ax = static_cast<uint16_t>(dos::kGetVector << 8 | vector);
  Int(kDos, r);
  return {r.bx, r.es};
}

void SetVector(uint8_t vector, FarPtr at) {
  Regs r;
  r.ax = static_cast<uint16_t>(dos::kSetVector << 8 | vector);
  r.ds = at.seg;
  r.dx = at.off;
  Int(kDos, r);
}

// Channel 0 in `mode` with `count` (low byte, then high), BCD if asked.
void SetTimer(uint8_t mode, uint16_t count, bool bcd = false) {
  Out(kPitControl, static_cast<uint8_t>(kPitLowHigh | (mode << 1) | (bcd ? 1 : 0)));
  Out(kPitChannel0, static_cast<uint8_t>(count));
  Out(kPitChannel0, static_cast<uint8_t>(count >> 8));
}

void Eoi() { Out(kPicCommand, kPicEoi); }

// Handlers are plain functions: what they see is kept here.
int g_calls = 0;
int g_chain_every = 0;
FarPtr g_old{};
void CountAndEoi() {
  ++g_calls;
  Eoi();
}
void CountAndChain() {
  ++g_calls;
  if (g_chain_every > 0 && g_calls % g_chain_every == 0) {
    CallFar(g_old);
  } else {
    Eoi();
  }
}
void CountNoEoi() { ++g_calls; }

struct Fresh {
  Fresh() {
    g_calls = 0;
    g_chain_every = 0;
    g_old = {};
  }
  Machine m;
  MachineScope scope{m};
  void RunSeconds(double s) { m.AdvanceTo(m.Now() + static_cast<Picos>(s * 1e12)); }
};

// The timer's rate is its input clock over the count, in modes 2 and 3, a
// count of 0 being 65,536 (10,000 in BCD): a handler counts its interrupts
// over ten emulated seconds, within one.
TEST(Interrupts, TheTimerInterruptsAtItsProgrammedRate) {
  struct Case {
    uint8_t mode;
    uint16_t count;
    bool bcd;
    double hz;
  };
  for (const Case& c : {Case{3, 0, false, kTickHz}, Case{2, 0, false, kTickHz}, Case{3, 59659, false, kPitHz / 59659},
                        Case{2, 11932, false, kPitHz / 11932}, Case{3, 1193, false, kPitHz / 1193},
                        Case{2, 0x1000, true, kPitHz / 1000}, Case{3, 0, true, kPitHz / 10000}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " count " + std::to_string(c.count) + (c.bcd ? " BCD" : ""));
    Fresh f;
    g_old = GetVector(kTimerInterrupt);
    SetVector(kTimerInterrupt, HandlerAddress(CountAndEoi));
    SetTimer(c.mode, c.count, c.bcd);
    f.RunSeconds(10);
    EXPECT_NEAR(g_calls, c.hz * 10, 1.0);
  }
}

// At power-on the BIOS's INT 08h counts 18.2 ticks a second and calls
// INT 1Ch on each; the DOS time follows the count.
TEST(Interrupts, TheBiosTickCallsTheUserTickAndKeepsTheTime) {
  Fresh f;
  SetVector(kUserTick, HandlerAddress(CountNoEoi));  // INT 1Ch is no interrupt of its own: no EOI
  const uint32_t ticks = f.m.BiosTicks();
  f.RunSeconds(10);
  EXPECT_NEAR(g_calls, 10 * kTickHz, 1.0);
  EXPECT_NEAR(static_cast<double>(f.m.BiosTicks() - ticks), 10 * kTickHz, 1.0);
  EXPECT_EQ(f.m.DosTime().second, 10);
  EXPECT_EQ(f.m.DosTime().minute, 0);
}

// A program that runs the timer four times faster and chains to the BIOS on
// every fourth interrupt keeps the BIOS tick count and the DOS time right;
// one that does not chain stops them, as on a PC.
TEST(Interrupts, AHandlerChainedToTheBiosKeepsTheTickCount) {
  struct Case {
    int chain_every;
    double ticks_per_second;
  };
  for (const Case& c : {Case{4, kTickHz}, Case{0, 0}}) {
    SCOPED_TRACE("chained every " + std::to_string(c.chain_every));
    Fresh f;
    g_chain_every = c.chain_every;
    g_old = GetVector(kTimerInterrupt);
    EXPECT_EQ(g_old, (FarPtr{0xFEA5, 0xF000})) << "the BIOS's INT 08h";
    SetVector(kTimerInterrupt, HandlerAddress(CountAndChain));
    EXPECT_EQ(GetVector(kTimerInterrupt), HandlerAddress(CountAndChain));
    SetTimer(3, 16384);
    const uint32_t ticks = f.m.BiosTicks();
    f.RunSeconds(20);
    EXPECT_NEAR(g_calls, 20 * kPitHz / 16384, 1.0);
    EXPECT_NEAR(static_cast<double>(f.m.BiosTicks() - ticks), 20 * c.ticks_per_second, 1.0);
  }
}

// The controller: a masked line's request waits and is taken when it is
// unmasked; a handler that never ends its interrupt holds off its own line
// and the keyboard's after it.
TEST(Interrupts, TheMaskAndTheEndOfInterruptGateTheLines) {
  {
    Fresh f;
    SetVector(kTimerInterrupt, HandlerAddress(CountAndEoi));
    Out(kPicMask, static_cast<uint8_t>(In(kPicMask) | 0x01));
    f.RunSeconds(1);
    EXPECT_EQ(g_calls, 0);
    Out(kPicMask, static_cast<uint8_t>(In(kPicMask) & ~0x01));
    EXPECT_EQ(g_calls, 1) << "the request that waited, at once";
    f.RunSeconds(1);
    EXPECT_NEAR(g_calls, 1 + kTickHz, 1.0);
  }
  {
    Fresh f;
    SetVector(kTimerInterrupt, HandlerAddress(CountNoEoi));
    f.RunSeconds(2);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(f.m.pic().InService() & 0x01, 0x01);
    f.m.PressKey(0x1E);  // 'a': IRQ 1 waits behind IRQ 0 in service
    EXPECT_FALSE(f.m.keyboard().HasKey());
    Eoi();
    EXPECT_EQ(g_calls, 2) << "the timer's waiting request first";
    Eoi();
    EXPECT_TRUE(f.m.keyboard().HasKey()) << "then the keyboard's";
  }
}

// The latch command holds the count of its moment: after 1,000 clocks of
// mode 2 with count 5,000 it reads 4,000 (a clock is 838.1 ns).
TEST(Interrupts, TheLatchedCountIsTheCountOfItsMoment) {
  Fresh f;
  SetVector(kTimerInterrupt, HandlerAddress(CountAndEoi));
  SetTimer(2, 5000);
  f.RunSeconds(1000.5 / kPitHz);
  Out(kPitControl, kPitLatch);
  f.RunSeconds(0.001);  // the latch holds while time goes on
  const int low = In(kPitChannel0);
  const int high = In(kPitChannel0);
  EXPECT_EQ(low | high << 8, 4000);
  // Unlatched, the count reads as it runs: another 1 ms is 1,193 clocks further.
  const int now = In(kPitChannel0) | In(kPitChannel0) << 8;
  EXPECT_NEAR(now, 4000 - 1193, 1);
}

// The keyboard's IRQ 1 through a program's own INT 09h: it reads port 60h
// (the press code, then the release code + 80h) and the BIOS's buffer stays
// empty; chained to the BIOS's handler, the key is buffered too.
int g_codes[4] = {};
void TakeKey() {
  if (g_calls < 4) {
    g_codes[g_calls] = In(kKeyboardData);
  }
  ++g_calls;
  if (g_chain_every > 0) {
    CallFar(g_old);
  } else {
    Eoi();
  }
}
TEST(Interrupts, AProgramTakesTheKeyboardWithItsOwnInt09h) {
  for (const bool chain : {false, true}) {
    SCOPED_TRACE(chain ? "chained" : "alone");
    Fresh f;
    g_chain_every = chain ? 1 : 0;
    g_old = GetVector(kKeyboardInterrupt);
    SetVector(kKeyboardInterrupt, HandlerAddress(TakeKey));
    f.m.PressKey(0x1E);
    f.m.ReleaseKey(0x1E);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_codes[0], 0x1E);
    EXPECT_EQ(g_codes[1], 0x9E);
    EXPECT_EQ(f.m.keyboard().HasKey(), chain);
    if (chain) {
      EXPECT_EQ(f.m.keyboard().TakeKey(), 0x1E61) << "scan code 1Eh, 'a'";
    }
  }
}

// A vector set to nothing: an interrupt through it ends the program with a
// report of where it went (a PC would run whatever stands there).
TEST(Interrupts, AnInterruptThroughAVectorSetToNothingEndsTheProgram) {
  Fresh f;
  SetVector(kTimerInterrupt, FarPtr{0, 0});
  try {
    f.RunSeconds(1);
    FAIL() << "the timer's interrupt went nowhere quietly";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, exit_code::kBadVector);
    EXPECT_NE(end.message.find("INT 08h went to 0000:0000"), std::string::npos) << end.message;
  }
  Regs r;
  r.ax = 0x1234;
  EXPECT_NO_THROW(Int(0x60, r)) << "INT 60h, never set, is the BIOS's IRET";
  EXPECT_EQ(r.ax, 0x1234);
}

// A timer handler that reprograms the DAC shows at the line the beam is on
// when it runs: mode 0 with a count of 3,803 clocks from the start of line 0's
// display is 3,803 / 1,193,182 s = 100.3 lines of 31.78 us later, inside
// scan line 100, so the new colour shows from frame line 50 of mode 13h.
void SetDacRed() {
  Out(kDacWriteIndex, 1);
  Out(kDacData, 63);
  Out(kDacData, 0);
  Out(kDacData, 0);
  Eoi();
}
class KeepOne final : public FrameSink {
 public:
  explicit KeepOne(uint64_t refresh) : refresh_(refresh) {}
  bool Wants(uint64_t refresh) const override { return refresh == refresh_; }
  void Present(const Frame& frame) override { frame_ = frame; }
  uint64_t refresh_;
  Frame frame_;
};
TEST(Interrupts, AHandlerThatSetsTheDacShowsAtTheLineItRunsAt) {
  Fresh f;
  Regs r;
  r.ax = 0x13;
  Int(kVideoBios, r);
  Fill({0, 0xA000}, 1, 64000);
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  while ((In(kInputStatus1) & kStatusVerticalRetrace) != 0) {
  }
  KeepOne keep(f.m.Refresh() + 1);
  f.m.AddSink(&keep);
  while ((In(kInputStatus1) & kStatusDisplayDisabled) != 0) {  // to line 0's display
  }
  SetVector(kTimerInterrupt, HandlerAddress(SetDacRed));
  SetTimer(0, 3803);
  while ((In(kInputStatus1) & kStatusVerticalRetrace) == 0) {
  }
  const Frame& frame = keep.frame_;
  ASSERT_EQ(frame.height, 200);
  ASSERT_EQ(frame.palette_changes.size(), 1u);
  EXPECT_EQ(frame.palette_changes[0].row, 50);
  EXPECT_EQ(frame.ColorAt(10, 50), (Rgb6{63, 0, 0}));
  EXPECT_NE(frame.ColorAt(10, 49), (Rgb6{63, 0, 0}));
}

}  // namespace
}  // namespace pc
