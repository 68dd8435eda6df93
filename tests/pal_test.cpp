// pal::SetPaletteEntry: index then red, green, blue, written unchanged.

#include "lib/pal.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace {

TEST(Pal, WritesIndexThenRedGreenBlueUnchanged) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  // SetPaletteEntry takes no machine argument, so the scope has to be in place before the call.
  pc::MachineScope scope(m);
  m.StartIoLog();
  // 70 and 255 exceed the DAC's six-bit maximum of 63, so masking or scaling before the port write
  // would show.
  pal::SetPaletteEntry(200, 70, 1, 255);
  using K = pc::IoEvent::Kind;
  const std::vector<pc::IoEvent> want = {{K::Out, pc::kDacWriteIndex, 200},
                                         {K::Out, pc::kDacData, 70},
                                         {K::Out, pc::kDacData, 1},
                                         {K::Out, pc::kDacData, 255}};
  // Comparing the whole log also catches an extra, missing or reordered access.
  EXPECT_EQ(m.StopIoLog(), want);
}

TEST(Pal, EntriesLandInTheDac) {
  pc::Machine m(pc::MachineConfig::VgaColor());
  pc::MachineScope scope(m);
  const struct {
    uint8_t index, r, g, b;
  } entries[] = {{0, 0, 0, 0}, {1, 63, 0, 31}, {128, 10, 20, 30}, {255, 63, 63, 63}};
  // All entries are written before any is read back, so one write disturbing another entry is
  // noticed.
  for (const auto& e : entries) {
    pal::SetPaletteEntry(e.index, e.r, e.g, e.b);
  }
  for (const auto& e : entries) {
    // The int conversion makes a failure print the index as a number, not a character.
    EXPECT_EQ(m.vga().Dac(e.index), (pc::Rgb6{e.r, e.g, e.b})) << int{e.index};
  }
}

}  // namespace
