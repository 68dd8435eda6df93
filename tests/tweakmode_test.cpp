// tweakmode: the register records byte for byte, SetTweakMode's port
// sequence for the edge cases, the clear of video memory, and every record's
// picture as the emulated VGA scans it out from a pattern written into the
// memory layout the mode promises.

#include "lib/tweakmode.h"
#include "lib/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

using pc::IoEvent;
using Kind = pc::IoEvent::Kind;

// A word written to an index port: the register index in the low byte, its value in the high.
constexpr uint16_t IndexedWord(uint8_t reg, uint8_t value) { return static_cast<uint16_t>((value << 8) | reg); }

// A fresh machine in text mode 3 with the units reset, as a program starts.
class TweakModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    demolib::ResetForTest();
    tweakmode::ResetTweakMode();
    demolib::Startup({demolib::Unit::Gfx13});
  }
  void TearDown() override { tweakmode::ResetTweakMode(); }

  // scope_ refers to m_, so m_ has to be declared first: members are built in order and destroyed
  // in reverse, which keeps the machine alive for as long as the scope. Both exist before SetUp
  // runs.
  pc::Machine m_;
  pc::MachineScope scope_{m_};
};

struct State {
  uint16_t width, height, lines, logical;
  friend bool operator==(const State&, const State&) = default;
};
// Copies the four globals, so a state taken before a call can be compared with the one after it.
State Now() { return {tweakmode::ModeWidth, tweakmode::ModeHeight, tweakmode::DisplayLines, tweakmode::LogicalWidth}; }

// The port sequence of a whole mode set. Reads take their value from the
// recorded log at the same position, so the test checks that each
// read-modify-write writes back what was read, changed only in its one bit.
std::vector<IoEvent> ExpectedSequence(bool chained, uint8_t misc, const std::vector<uint16_t>& words, uint16_t width,
                                      const std::vector<IoEvent>& log) {
  std::vector<IoEvent> e;
  // e.size() is the position of the event about to be added, so the value comes from the matching
  // place in the log. If the log is too short the value is 0, and the comparison fails on length
  // anyway. The port and kind are still fixed by the expectation.
  auto read = [&](uint16_t port) {
    const uint16_t v = e.size() < log.size() ? log[e.size()].value : 0;
    e.push_back({Kind::In, port, v});
    return v;
  };
  e.push_back({Kind::Int, pc::kVideoBios, 0x0013});
  // Word 0604h puts 06h into sequencer register 4, which leaves the chain-4 bit 08h clear. The
  // chained variant skips it and keeps what the BIOS set for mode 13h.
  if (!chained) {
    e.push_back({Kind::OutW, pc::kSeqIndex, 0x0604});
  }
  // Sequencer register 0 holds the sequencer in synchronous reset while the miscellaneous output
  // register, which selects the dot clock, may change. Word 0300h further down releases it again.
  e.push_back({Kind::OutW, pc::kSeqIndex, 0x0100});
  if (misc != 0) {
    e.push_back({Kind::Out, pc::kMiscOutputWrite, misc});
  }
  e.push_back({Kind::OutW, pc::kSeqIndex, 0x0300});
  // Bit 7 of CRTC register 11h write-protects registers 00h to 07h. It has to be cleared before
  // the record's words go out, or the horizontal timing in them would be ignored.
  e.push_back({Kind::Out, pc::kCrtcIndex, 0x11});
  const uint16_t protect = read(pc::kCrtcData);
  e.push_back({Kind::Out, pc::kCrtcData, static_cast<uint16_t>(protect & 0x7F)});
  for (const uint16_t w : words) {
    e.push_back({Kind::OutW, pc::kCrtcIndex, w});
  }
  e.push_back({Kind::OutW, pc::kSeqIndex, 0x0F02});
  // The offset register is written after the record, so the caller's width overrides any 13h word
  // the record holds. For a width of 320, 320 / 8 = 28h and the word is 2813h.
  e.push_back({Kind::OutW, pc::kCrtcIndex, static_cast<uint16_t>((((width / 8) & 0xFF) << 8) | 0x13)});
  // Reading input status 1 resets the attribute controller's flip-flop, so the next write to its
  // shared port is taken as an index. The value read does not matter.
  read(pc::kInputStatus1);
  // 30h is index 10h, mode control, with bit 20h set as well. That bit keeps the display on;
  // without it the screen would go blank.
  e.push_back({Kind::Out, pc::kAttrIndexData, 0x30});
  const uint16_t attr = read(pc::kAttrDataRead);
  e.push_back({Kind::Out, pc::kAttrIndexData, static_cast<uint16_t>(attr | 0x20)});
  return e;
}

