// Keys from a display reach the emulated keyboard through the machine's host
// key path, which every display shares: a press stays on port 60h for the
// minimum hold even when its release arrives in the same instant (xdotool, a
// remote desktop, a terminal that only ever reports whole key strokes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace {

using pc::Machine;
using pc::Picos;

constexpr Picos kMs = 1'000'000'000;

struct HostEvent {
  Picos at;  // emulated time the display hands it over
  uint8_t scan;
  bool extended;
  bool pressed;
};

// A display on the wall clock in name only: it never sleeps, and hands over
// each scripted host event when emulated time reaches it, several in one
// instant when they share a time, as a window does after one event pump.
class ScriptedHostDisplay final : public pc::Display {
 public:
  explicit ScriptedHostDisplay(std::vector<HostEvent> events) : events_(std::move(events)) {}
  bool Wants(uint64_t) const override { return false; }
  void Present(const pc::Frame&) override {}
  bool RealTime() const override { return true; }
  Picos Idle(Picos now, Picos until, pc::InputSink& input) override {
    if (next_ >= events_.size() || events_[next_].at > until) {
      return until;
    }
    const Picos at = std::max(now, events_[next_].at);
    while (next_ < events_.size() && events_[next_].at <= at) {
      input.Key(events_[next_].scan, events_[next_].extended, events_[next_].pressed);
      ++next_;
    }
    return at;
  }

 private:
  std::vector<HostEvent> events_;
  size_t next_ = 0;
};

// What port 60h shows, sampled as a program that reads it once a refresh
// sees it, from refresh 0 up to `refreshes`.
std::vector<uint8_t> PortOncePerRefresh(Machine& m, uint64_t refreshes) {
  std::vector<uint8_t> seen;
  while (m.Refresh() < refreshes) {
    m.RunRefreshes(1);
    seen.push_back(m.keyboard().Port60());
  }
  return seen;
}

// The distinct values in order, runs folded.
std::vector<uint8_t> Runs(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out;
  for (const uint8_t v : samples) {
    if (out.empty() || out.back() != v) {
      out.push_back(v);
    }
  }
  return out;
}

struct TapCase {
  const char* name;
  std::vector<HostEvent> events;
  std::vector<uint8_t> port_runs;  // what a once-a-refresh reader sees, after the 0 before any key
};

const Picos kT = 100 * kMs;
const TapCase kTapCases[] = {
    {"EscapePressAndReleaseInOneInstant", {{kT, 0x01, false, true}, {kT, 0x01, false, false}}, {0x01, 0x81}},
    {"ReleaseSoonAfterThePress", {{kT, 0x01, false, true}, {kT + 2 * kMs, 0x01, false, false}}, {0x01, 0x81}},
    // Two keys struck together: each press is seen before the next.
    {"TwoKeysInOneInstant",
     {{kT, 0x1E, false, true}, {kT, 0x1E, false, false}, {kT, 0x30, false, true}, {kT, 0x30, false, false}},
     {0x1E, 0x30, 0xB0}},
    // A release held back keeps its place: the Shift let go meanwhile follows it.
    {"EventsBehindAHeldReleaseKeepTheirOrder",
     {{kT, 0x2A, false, true},
      {kT + 50 * kMs, 0x1E, false, true},
      {kT + 50 * kMs, 0x1E, false, false},
      {kT + 60 * kMs, 0x2A, false, false}},
     {0x2A, 0x1E, 0xAA}},
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class HostKeyHold : public testing::TestWithParam<TapCase> {};

TEST_P(HostKeyHold, EveryPressIsSeenByALoopThatReadsThePortOnceARefresh) {
  const TapCase& c = GetParam();
  ScriptedHostDisplay display(c.events);
  Machine m;
  m.SetDisplay(&display);
  pc::MachineScope scope(m);
  std::vector<uint8_t> expected = {0x00};
  expected.insert(expected.end(), c.port_runs.begin(), c.port_runs.end());
  EXPECT_EQ(Runs(PortOncePerRefresh(m, 30)), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, HostKeyHold, testing::ValuesIn(kTapCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HostKeyHold, ReleaseComesExactlyTheMinimumHoldAfterThePress) {
  ScriptedHostDisplay display({{kT, 0x01, false, true}, {kT, 0x01, false, false}});
  Machine m;
  m.SetDisplay(&display);
  pc::MachineScope scope(m);
  m.AdvanceTo(kT);  // the display hands both over and the advance ends there
  ASSERT_EQ(m.Now(), kT);
  EXPECT_EQ(m.keyboard().Port60(), 0x01);
  m.AdvanceTo(kT + Machine::kMinKeyHold - 1);
  EXPECT_EQ(m.keyboard().Port60(), 0x01) << "released before the minimum hold";
  m.AdvanceTo(kT + Machine::kMinKeyHold);
  EXPECT_EQ(m.keyboard().Port60(), 0x81) << "not released when the hold was over";
  // About two refreshes of mode 3 / 13h (70.086 Hz).
  EXPECT_GT(Machine::kMinKeyHold, 27 * kMs);
  EXPECT_LT(Machine::kMinKeyHold, 30 * kMs);
  // The BIOS took the key stroke once.
  ASSERT_TRUE(m.keyboard().HasKey());
  EXPECT_EQ(m.keyboard().TakeKey(), 0x011B);
  EXPECT_FALSE(m.keyboard().HasKey());
}

TEST(HostKeyHold, AReleaseLongAfterThePressIsNotDelayed) {
  ScriptedHostDisplay display({{kT, 0x39, false, true}, {kT + 200 * kMs, 0x39, false, false}});
  Machine m;
  m.SetDisplay(&display);
  pc::MachineScope scope(m);
  m.AdvanceTo(kT);
  m.AdvanceTo(kT + 300 * kMs);  // returns early when the release is handed over
  EXPECT_EQ(m.Now(), kT + 200 * kMs);
  EXPECT_EQ(m.keyboard().Port60(), 0xB9);
}

}  // namespace
