// The emulated PC against what the programs rely on: retrace edges, the one
// clock, the keyboard, the heap and the run time's files.

#include "platform/machine.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/exit_codes.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

using pc::Machine;
using pc::MachineConfig;
using pc::MachineScope;

constexpr double kRefreshHz = 25'175'000.0 / (800.0 * 449.0);  // mode 13h: 70.086 Hz

void SetMode(uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  pc::Int(pc::kVideoBios, r);
}

bool InRetrace() { return (pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0; }

void WaitRetraceEnd() {
  while (!InRetrace()) {
  }
  while (InRetrace()) {
  }
}

void WaitRetraceStart() {
  while (InRetrace()) {
  }
  while (!InRetrace()) {
  }
}

TEST(Machine, Mode13hRefreshesAt70Hz) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  const double t0 = m.Seconds();
  for (int i = 0; i < 700; ++i) {
    WaitRetraceEnd();
  }
  EXPECT_NEAR(700.0 / (m.Seconds() - t0), kRefreshHz, 0.001);
}

// Each mode's rate is its whole refreshes over their own time: the refresh
// during which the mode changed still counts for the mode it began in, and
// the one now running counts for none.
TEST(Machine, RefreshesByModeCountOnlyWholeRefreshesOfEachMode) {
  Machine m;
  MachineScope scope(m);
  m.RunRefreshes(10);
  SetMode(0x13);
  m.RunRefreshes(20);
  const auto& modes = m.RefreshesByMode();
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].bios_mode, 0x03);
  EXPECT_EQ(modes[0].count, 11u);
  EXPECT_NEAR(modes[0].Hz(), 28'322'000.0 / (900.0 * 449.0), 1e-6);  // 9-dot text characters
  EXPECT_EQ(modes[1].bios_mode, 0x13);
  EXPECT_EQ(modes[1].count, 19u);
  EXPECT_NEAR(modes[1].Hz(), kRefreshHz, 1e-6);
  EXPECT_EQ(modes[0].count + modes[1].count, m.Refresh());
}

TEST(Machine, EveryRetraceEdgeIsSeenOnce) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  const uint64_t before = m.Retraces();
  int starts = 0;
  bool last = InRetrace();
  // Poll until 100 more retraces have begun; count the rising edges we see.
  while (m.Retraces() < before + 100) {
    const bool now = InRetrace();
    starts += (now && !last) ? 1 : 0;
    last = now;
  }
  while (InRetrace()) {
  }
  EXPECT_EQ(starts, 100);
}

TEST(Machine, RetraceStartWaitAfterAnEndWaitTakesOnlyTheRestOfTheFrame) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  const double end = m.Seconds();
  WaitRetraceStart();
  // Retrace lasts lines 412..413 of 449: the next start is 447 lines away.
  EXPECT_NEAR(m.Seconds() - end, 447.0 / 449.0 / kRefreshHz, 1e-6);
  EXPECT_TRUE(InRetrace());
}

TEST(Machine, ReadingStatusResetsTheAttributeFlipFlop) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  pc::In(pc::kInputStatus1);
  pc::Out(pc::kAttrIndexData, 0x30);           // index 10h with the display kept on
  pc::In(pc::kInputStatus1);                   // back to the index state
  pc::Out(pc::kAttrIndexData, 0x00);           // so this is an index again, not data for 10h
  EXPECT_EQ(m.vga().Attr(0x10) & 0x01, 0x01);  // mode 13h's graphics bit untouched
}

TEST(Machine, DacKeepsSixBitsAndAdvancesAfterBlue) {
  Machine m;
  MachineScope scope(m);
  pc::Out(pc::kDacWriteIndex, 10);
  for (uint8_t v : {0x7F, 1, 2, 3, 4, 5}) {
    pc::Out(pc::kDacData, v);
  }
  EXPECT_EQ(m.vga().Dac(10), (pc::Rgb6{0x3F, 1, 2}));
  EXPECT_EQ(m.vga().Dac(11), (pc::Rgb6{3, 4, 5}));
}

TEST(Machine, KeyboardPortShowsPressAndReleaseCodesAndReadingConsumesNothing) {
  MachineConfig c;
  c.keys = {{0x01, 5, 6}};
  Machine m(c);
  MachineScope scope(m);
  m.RunRefreshes(5);
  EXPECT_EQ(pc::In(pc::kKeyboardData), 0x01);
  EXPECT_EQ(pc::In(pc::kKeyboardData), 0x01);
  EXPECT_TRUE(m.keyboard().HasKey());
  EXPECT_EQ(m.keyboard().PeekKey(), 0x011B);
  m.RunRefreshes(1);
  EXPECT_EQ(pc::In(pc::kKeyboardData), 0x81);
}

TEST(Machine, KeyboardBufferHoldsFifteenKeysAndDropsTheRest) {
  Machine m;
  MachineScope scope(m);
  for (int i = 0; i < 20; ++i) {
    m.PressKey(0x1E);  // 'a'
    m.ReleaseKey(0x1E);
  }
  EXPECT_EQ(m.keyboard().Count(), 15);
  pc::Regs r;
  r.SetAH(pc::keyboard_bios::kReadKey);
  pc::Int(pc::kKeyboardBios, r);
  EXPECT_EQ(r.ax, 0x1E61);
}