// Seventeen words, which fill the record completely. There is no word for register 13h, so the row
// offset comes from the width argument alone.
const std::vector<uint16_t> kRecord15Words = {IndexedWord(0x00, 0x5F), IndexedWord(0x01, 0x3F), IndexedWord(0x02, 0x40),
                                              IndexedWord(0x03, 0x82), IndexedWord(0x04, 0x4E), IndexedWord(0x05, 0x9A),
                                              IndexedWord(0x06, 0x23), IndexedWord(0x07, 0xB2), IndexedWord(0x08, 0x00),
                                              IndexedWord(0x09, 0x61), IndexedWord(0x10, 0x0A), IndexedWord(0x11, 0xAC),
                                              IndexedWord(0x12, 0xFF), IndexedWord(0x14, 0x40), IndexedWord(0x15, 0x07),
                                              IndexedWord(0x16, 0x17), IndexedWord(0x17, 0xA3)};
const std::vector<uint16_t> kRecord4Words = {IndexedWord(0x00, 0x6E), IndexedWord(0x01, 0x5D), IndexedWord(0x02, 0x5E),
                                             IndexedWord(0x03, 0x91), IndexedWord(0x04, 0x62), IndexedWord(0x05, 0x8F),
                                             IndexedWord(0x06, 0x62), IndexedWord(0x07, 0xF0), IndexedWord(0x09, 0x61),
                                             IndexedWord(0x10, 0x37), IndexedWord(0x11, 0x89), IndexedWord(0x12, 0x33),
                                             IndexedWord(0x13, 0x2F), IndexedWord(0x14, 0x00), IndexedWord(0x15, 0x3C),
                                             IndexedWord(0x16, 0x5C), IndexedWord(0x17, 0xE3)};

TEST(TweakModeTable, RecordsAreFortyTwoLittleEndianBytes) {
  static_assert(std::endian::native == std::endian::little, "the byte images below assume a little-endian host");
  EXPECT_EQ(sizeof(tweakmode::TweakModeTable), 672u);
  const auto r0 = std::bit_cast<std::array<uint8_t, 42>>(tweakmode::TweakModeTable[0]);
  // The 30 bytes not listed are zero, so the comparison also covers the unused word slots. The
  // first two bytes are the count, 2, followed by 0140h = 320, 00C8h = 200 and a misc value of 0.
  std::array<uint8_t, 42> e0{0x02, 0x00, 0x40, 0x01, 0xC8, 0x00, 0x00, 0x00, 0x14, 0x00, 0x17, 0xE3};
  EXPECT_EQ(r0, e0);
  const auto r15 = std::bit_cast<std::array<uint8_t, 42>>(tweakmode::TweakModeTable[15]);
  const std::array<uint8_t, 42> e15{0x11, 0x00, 0x00, 0x01, 0x00, 0x01, 0xE3, 0x00, 0x00, 0x5F, 0x01, 0x3F, 0x02, 0x40,
                                    0x03, 0x82, 0x04, 0x4E, 0x05, 0x9A, 0x06, 0x23, 0x07, 0xB2, 0x08, 0x00, 0x09, 0x61,
                                    0x10, 0x0A, 0x11, 0xAC, 0x12, 0xFF, 0x14, 0x40, 0x15, 0x07, 0x16, 0x17, 0x17, 0xA3};
  EXPECT_EQ(r15, e15);
  const auto& r4 = tweakmode::TweakModeTable[4];
  EXPECT_EQ(std::vector<uint16_t>(r4.crtc.begin(), r4.crtc.end()), kRecord4Words);
}

