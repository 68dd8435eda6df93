// The emulated VGA's the DAC: its write and read indices, the holding of red and green until blue, six bits a
// component, the pixel mask, written through its ports as a program writes them and scanned out with Render.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ports.h"
#include "tests/support/vga_rig.h"

namespace pc {
namespace {

using VgaDac = VgaTest;

TEST_F(VgaDac, DacIndexAdvancesOnlyAfterBlue) {
  vga_.Out(kDacWriteIndex, 10);
  vga_.Out(kDacData, 1);
  vga_.Out(kDacData, 2);
  EXPECT_EQ(vga_.DacWriteIndex(), 10);
  EXPECT_EQ(vga_.In(kDacWriteIndex), 10);
  vga_.Out(kDacData, 3);
  EXPECT_EQ(vga_.In(kDacWriteIndex), 11);
  vga_.Out(kDacData, 4);
  vga_.Out(kDacData, 5);
  vga_.Out(kDacData, 6);
  EXPECT_EQ(vga_.Dac(10), (Rgb6{1, 2, 3}));
  EXPECT_EQ(vga_.Dac(11), (Rgb6{4, 5, 6}));
}

TEST_F(VgaDac, DacWriteIndexWrapsFrom255To0) {
  SetDac(255, 1, 2, 3);
  EXPECT_EQ(vga_.In(kDacWriteIndex), 0);
  vga_.Out(kDacData, 7);
  vga_.Out(kDacData, 8);
  vga_.Out(kDacData, 9);
  EXPECT_EQ(vga_.Dac(0), (Rgb6{7, 8, 9}));
}

TEST_F(VgaDac, DacKeepsSixBitsOfEachComponent) {
  SetDac(5, 0x7F, 0xFF, 0x40);
  EXPECT_EQ(vga_.Dac(5), (Rgb6{0x3F, 0x3F, 0x00}));
  vga_.Out(kDacReadIndex, 5);
  EXPECT_EQ(vga_.In(kDacData), 0x3F);
}

TEST_F(VgaDac, DacReadIndexCyclesThroughComponentsAndAdvances) {
  SetDac(20, 10, 11, 12);
  SetDac(21, 13, 14, 15);
  vga_.Out(kDacReadIndex, 20);
  std::vector<uint8_t> read;
  for (int i = 0; i < 6; ++i) {
    read.push_back(vga_.In(kDacData));
  }
  EXPECT_EQ(read, (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  // Reading does not disturb the write index.
  EXPECT_EQ(vga_.In(kDacWriteIndex), 22);
}

TEST_F(VgaDac, DacStateTellsWhichIndexWasSetLast) {
  vga_.Out(kDacReadIndex, 3);
  EXPECT_EQ(vga_.In(kDacReadIndex), 3);
  vga_.Out(kDacWriteIndex, 3);
  EXPECT_EQ(vga_.In(kDacReadIndex), 0);
}

TEST_F(VgaDac, WriteIndexRestartsAtRedAfterAPartialEntry) {
  vga_.Out(kDacWriteIndex, 40);
  vga_.Out(kDacData, 9);  // red only, then a new index
  vga_.Out(kDacWriteIndex, 41);
  vga_.Out(kDacData, 1);
  vga_.Out(kDacData, 2);
  vga_.Out(kDacData, 3);
  EXPECT_EQ(vga_.Dac(41), (Rgb6{1, 2, 3}));
}

TEST_F(VgaDac, PixelMaskIsAndedAtScanOutAndResetByModeSet) {
  ASSERT_TRUE(vga_.SetMode(0x13, false));
  ram_[kWindow + 0] = 0xAB;
  vga_.Out(kDacMask, 0x0F);
  EXPECT_EQ(vga_.In(kDacMask), 0x0F);
  EXPECT_EQ(Render().At(0, 0), 0x0B);
  ASSERT_TRUE(vga_.SetMode(0x13, true));
  EXPECT_EQ(vga_.PixelMask(), 0xFF);
  EXPECT_EQ(Render().At(0, 0), 0xAB);
}

using VgaDacHold = VgaMachineTest;

// Red and green wait in the DAC until blue arrives: between the writes, a
// read-back and the picture both still show the old colour.
TEST_F(VgaDacHold, EntryChangesOnlyWhenBlueArrives) {
  SetMode(0x13);
  Poke(0xA000, 0, 9);
  Out(kDacWriteIndex, 9);
  Out(kDacData, 1);
  Out(kDacData, 2);
  Out(kDacData, 3);
  Out(kDacWriteIndex, 9);
  Out(kDacData, 40);
  Out(kDacData, 41);
  Out(kDacReadIndex, 9);
  EXPECT_EQ(In(kDacData), 1);
  EXPECT_EQ(In(kDacData), 2);
  EXPECT_EQ(In(kDacData), 3);
  Frame f = m_.Snapshot();
  EXPECT_EQ(f.palette[f.At(0, 0)], (Rgb6{1, 2, 3}));
  Out(kDacData, 42);
  f = m_.Snapshot();
  EXPECT_EQ(f.palette[f.At(0, 0)], (Rgb6{40, 41, 42}));
  Out(kDacReadIndex, 9);
  EXPECT_EQ(In(kDacData), 40);
  EXPECT_EQ(In(kDacData), 41);
  EXPECT_EQ(In(kDacData), 42);
}

}  // namespace
}  // namespace pc