TEST(Machine, HeldKeyRepeatsAtTheTypematicRate) {
  MachineConfig c;
  c.keys = {{0x39, 0, 71}};  // space held for 71 refreshes, just over one second
  Machine m(c);
  MachineScope scope(m);
  m.RunRefreshes(80);
  // One press, then repeats from 0.5 s every 1/10.9 s until the release.
  const double held = 71.0 / 70.0863;
  const int repeats = 1 + static_cast<int>(std::floor((held - 0.5) * 10.9));
  EXPECT_EQ(m.keyboard().Count(), 1 + repeats);
}

TEST(Machine, PollingTheKeyPortPacesALoopThatNeverWaits) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  const uint64_t r0 = m.Retraces();
  for (int i = 0; i < 10; ++i) {
    pc::In(pc::kKeyboardData);
  }
  EXPECT_EQ(m.Retraces() - r0, 10u);
}

TEST(Machine, KeyPortDoesNotDelayALoopThatAlreadyWaited) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  WaitRetraceEnd();
  const uint64_t r0 = m.Retraces();
  for (int i = 0; i < 10; ++i) {
    WaitRetraceStart();
    pc::In(pc::kKeyboardData);
  }
  EXPECT_EQ(m.Retraces() - r0, 10u);
}

TEST(Machine, DosTimeStartsAtTheSetClockAndWrapsAtMidnight) {
  MachineConfig c;
  c.clock_seconds = 23 * 3600 + 59 * 60 + 59;
  Machine m(c);
  MachineScope scope(m);
  auto time = [] {
    pc::Regs r;
    r.SetAH(pc::dos::kGetTime);
    pc::Int(pc::kDos, r);
    return r;
  };
  pc::Regs t = time();
  EXPECT_EQ(t.CH(), 23);
  EXPECT_EQ(t.CL(), 59);
  EXPECT_EQ(t.DH(), 59);
  int polls = 0;
  while (time().CH() != 0) {
    ++polls;
  }
  EXPECT_LT(polls, 2000);  // the clock poll moves time on; it never spins in place
  EXPECT_EQ(time().CL(), 0);
  // The BIOS rolls its count over at 1,573,040 ticks, a little before a full
  // 86,400 s, so the day's last second is short.
  EXPECT_GT(m.Seconds(), 0.75);
  EXPECT_LT(m.Seconds(), 1.0);
}

TEST(Machine, DosInputStatusAndReadWithExtendedKey) {
  Machine m;
  MachineScope scope(m);
  m.PressKey(0x3B);  // F1: extended, character 0
  pc::Regs s;
  s.SetAH(pc::dos::kInputStatus);
  pc::Int(pc::kDos, s);
  EXPECT_EQ(s.AL(), 0xFF);
  pc::Regs r1, r2;
  r1.SetAH(pc::dos::kReadNoEcho);
  pc::Int(pc::kDos, r1);
  r2.SetAH(pc::dos::kReadNoEcho);
  pc::Int(pc::kDos, r2);
  EXPECT_EQ(r1.AL(), 0);
  EXPECT_EQ(r2.AL(), 0x3B);
  pc::Int(pc::kDos, s);
  EXPECT_EQ(s.AL(), 0x00);
}

TEST(Machine, HeadlessKeyReadWithNoKeyComingEndsTheRun) {
  Machine m;
  MachineScope scope(m);
  try {
    pc::ReadKey();
    FAIL() << "a key read with no key script returned";
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.code, pc::exit_code::kStuckWaitingForKey);
    EXPECT_NE(e.message.find("waiting for a key"), std::string::npos);
  }
}

TEST(Machine, HeadlessRunEndsWhenItOutlivesTheScript) {
  MachineConfig c;
  c.stuck_limit_seconds = 2;
  Machine m(c);
  MachineScope scope(m);
  try {
    while (true) {
      WaitRetraceEnd();
    }
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.code, pc::exit_code::kStuckRunning);
    EXPECT_NEAR(m.Seconds(), 2.0, 0.05);
  }
}

TEST(Machine, HeapBlocksStartAtOffsetZeroAndFailuresStopTheProgram) {
  Machine m;
  MachineScope scope(m);
  const pc::FarPtr a = pc::Alloc(64000), b = pc::Alloc(15872);
  EXPECT_EQ(a.off, 0);
  EXPECT_EQ(b.off, 0);
  EXPECT_GE(b.seg, a.seg + 4000);
  pc::Free(a, 64000);
  pc::Free(b, 15872);
  EXPECT_EQ(m.heap().LiveBlocks(), 0u);
  try {
    for (int i = 0; i < 20; ++i) {
      pc::Alloc(64000);
    }
    FAIL() << "the heap never ran out";
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.code, 203);
    EXPECT_NE(e.message.find("out of memory"), std::string::npos);
    EXPECT_NE(e.message.find("64000"), std::string::npos);
  }
  EXPECT_THROW(pc::Free(pc::FarPtr{0, 0x1234}, 16), pc::ProgramEnd);
}

