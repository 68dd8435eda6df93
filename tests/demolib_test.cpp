// demolib::Startup: the unit initialisations in their one fixed order,
// whatever order a program lists them in.

#include "lib/demolib.h"
#include "lib/message.h"

#include <gtest/gtest.h>

#include <string>

#include <cstdint>
#include <vector>

#include "lib/gfx13.h"
#include "lib/keyclock.h"
#include "lib/screeninfo.h"
#include "lib/testing.h"
#include "lib/trig3d.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"

namespace {

using demolib::Unit;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { demolib::ResetForTest(); }
  void TearDown() override { demolib::ResetForTest(); }
};

bool IsInt10(const pc::IoEvent& e, uint16_t ax) {
  return e.kind == pc::IoEvent::Kind::Int && e.port == pc::kVideoBios && e.value == ax;
}

TEST_F(Startup, OnlyTheListedUnitsInitialise) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  demolib::Startup({Unit::Trig3d});
  EXPECT_EQ(trig3d::CosTab[0], -128);
  EXPECT_EQ(gfx13::RowOffset[199], 0);
  EXPECT_EQ(gfx13::ScreenSeg, 0);
  EXPECT_EQ(screeninfo::AdapterType, 0);
}

// gfx13 must read the start-up mode before screeninfo touches the BIOS (it
// selects page 0), whichever order the program names them in.
TEST_F(Startup, Gfx13RunsBeforeScreenInfoWhateverTheListOrder) {
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  config.start_rows = 50;
  pc::Machine m(config);
  pc::MachineScope scope(m);
  m.StartIoLog();
  demolib::Startup({Unit::KeyClock, Unit::ScreenInfo, Unit::Trig3d, Unit::Gfx13});
  const std::vector<pc::IoEvent> log = m.StopIoLog();
  ASSERT_FALSE(log.empty());
  // The first call is gfx13's font fetch, and its mode read comes before any
  // other unit's first call.
  EXPECT_TRUE(IsInt10(log[0], 0x1130)) << "first call AX " << std::hex << log[0].value;
  ASSERT_GE(log.size(), 2u);
  EXPECT_TRUE(IsInt10(log[1], 0x0F00)) << "second call AX " << std::hex << log[1].value;
  EXPECT_EQ(gfx13::SavedMode, 0x3103);
  EXPECT_EQ(trig3d::CosTab[0], -128);
  EXPECT_NE(screeninfo::AdapterType, 0);
}

TEST_F(Startup, KeyClockBringsScreenInfoWithIt) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  demolib::Startup({Unit::KeyClock});
  EXPECT_EQ(screeninfo::AdapterType, screeninfo::kVgaColor);
  EXPECT_EQ(keyclock::ClockColor, 7);
  EXPECT_EQ(gfx13::ScreenSeg, 0);
}

TEST_F(Startup, AUnitListedTwiceInitialisesOnce) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  m.StartIoLog();
  demolib::Startup({Unit::Gfx13, Unit::Gfx13});
  const std::vector<pc::IoEvent> log = m.StopIoLog();
  int font_fetches = 0;
  for (const pc::IoEvent& e : log) {
    font_fetches += IsInt10(e, 0x1130) ? 1 : 0;
  }
  EXPECT_EQ(font_fetches, 1);
}

}  // namespace

namespace {

// The shared message record: the length covers the text, never more than the
// record's 30 bytes, whatever the length byte says.
TEST(MessageRecord, LengthCoversTheTextAndNoMoreThanTheRecord) {
  const demolib::MessageRecord r = demolib::MakeRecord(" two blanks ");
  EXPECT_EQ(r.length, 12);
  EXPECT_EQ(r.View(), " two blanks ");
  EXPECT_EQ(r.text[12], 0);
  const demolib::MessageRecord full = demolib::MakeRecord(std::string(31, 'x'));
  EXPECT_EQ(full.length, 30) << "cut to the record";
  demolib::MessageRecord lying = full;
  lying.length = 255;
  EXPECT_EQ(lying.View().size(), 30u);
  EXPECT_EQ(demolib::MessageRecord{}.View(), "");
}

}  // namespace