// display_lines is twice the height for heights up to 240 and the height itself above that: 224
// gives 448, but 256 stays 256.
struct Geometry {
  uint16_t n, width, height, misc, display_lines;
};
// Per record: word count, size, misc output and the derived display lines.
// clang-format off
constexpr std::array<Geometry, 16> kGeometry = {{
    {2, 320, 200, 0x00, 400},   {10, 320, 240, 0xE3, 480}, {8, 360, 200, 0xE7, 400},
    {16, 360, 240, 0xE7, 480},  {17, 376, 282, 0xE7, 282}, {3, 320, 400, 0xE3, 400},
    {10, 320, 480, 0xE3, 480},  {9, 360, 400, 0xE7, 400},  {17, 360, 480, 0xE7, 480},
    {15, 360, 360, 0xE7, 360},  {17, 376, 308, 0xE7, 308}, {17, 376, 564, 0xE7, 564},
    {8, 256, 200, 0xE3, 400},   {17, 256, 224, 0xE3, 448}, {16, 256, 240, 0xE3, 480},
    {17, 256, 256, 0xE3, 256},
}};
// clang-format on

TEST(TweakModeTable, EveryRecordsCountSizeMiscAndAddressingWords) {
  for (int i = 0; i < 16; ++i) {
    const auto& r = tweakmode::TweakModeTable[static_cast<size_t>(i)];
    const Geometry& g = kGeometry[static_cast<size_t>(i)];
    EXPECT_EQ(r.n, g.n) << i;
    EXPECT_EQ(r.width, g.width) << i;
    EXPECT_EQ(r.height, g.height) << i;
    EXPECT_EQ(r.misc, g.misc) << i;
    // Slots past the count must be zero, so the scan below looks at the counted words alone.
    for (size_t k = r.n; k < r.crtc.size(); ++k) {
      EXPECT_EQ(r.crtc[k], 0) << "record " << i << " word " << k << " past the count";
    }
    const std::vector<uint16_t> used(r.crtc.begin(), r.crtc.begin() + r.n);
    auto has = [&](uint16_t w) { return std::find(used.begin(), used.end(), w) != used.end(); };
    if (i < 15) {
      EXPECT_TRUE(has(IndexedWord(0x14, 0x00)) && has(IndexedWord(0x17, 0xE3))) << "record " << i << " byte addressing";
    } else {
      EXPECT_TRUE(has(IndexedWord(0x14, 0x40)) && has(IndexedWord(0x17, 0xA3))) << "record 15 doubleword addressing";
    }
    // The low byte of a word is its register index, so this finds the records that bring their own
    // row offset in register 13h.
    const bool sets_offset = std::any_of(used.begin(), used.end(), [](uint16_t w) { return (w & 0xFF) == 0x13; });
    EXPECT_EQ(sets_offset, i == 4 || i == 8 || i == 9 || i == 10 || i == 11 || i == 13) << i;
  }
}

TEST_F(TweakModeTest, GeometryOfEveryRecordAfterTheCall) {
  for (uint16_t i = 0; i < 16; ++i) {
    // The width passed differs from the record's own by 8, which shows that LogicalWidth follows
    // the argument while ModeWidth follows the record. Record 0 ends with 320 and 328.
    tweakmode::SetTweakMode(i, static_cast<uint16_t>(kGeometry[i].width + 8));
    const Geometry& g = kGeometry[i];
    EXPECT_EQ(Now(), (State{g.width, g.height, g.display_lines, static_cast<uint16_t>(g.width + 8)})) << i;
  }
}