TEST(Machine, FileStopsNameTheFileAndTheCause) {
  testing_support::ScratchDir dir("files");
  Machine m;
  MachineScope scope(m);
  const std::string small = dir.File("small.bin");
  std::ofstream(small) << "abc";
  struct Case {
    std::string name;
    int code;
    const char* words;
  };
  for (const Case& c : {Case{dir.File("missing.bin"), 2, "cannot open"}, Case{small, 100, "3 bytes, 768 needed"},
                        Case{dir.path(), 5, "cannot open: Is a directory"}}) {
    try {
      pc::File f = pc::Open(c.name, pc::Access::Read);
      pc::Read(f, pc::FarPtr{0, 0x3000}, 768);
      FAIL() << c.name;
    } catch (const pc::ProgramEnd& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_NE(e.message.find(c.name), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(c.words), std::string::npos) << e.message;
    }
  }
}

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

TEST(Machine, AFileOpenAtAnErrorStopIsClosedAndAMovedFileClosesOnce) {
  testing_support::ScratchDir dir("file-owned");
  const std::string name = dir.File("data.bin");
  std::ofstream(name) << "0123456789";
  Machine m;
  MachineScope scope(m);
  const size_t before = OpenDescriptors();
  try {
    pc::File f = pc::Open(name, pc::Access::Read);
    EXPECT_EQ(OpenDescriptors(), before + 1);
    pc::Alloc(0x10000);  // more than a segment: the run time's error stop
    FAIL() << "the allocation succeeded";
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.code, 203);
  }
  EXPECT_EQ(OpenDescriptors(), before) << "the stop left the file open";

  pc::File a = pc::Open(name, pc::Access::Read);
  pc::File b = std::move(a);
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): a moved-from file is closed
  ASSERT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Name(), name);
  pc::Read(b, pc::FarPtr{0, 0x3000}, 4);
  EXPECT_EQ(pc::Peek(0x3000, 3), '3');
  pc::Close(b);
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Machine, FifoIsReadWithoutBlocking) {
  testing_support::ScratchDir dir("fifo");
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Machine m;
  MachineScope scope(m);
  pc::File f;
  ASSERT_TRUE(pc::TryOpen(fifo, pc::Access::Read, f));
  EXPECT_THROW(pc::Read(f, pc::FarPtr{0, 0x3000}, 16), pc::ProgramEnd);
}

TEST(Machine, MoveUpwardsRepeatsLikeTheStringInstruction) {
  Machine m;
  MachineScope scope(m);
  for (int i = 0; i < 4; ++i) {
    pc::Poke(0x3000, static_cast<uint16_t>(i), static_cast<uint8_t>(i + 1));
  }
  pc::Move({0, 0x3000}, {1, 0x3000}, 3);  // overlapping, to a higher address
  EXPECT_EQ(pc::Peek(0x3000, 3), 1);
  pc::Move({1, 0x3000}, {0, 0x3000}, 3);  // to a lower address: a plain move
  EXPECT_EQ(pc::Peek(0x3000, 0), 1);
}

// A direct host span is handed out only for plain memory: never across the
// end of a segment, never into the graphics window while it is planar (and
// there only for the part that reaches the window).
TEST(Machine, HostSpanOnlyForRunsInsideOneSegmentAndOutsideAPlanarWindow) {
  Machine m;
  MachineScope scope(m);
  SetMode(0x13);
  struct Case {
    const char* name;
    pc::FarPtr at;
    uint32_t count;
    bool planar;
    bool given;
  } cases[] = {
      {"plain RAM", {0x0100, 0x3000}, 320, false, true},
      {"to the last byte of the segment", {0xFF00, 0x3000}, 0x100, false, true},
      {"one byte past the segment's end", {0xFF00, 0x3000}, 0x101, false, false},
      {"a whole segment", {0, 0x3000}, 0x10000, false, true},
      {"the chained window is plain RAM", {0, 0xA000}, 64000, false, true},
      {"the planar window", {0x1000, 0xA000}, 16, true, false},
      {"ending on the planar window's first byte", {0xFFF0, 0x9000}, 17, true, false},
      {"ending just below the planar window", {0xFFF0, 0x9000}, 16, true, true},
      {"just above the planar window", {0, 0xB000}, 16, true, true},
  };
  for (const Case& k : cases) {
    pc::OutW(pc::kSeqIndex, static_cast<uint16_t>((k.planar ? 0x06 : 0x0E) << 8 | pc::kSeqMemoryMode));
    ASSERT_EQ(m.vga().Planar(), k.planar) << k.name;
    const std::span<uint8_t> span = pc::HostSpan(k.at, k.count);
    EXPECT_EQ(!span.empty(), k.given) << k.name;
    if (!span.empty()) {
      EXPECT_EQ(span.size(), k.count) << k.name;
      span.back() = 0x5A;  // the same byte Peek sees
      EXPECT_EQ(pc::Peek(k.at.seg, static_cast<uint16_t>(k.at.off + k.count - 1)), 0x5A) << k.name;
    }
  }
}

}  // namespace
