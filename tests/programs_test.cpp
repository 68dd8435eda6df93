// What every program shares, in one table over the six: it ends where its
// keys say (only Escape's press code ends a loop that polls port 60h), and at
// its exit the text screen it started on is back, 50 rows of 8-line
// characters included (linefan: plain mode 3), with every block it allocated
// freed.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "tests/support/programs.h"

namespace {

using testing_support::kPrograms;
using testing_support::ProgramCase;

class EveryProgram : public testing::TestWithParam<ProgramCase> {};
// The programs whose loop polls port 60h for Escape (msgfade and credits end on other keys).
class EveryPollingProgram : public testing::TestWithParam<ProgramCase> {};

std::vector<ProgramCase> PollingPrograms() {
  std::vector<ProgramCase> out;
  for (const ProgramCase& c : kPrograms) {
    if (c.escape_press_ends_loop) {
      out.push_back(c);
    }
  }
  return out;
}

TEST_P(EveryProgram, EndsAtItsKeysWithTheFiftyRowScreenBackAndNothingLeftAllocated) {
  const ProgramCase& c = GetParam();
  pc::MachineConfig cfg;
  cfg.program = c.name;
  cfg.start_rows = 50;
  const uint64_t at = c.loop_start + 30;
  cfg.keys = c.EndKeys(at);
  pc::Machine m(cfg);
  const size_t blocks = m.heap().LiveBlocks();
  const pc::ProgramEnd end = testing_support::RunInProcess(m, c);
  EXPECT_EQ(end.code, 0) << end.message;
  EXPECT_GE(m.Refresh(), at);
  EXPECT_LE(m.Refresh(), at + 300) << "ended soon after its keys";
  const pc::MachineScope scope(m);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3);
  if (c.restores_start_screen) {
    EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), 49);
    EXPECT_EQ(m.vga().Crtc(0x09) & 0x1F, 7) << "8-line characters";
  } else {
    EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), 24);
    EXPECT_EQ(m.vga().Crtc(0x09) & 0x1F, 15) << "16-line characters";
  }
  EXPECT_EQ(m.heap().LiveBlocks(), blocks);
}

// Other keys, and Escape pressed and released within one refresh so that
// port 60h only ever shows its release code 81h: the loop runs on until the
// headless limit for a run that outlives its script stops it.
TEST_P(EveryPollingProgram, OnlyEscapesPressCodeEndsItsLoop) {
  const ProgramCase& c = GetParam();
  pc::MachineConfig cfg;
  cfg.program = c.name;
  cfg.keys = c.EndKeys(c.loop_start + 10);  // the cube's prompt key first
  cfg.keys.back() = {0x01, c.loop_start + 10, c.loop_start + 10};
  cfg.keys.push_back({0x39, c.loop_start + 5, c.loop_start + 6});
  cfg.keys.push_back({0x1E, c.loop_start + 7, c.loop_start + 8});
  cfg.stuck_limit_seconds = 3;
  pc::Machine m(cfg);
  const pc::ProgramEnd end = testing_support::RunInProcess(m, c);
  EXPECT_NE(end.code, 0) << "the loop ended without the press code 1";
  EXPECT_GT(m.Refresh(), c.loop_start + 200) << "still running when the headless limit stopped it";
}

INSTANTIATE_TEST_SUITE_P(Table, EveryProgram, testing::ValuesIn(kPrograms),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, EveryPollingProgram, testing::ValuesIn(PollingPrograms()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