TEST_F(TweakModeTest, OutOfRangeModesTouchNothing) {
  tweakmode::SetTweakMode(3, 360);
  // A mark in video memory: a mode set that got as far as the clear would wipe it.
  pc::Poke(0xA000, 0, 0x77);  // plane 0..3 at 0 under the all-planes map mask
  const State before = Now();
  const uint8_t seq4 = m_.vga().Seq(4), crtc13 = m_.vga().Crtc(0x13), misc = m_.vga().Misc();
  // 16 is the first index past the table and 254 lies just below the special value 255. The other
  // two catch a mode cut down to a byte: 256 would become record 0, and FFFFh would become 255.
  for (const auto& [mode, width] : {std::pair<uint16_t, uint16_t>{16, 320}, {254, 256}, {256, 256}, {0xFFFF, 1}}) {
    m_.StartIoLog();
    tweakmode::SetTweakMode(mode, width);
    EXPECT_TRUE(m_.StopIoLog().empty()) << "mode " << mode << " made a BIOS call or touched a port";
    EXPECT_EQ(Now(), before) << mode;
  }
  EXPECT_EQ(m_.vga().Seq(4), seq4);
  EXPECT_EQ(m_.vga().Crtc(0x13), crtc13);
  EXPECT_EQ(m_.vga().Misc(), misc);
  EXPECT_EQ(pc::Peek(0xA000, 0), 0x77);
}

TEST_F(TweakModeTest, ChainedTwoFiftySixSequenceAndState) {
  pc::Fill({.off = 0, .seg = 0xA000}, 0x5A, 0x10000);
  m_.StartIoLog();
  tweakmode::SetTweakMode(255, 256);
  const auto log = m_.StopIoLog();
  EXPECT_EQ(log, ExpectedSequence(true, 0xE3, kRecord15Words, 256, log));
  EXPECT_EQ(Now(), (State{256, 256, 256, 256}));
  EXPECT_EQ(m_.vga().Crtc(0x13), 0x20);
  EXPECT_NE(m_.vga().Seq(4) & 0x08, 0) << "chain-4 stays on";
  EXPECT_EQ(m_.vga().Crtc(0x14), 0x40);
  EXPECT_EQ(m_.vga().Crtc(0x00), 0x5F) << "registers 00h..07h were unlocked before the record";
  EXPECT_EQ(m_.vga().Misc(), 0xE3);
  EXPECT_NE(m_.vga().Attr(0x10) & 0x20, 0) << "pixel panning compatibility";
  // The loop leaves out the last two bytes because the clear does not reach them.
  for (uint32_t off = 0; off < 65534; ++off) {
    ASSERT_EQ(pc::Peek(0xA000, static_cast<uint16_t>(off)), 0) << "offset " << off;
  }
}

TEST_F(TweakModeTest, UnchainedThreeTwentyByTwoHundredLeavesMiscAlone) {
  m_.StartIoLog();
  tweakmode::SetTweakMode(0, 320);
  const auto log = m_.StopIoLog();
  EXPECT_EQ(log, ExpectedSequence(false, 0, {IndexedWord(0x14, 0x00), IndexedWord(0x17, 0xE3)}, 320, log));
  for (const IoEvent& e : log) {
    EXPECT_NE(e.port, pc::kMiscOutputWrite) << "the miscellaneous output register was written";
  }
  EXPECT_EQ(Now(), (State{320, 200, 400, 320}));
  EXPECT_EQ(m_.vga().Crtc(0x13), 0x28);
  EXPECT_EQ(m_.vga().Seq(4), 0x06);
}

TEST_F(TweakModeTest, RecordFourWritesTheOffsetTwice) {
  m_.StartIoLog();
  tweakmode::SetTweakMode(4, 376);
  const auto log = m_.StopIoLog();
  EXPECT_EQ(log, ExpectedSequence(false, 0xE7, kRecord4Words, 376, log));
  // Record 4 holds the word 2F13h itself, and the width gives the same one, since 376 / 8 = 47 =
  // 2Fh. Any other width would make the second write differ from the first.
  const auto offset_writes =
      std::count(log.begin(), log.end(), IoEvent{Kind::OutW, pc::kCrtcIndex, IndexedWord(0x13, 0x2F)});
  EXPECT_EQ(offset_writes, 2);
}

