// Long runs of every program.
//
// SoakPhases: each program as a whole process, headless, for more than 2,000
// refreshes with scripted keys that take it through all its phases; it must
// end with code 0 and nothing on standard error but the statistics line. In
// the sanitizer build any AddressSanitizer or UBSan report aborts the program,
// so these runs are the programs' sanitizer coverage.
//
// Soak: each program in-process on a virtual-time machine for
// DEMO_SOAK_REFRESHES refreshes (default 30,000; bench/soak.sh runs
// 1,000,000): resident memory may not grow between the first and the last
// tenth of the run, the DOS time of day must agree with the emulated clock to
// the second all the way, and the program must return normally at the scripted
// Escape.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/demolib.h"
#include "lib/testing.h"
#include "platform/display/headless.h"
#include "platform/machine.h"
#include "tests/support/programs.h"
#include "tests/support/run.h"

namespace {

using testing_support::RunProgram;

uint64_t StatsRefreshes(const std::string& err) {
  std::smatch m;
  if (std::regex_search(err, m, std::regex("refreshes: ([0-9]+) in"))) {
    return std::stoull(m[1]);
  }
  return 0;
}

// Standard error holds nothing but the DEMO_STATS line.
bool OnlyStats(const std::string& program, const std::string& err) {
  return std::regex_match(
      err, std::regex(program + ": refreshes: [0-9]+ in [0-9.]+ s \\([0-9.]+ Hz\\), retraces [0-9]+"
                                "(; mode [0-9A-F]{2}h [0-9.]+ Hz x [0-9]+(, mode [0-9A-F]{2}h [0-9.]+ Hz x [0-9]+)*)?"
                                "; frames drawn [0-9]+\n"));
}

struct PhaseRun {
  std::string program;
  std::string keys;
  uint64_t min_refreshes;
};

void PrintTo(const PhaseRun& r, std::ostream* os) { *os << r.program; }

// Every program to refresh 2,100 by the keys that end it there (the cube's
// through its prompt and title, credits past its 360 frames), but msgfade:
// it sees Escape only when a message's cycle ends, so it goes on until the 24
// messages have gone by (each cycle is 64 retraces and a pause of 1-2 s: at
// most 204 refreshes, 4,896 for all 24).
std::vector<PhaseRun> PhaseRuns() {
  std::vector<PhaseRun> out;
  for (const testing_support::ProgramCase& c : testing_support::kPrograms) {
    const uint64_t at = std::string_view(c.name) == "msgfade" ? 5000 : 2100;
    out.push_back({c.name, testing_support::KeysAt(c.ends, at), at});
  }
  return out;
}

class SoakPhases : public testing::TestWithParam<PhaseRun> {};

TEST_P(SoakPhases, RunsThroughEveryPhaseCleanly) {
  const PhaseRun& p = GetParam();
  testing_support::ScratchDir cwd("phases-" + p.program);
  testing_support::RunOptions o;
  o.program = p.program;
  o.env = {{"DEMO_KEYS", p.keys}, {"DEMO_STATS", "1"}};
  o.cwd = cwd.path();
  o.timeout_seconds = 600;
  const auto r = RunProgram(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(OnlyStats(p.program, r.err)) << r.err;
  EXPECT_GE(StatsRefreshes(r.err), p.min_refreshes) << r.err;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, SoakPhases, testing::ValuesIn(PhaseRuns()),
                         [](const auto& param_info) { return std::string(param_info.param.program); });

TEST(SoakPhasesCube, TitleThenShadedCubeAreShown) {
  // The cube's phases as frames: text prompt, the title band on black, then
  // the render loop in the shading ramp.
  testing_support::ScratchDir cwd("phases-cube-frames");
  testing_support::ScratchDir out("phases-cube-capture");
  const auto r = RunProgram("cube", {{"DEMO_KEYS", "space@2,esc@1000"}, {"DEMO_CAPTURE", out.path()}}, cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const pc::Frame prompt = testing_support::LoadFrame(out.path(), 1);
  EXPECT_NE(prompt.width, 320) << "the prompt is on the text screen";
  bool title_seen = false, cube_seen = false;
  for (unsigned n = 2; n <= 1000; n += 7) {
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    if (f.width != 320 || f.height != 200) {
      continue;
    }
    bool outside_band_black = true, band_lit = false, ramp_pixel = false;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = f.At(x, y);
        if (y >= 100 && y <= 115) {
          band_lit |= v != 0;
        } else {
          outside_band_black &= v == 0;
        }
        ramp_pixel |= v >= 1 && v <= 31;
      }
    }
    title_seen |= outside_band_black && band_lit;
    if (!outside_band_black && ramp_pixel) {
      cube_seen = true;
      for (int i = 1; i <= 31; ++i) {
        ASSERT_EQ(f.palette[i], (pc::Rgb6{static_cast<uint8_t>(8 - i / 4), static_cast<uint8_t>(16 - i / 2),
                                          static_cast<uint8_t>(32 - i)}))
            << "refresh " << n << " entry " << i;
      }
    }
  }
  EXPECT_TRUE(title_seen);
  EXPECT_TRUE(cube_seen);
}

// ---------------------------------------------------------------------------
// In-process soak.

uint64_t SoakRefreshes() {
  const char* v = std::getenv("DEMO_SOAK_REFRESHES");
  return v != nullptr ? std::strtoull(v, nullptr, 10) : 30'000;
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Sees every hundredth retrace: samples memory in the first and last tenth of
// the run and compares the DOS time of day with the emulated clock.
class SoakProbe final : public pc::FrameSink {
 public:
  SoakProbe(pc::Machine& m, uint64_t total, uint32_t start_seconds) : m_(m), total_(total), start_(start_seconds) {}
  bool Wants(uint64_t refresh) const override { return refresh % 100 == 0; }
  void Present(const pc::Frame& frame) override {
    const long rss = ResidentKiB();
    largest_frame_ = std::max(largest_frame_, frame.pixels.size());
    if (frame.refresh <= total_ / 10) {
      first_max_ = std::max(first_max_, rss);
      largest_frame_first_ = largest_frame_;
    } else if (frame.refresh >= total_ - total_ / 10) {
      last_max_ = std::max(last_max_, rss);
    }
    const pc::Machine::TimeOfDay t = m_.DosTime();
    // DOS counts in BIOS ticks of 1/18.2 s, so it may trail the clock by one tick.
    const double dos = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0;
    const double emulated = std::fmod(start_ + m_.Seconds(), 86400.0);
    double diff = std::fabs(dos - emulated);
    diff = std::min(diff, 86400.0 - diff);
    worst_clock_diff_ = std::max(worst_clock_diff_, diff);
    ++samples_;
  }
  long first_max_ = 0, last_max_ = 0;
  // A frame of every scan line (a change between the two lines of a row)
  // first drawn after the first tenth grows, once, the frame the machine
  // draws into and the copy a display keeps: a step, not growth with length.
  long FrameGrowthKiB() const { return static_cast<long>(2 * (largest_frame_ - largest_frame_first_) + 1023) / 1024; }
  size_t largest_frame_ = 0, largest_frame_first_ = 0;
  double worst_clock_diff_ = 0;
  uint64_t samples_ = 0;

 private:
  pc::Machine& m_;
  uint64_t total_;
  uint32_t start_;
};

using testing_support::kPrograms;
using testing_support::ProgramCase;

class Soak : public testing::TestWithParam<ProgramCase> {};

TEST_P(Soak, MemoryFlatClockAgreesAndEscapeEndsIt) {
  const ProgramCase& c = GetParam();
  const uint64_t total = SoakRefreshes();
  pc::MachineConfig cfg = pc::MachineConfig::VgaColor();
  cfg.program = c.name;
  cfg.clock_seconds = 23 * 3600 + 30 * 60;  // crosses midnight after 30 emulated minutes
  cfg.keys = c.EndKeys(total);
  pc::Machine m(cfg);
  pc::HeadlessDisplay display;
  m.SetDisplay(&display);
  SoakProbe probe(m, total, cfg.clock_seconds);
  m.AddSink(&probe);
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  int code = 0;
  std::string message;
  try {
    c.body();
  } catch (const pc::ProgramEnd& end) {
    code = end.code;
    message = end.message;
  }
  EXPECT_EQ(code, 0) << message;
  EXPECT_GE(m.Refresh(), total);
  EXPECT_LE(m.Refresh(), total + 400) << "Escape ends the program soon after it is scripted";
  EXPECT_GE(probe.samples_, total / 100 - 1);
  EXPECT_LT(probe.worst_clock_diff_, 1.0) << "DOS time of day and the emulated clock part by a second or more";
  // Equal pages, give or take the allocator's slack: no growth with the run's length.
  // Under AddressSanitizer freed memory sits in its quarantine, so resident
  // size grows whatever the program does; the plain build makes this check.
#if defined(__SANITIZE_ADDRESS__)
  const bool measure_memory = false;
#else
  const bool measure_memory = true;
#endif
  if (measure_memory) {
    EXPECT_LE(probe.last_max_, probe.first_max_ + 64 + probe.FrameGrowthKiB())
        << "resident KiB: first tenth " << probe.first_max_ << ", last tenth " << probe.last_max_
        << ", frames grown by " << probe.FrameGrowthKiB() << " KiB";
  }
  RecordProperty("rss_first_kib", std::to_string(probe.first_max_));
  RecordProperty("rss_last_kib", std::to_string(probe.last_max_));
  std::printf(
      "%s: %llu refreshes, resident %ld KiB in the first tenth, %ld KiB in the last (frames grown by %ld KiB), clock "
      "within %.3f s\n",
      c.name, static_cast<unsigned long long>(m.Refresh()), probe.first_max_, probe.last_max_, probe.FrameGrowthKiB(),
      probe.worst_clock_diff_);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Soak, testing::ValuesIn(kPrograms),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