TEST_F(TweakModeTest, RecordFifteenByIndexIsUnchainedWithDoublewordAddressing) {
  m_.StartIoLog();
  // Index 15 and mode 255 send the same record; the difference is that 255 leaves chain-4 on,
  // while 15 turns it off like any other index.
  tweakmode::SetTweakMode(15, 256);
  const auto log = m_.StopIoLog();
  EXPECT_EQ(log, ExpectedSequence(false, 0xE3, kRecord15Words, 256, log));
  EXPECT_EQ(m_.vga().Seq(4) & 0x08, 0) << "chain-4 off";
  EXPECT_EQ(m_.vga().Crtc(0x14), 0x40);
  EXPECT_EQ(m_.vga().Crtc(0x17), 0xA3);
  // The CRTC fetches doublewords: the byte of pixel (x, y) sits in plane
  // x mod 4 at 4 * (y * 64 + x div 4), only every fourth plane address.
  auto pattern = [](int x, int y) { return static_cast<uint8_t>(x * 3 + y * 7 + (x * y >> 6)); };
  for (int p = 0; p < 4; ++p) {
    // The map mask limits the writes to plane p: for p = 2 the word is 0402h. Pixel (5, 1) then
    // goes to plane 1 at 4 * (64 + 1) = 260.
    pc::OutW(pc::kSeqIndex, static_cast<uint16_t>(((1 << p) << 8) | 0x02));
    for (int y = 0; y < 256; ++y) {
      for (int x = p; x < 256; x += 4) {
        pc::Poke(0xA000, static_cast<uint16_t>(4 * (y * 64 + x / 4)), pattern(x, y));
      }
    }
  }
  const pc::Frame f = m_.Snapshot();
  // The size is asserted before the pixel loop because the loop indexes a 256 by 256 buffer.
  ASSERT_EQ(f.width, 256);
  ASSERT_EQ(f.height, 256);
  // Starting from a copy of the snapshot keeps its other fields equal, so the comparison turns on
  // the pixels.
  pc::Frame expected = f;
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      expected.pixels[static_cast<size_t>(y * 256 + x)] = pattern(x, y);
    }
  }
  EXPECT_TRUE(testing_support::FramesMatch(f, expected));
}

TEST_F(TweakModeTest, OffsetRegisterGetsOnlyTheLowEightBitsOfWidthOverEight) {
  struct Case {
    uint16_t width;
    uint8_t offset;
  };
  // 2047 / 8 = 255 still fits the register; 2048 / 8 = 256 leaves 00h and 2056 / 8 = 257 leaves
  // 01h. 327 and 7 show that the division drops the remainder. LogicalWidth keeps the full
  // argument in every case, so above 2047 it no longer agrees with the row offset in the register.
  for (const Case c : {Case{320, 0x28}, Case{327, 0x28}, Case{2047, 0xFF}, Case{2048, 0x00}, Case{2056, 0x01},
                       Case{65535, 0xFF}, Case{7, 0x00}}) {
    tweakmode::SetTweakMode(0, c.width);
    EXPECT_EQ(m_.vga().Crtc(0x13), c.offset) << c.width;
    EXPECT_EQ(tweakmode::LogicalWidth, c.width);
  }
}

// The clear on its own: the BIOS mode set before it already zeroes the whole
// window, so only the clear itself shows that the window's last word is left.
TEST_F(TweakModeTest, ClearStopsShortOfTheWindowsLastWord) {
  tweakmode::SetTweakMode(255, 256);
  // The fill comes after the mode set, so the zeros found below can come from nothing but
  // ClearVideoMemory.
  pc::Fill({.off = 0, .seg = 0xA000}, 0xA5, 0x10000);
  tweakmode::ClearVideoMemory();
  EXPECT_EQ(pc::Peek(0xA000, 0), 0);
  EXPECT_EQ(pc::Peek(0xA000, 65533), 0);
  EXPECT_EQ(pc::Peek(0xA000, 65534), 0xA5);
  EXPECT_EQ(pc::Peek(0xA000, 65535), 0xA5);

  tweakmode::SetTweakMode(0, 320);  // unchained: the map mask is 0Fh after the call
  pc::Fill({.off = 0, .seg = 0xA000}, 0xA5, 0x10000);
  tweakmode::ClearVideoMemory();
  for (int p = 0; p < 4; ++p) {
    // The planes are inspected directly, because in an unchained mode a read by the CPU returns
    // one selected plane, while a write reaches all four under map mask 0Fh.
    const uint8_t* plane = m_.vga().Plane(p);
    size_t nonzero = 0;
    for (size_t a = 0; a < 65534; ++a) {
      nonzero += plane[a] != 0;
    }
    EXPECT_EQ(nonzero, 0u) << "plane " << p;
    EXPECT_EQ(plane[65534], 0xA5) << "plane " << p;
    EXPECT_EQ(plane[65535], 0xA5) << "plane " << p;
  }
}

TEST_F(TweakModeTest, AttributeWriteLandsOnTheIndexWhateverTheFlipFlop) {
  tweakmode::SetTweakMode(255, 256);
  const uint8_t mode_control = m_.vga().Attr(pc::kAttrModeControl);
  // Leave the flip-flop in its data state, then set the mode again.
  pc::In(pc::kInputStatus1);
  // This write is taken as an index, which leaves the controller waiting for data. Without a
  // status read first, the next index sent would be stored in a register instead.
  pc::Out(pc::kAttrIndexData, 0x30);
  m_.StartIoLog();
  tweakmode::SetTweakMode(255, 256);
  const auto log = m_.StopIoLog();
  const auto at = std::find(log.begin(), log.end(), IoEvent{Kind::Out, pc::kAttrIndexData, 0x30});
  // Both checks guard the std::prev below: the index write must exist and must not be the first
  // event.
  ASSERT_NE(at, log.end());
  ASSERT_NE(at, log.begin());
  EXPECT_EQ(std::prev(at)->kind, Kind::In);
  EXPECT_EQ(std::prev(at)->port, pc::kInputStatus1) << "3DAh is read just before the index write";
  EXPECT_EQ(m_.vga().Attr(pc::kAttrModeControl), mode_control);
  EXPECT_NE(mode_control & 0x20, 0);
  EXPECT_NE(mode_control & 0x41, 0) << "still 256-colour graphics";
}

TEST_F(TweakModeTest, CallerTableIsReadThroughTheTablePointer) {
  // A copy, so the changes do not reach the shared table. It lives no longer than this test body,
  // and neither does the use of TweakTablePtr while it points here.
  std::array<tweakmode::TweakModeRecord, 16> mine = tweakmode::TweakModeTable;
  mine[2].height = 241;    // above 240: not doubled
  // Record 2 has 8 words of its own, so the count also sends its nine zero slots. Without the cap,
  // the loop would run on into the records that follow.
  mine[2].n = 40;          // more words than a record holds: only its 17 are sent
  mine[3].height = 40000;  // negative as a signed word: doubled, wrapping
  tweakmode::TweakTablePtr = mine.data();

  m_.StartIoLog();
  tweakmode::SetTweakMode(2, 360);
  const auto log = m_.StopIoLog();
  EXPECT_EQ(tweakmode::DisplayLines, 241);
  // Only word writes to the CRTC index port are counted. The unlocking of register 11h uses byte
  // writes and so does not add to the total.
  const auto crtc_words = std::count_if(
      log.begin(), log.end(), [](const IoEvent& e) { return e.kind == Kind::OutW && e.port == pc::kCrtcIndex; });
  EXPECT_EQ(crtc_words, 17 + 1);  // the record's 17 slots and the width

  tweakmode::SetTweakMode(3, 360);
  // 40000 is -25536 as a signed word and so falls under the limit of 240. Doubled it is 80000,
  // which leaves 14464 in 16 bits.
  EXPECT_EQ(tweakmode::DisplayLines, static_cast<uint16_t>(80000 % 65536));
  // The pointer already refers to this array, so the new height must be seen by the next call
  // without setting the pointer again. 240 is the largest height that is doubled.
  mine[4].height = 240;
  tweakmode::SetTweakMode(4, 376);
  EXPECT_EQ(tweakmode::DisplayLines, 480);
}

// Every record shows a pattern written into its layout at its own size.
uint8_t Pattern(int x, int y) { return static_cast<uint8_t>(x + 7 * y + (x * y >> 5)); }

TEST_F(TweakModeTest, EveryRecordShowsItsLayoutAtItsSize) {
  for (uint16_t mode = 0; mode < 16; ++mode) {
    const bool chained = mode == 15;  // record 15 as credits uses it
    const uint16_t width = kGeometry[mode].width, height = kGeometry[mode].height;
    tweakmode::SetTweakMode(chained ? 255 : mode, width);
    if (chained) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // With chain-4 on, memory is one byte per pixel in reading order, and 256 by 256 pixels
          // fill the 64 KB window exactly.
          pc::Poke(0xA000, static_cast<uint16_t>(y * tweakmode::LogicalWidth + x), Pattern(x, y));
        }
      }
    } else {
      for (int p = 0; p < 4; ++p) {
        pc::OutW(pc::kSeqIndex, static_cast<uint16_t>(((1 << p) << 8) | 0x02));  // map mask: plane p only
        for (int y = 0; y < height; ++y) {
          for (int x = p; x < width; x += 4) {
            // Four neighbouring pixels share one address, one in each plane, so a row takes
            // LogicalWidth / 4 bytes. In record 1, pixel (5, 2) is in plane 1 at 2 * 80 + 1 = 161.
            pc::Poke(0xA000, static_cast<uint16_t>(y * (tweakmode::LogicalWidth / 4) + x / 4), Pattern(x, y));
          }
        }
      }
    }
    const pc::Frame f = m_.Snapshot();
    ASSERT_EQ(f.width, width) << "record " << mode;
    // The frame counts rows of pixels, not scan lines: record 0 displays 400 lines but must give a
    // frame 200 high.
    ASSERT_EQ(f.height, height) << "record " << mode;
    pc::Frame expected = f;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        expected.pixels[static_cast<size_t>(y * width + x)] = Pattern(x, y);
      }
    }
    EXPECT_TRUE(testing_support::FramesMatch(f, expected, "record-" + std::to_string(mode)));
  }
}

TEST_F(TweakModeTest, RefreshRatesFromTheRegisters) {
  gfx13::SetVideoMode(0x13);
  // 25.175 MHz dot clock, 100 characters of 8 dots, 449 lines.
  const double mode13 = 25'175'000.0 / (800.0 * 449.0);
  EXPECT_NEAR(m_.vga().GetTiming().RefreshHz(), mode13, 1e-6);
  EXPECT_NEAR(mode13, 70.086, 0.001);
  tweakmode::SetTweakMode(255, 256);
  // Record 15: horizontal total 5Fh + 5 = 100 characters; vertical total
  // 23h with bit 9 from overflow bit 5 = 223h, + 2 = 549 lines.
  const double rec15 = 25'175'000.0 / (800.0 * 549.0);
  EXPECT_NEAR(m_.vga().GetTiming().RefreshHz(), rec15, 1e-6);
  // The machine takes the new timing from the next refresh on.
  m_.RunRefreshes(2);
  EXPECT_NEAR(m_.Snapshot().refresh_hz, rec15, 1e-6);
  EXPECT_NEAR(rec15, 57.32, 0.01);
}

}  // namespace
