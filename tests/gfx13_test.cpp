// gfx13: mode words on the start-up screens, the BIOS calls of SetVideoMode,
// the retrace wait, PutPixel's addressing, the odd counts of ClearBuffer and
// CopyBuffer, and the font pointer. Each test builds its own machine.

#include "lib/gfx13.h"
#include "lib/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace {

// The config comes in by value, so the preset is changed only in this copy.
pc::MachineConfig Screen(pc::MachineConfig config, int rows) {
  config.start_rows = rows;
  return config;
}
pc::MachineConfig Vga25() { return Screen(pc::MachineConfig::VgaColor(), 25); }
pc::MachineConfig Vga50() { return Screen(pc::MachineConfig::VgaColor(), 50); }
pc::MachineConfig Ega43() { return Screen(pc::MachineConfig::EgaColor(9), 43); }

// The machine's INT 10h calls, as (vector, AX on entry).
std::vector<pc::IoEvent> VideoInts(const std::vector<pc::IoEvent>& log) {
  std::vector<pc::IoEvent> out;
  for (const pc::IoEvent& e : log) {
    // For an Int event the port field holds the interrupt vector, so the kind must be tested too:
    // a port access with the same number would otherwise count as a BIOS call.
    if (e.kind == pc::IoEvent::Kind::Int && e.port == pc::kVideoBios) {
      out.push_back(e);
    }
  }
  return out;
}
// Builds an event in the shape VideoInts returns, so comparing whole vectors checks the calls,
// their order and that there are no extra ones.
pc::IoEvent Int10(uint16_t ax) { return {pc::IoEvent::Kind::Int, pc::kVideoBios, ax}; }

// The unit under test keeps its state in namespace variables (SavedMode, ScreenPtr, RomFont and
// others), which outlive each test's machine. Resetting on both sides keeps one test's pointers
// and modes out of the next.
class Gfx13 : public ::testing::Test {
 protected:
  void SetUp() override { gfx13::ResetGfx13(); }
  void TearDown() override { gfx13::ResetGfx13(); }
};

struct StartScreen {
  const char* name;
  pc::MachineConfig (*config)();
  // Mode number in the low byte, last row in the high byte when flagged: 50 rows end at row 49 =
  // 31h, hence 3103h.
  uint16_t mode_word;
};

TEST_F(Gfx13, GetVideoModeFlagsOnlyScreensOf44RowsOrMore) {
  const StartScreen screens[] = {
      {"25-row VGA", Vga25, 0x0003},
      {"43-row EGA: last row 42 is below the flag's threshold", Ega43, 0x0003},
      {"50-row VGA: last row 49 in the high byte", Vga50, 0x3103},
  };
  for (const StartScreen& s : screens) {
    pc::Machine m(s.config());
    // The pc:: calls name no machine, so the scope has to tell them which one to use. Declared
    // after m, it is destroyed before it.
    pc::MachineScope scope(m);
    EXPECT_EQ(gfx13::GetVideoMode(), s.mode_word) << s.name;
    gfx13::InitGfx13();
    EXPECT_EQ(gfx13::SavedMode, s.mode_word) << s.name;
  }
}

// The threshold on its own, by the BIOS byte: 43 (a 44-row screen) is the
// first last-row number that goes into the high byte.
TEST_F(Gfx13, GetVideoModeFlagsFromLastRow43) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  const struct {
    uint8_t last_row;
    uint16_t mode_word;
  } cases[] = {{24, 0x0003}, {42, 0x0003}, {43, 0x2B03}, {44, 0x2C03}, {49, 0x3103}, {0xFF, 0xFF03}};
  for (const auto& k : cases) {
    // Changes just the BIOS byte, not the screen, so GetVideoMode has to read it afresh on every
    // call. FFh would be -1 as a signed byte and miss the threshold; FF03h therefore needs an
    // unsigned comparison.
    pc::Poke(pc::bda::kSegment, pc::bda::kRowsMinusOne, k.last_row);
    EXPECT_EQ(gfx13::GetVideoMode(), k.mode_word) << "last row " << int{k.last_row};
  }
}

// A program's exit: from mode 13h back to SavedMode. The 43-row EGA screen
// was saved as plain 0003h, so it comes back with 25 rows.
TEST_F(Gfx13, RestoringSavedModeGivesBackTheStartScreen) {
  const struct {
    const char* name;
    pc::MachineConfig (*config)();
    uint8_t last_row;
  } cases[] = {{"25-row VGA", Vga25, 24}, {"43-row EGA", Ega43, 24}, {"50-row VGA", Vga50, 49}};
  for (const auto& k : cases) {
    pc::Machine m(k.config());
    pc::MachineScope scope(m);
    // Must come before the switch to mode 13h, because this is where SavedMode is taken.
    gfx13::InitGfx13();
    gfx13::SetVideoMode(0x0013);
    // Stops here if mode 13h was not set; otherwise the checks after the restore could pass with
    // nothing restored.
    ASSERT_EQ(gfx13::GetVideoMode() & 0xFF, 0x13) << k.name;
    // The saved word picks the path: 3103h has a high byte and loads the 8x8 font again for 50
    // rows, while 0003h is a plain mode set.
    gfx13::SetVideoMode(gfx13::SavedMode);
    EXPECT_EQ(gfx13::GetVideoMode(), gfx13::SavedMode) << k.name;
    EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), k.last_row) << k.name;
  }
}

TEST_F(Gfx13, InitPointsTheDrawTargetAtTheScreenAndFetchesTheRomFont) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  gfx13::InitGfx13();
  EXPECT_EQ(gfx13::ScreenPtr, gfx13::VideoPtr);
  EXPECT_EQ(gfx13::ScreenPtr, (pc::FarPtr{.off = 0, .seg = 0xA000}));
  EXPECT_EQ(gfx13::ScreenSeg, 0xA000);
  for (int y = 0; y < 200; ++y) {
    ASSERT_EQ(gfx13::RowOffset[y], y * 320) << y;
  }
  // Row 199 plus x = 319 gives 63999, the last byte of a 64000-byte screen. The value is above
  // 32767, so it needs an unsigned 16-bit or wider entry.
  EXPECT_EQ(gfx13::RowOffset[199], 63680);

  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kCharGenerator, pc::video::kFontInfo);
  r.SetBH(pc::video::kFontInfoRom8x8);
  // Asks the BIOS directly for the same font, which comes back in ES:BP, as a reference
  // independent of RomFont.
  pc::Int(pc::kVideoBios, r);
  EXPECT_EQ(gfx13::RomFontKind, 3);
  EXPECT_EQ(gfx13::RomFont, (pc::FarPtr{.off = r.bp, .seg = r.es}));
  // 'A' has ink somewhere in its eight rows; character 0 has none.
  int ink_a = 0, ink_0 = 0;
  for (int row = 0; row < 8; ++row) {
    // Each character takes eight consecutive bytes, one per row, so 'A' (65) starts 520 bytes into
    // the font. OR-ing the rows gives nonzero if a single one has ink.
    ink_a |= pc::Peek(gfx13::RomFont.seg, static_cast<uint16_t>(gfx13::RomFont.off + 8 * 'A' + row));
    ink_0 |= pc::Peek(gfx13::RomFont.seg, static_cast<uint16_t>(gfx13::RomFont.off + row));
  }
  EXPECT_NE(ink_a, 0);
  EXPECT_EQ(ink_0, 0);
}

TEST_F(Gfx13, LoadRomFontKeepsTheSelectorAndThePointer) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  for (uint8_t kind : {uint8_t{6}, uint8_t{2}, uint8_t{3}}) {
    gfx13::LoadRomFont(kind);
    pc::Regs r;
    r.ax = pc::video::Ax(pc::video::kCharGenerator, pc::video::kFontInfo);
    r.SetBH(kind);
    pc::Int(pc::kVideoBios, r);
    EXPECT_EQ(gfx13::RomFontKind, kind);
    EXPECT_EQ(gfx13::RomFont, (pc::FarPtr{.off = r.bp, .seg = r.es})) << int{kind};
  }
}

struct ModeSet {
  const char* name;
  pc::MachineConfig (*config)();
  uint16_t set;
  // Can differ from the word set: 0113h reads back as 3103h, since the high byte returned is the
  // real last row, not the one passed in.
  uint16_t then_get;
  uint8_t last_row;
};

TEST_F(Gfx13, SetVideoModeHighByteMeansMode3With8x8Font) {
  const ModeSet cases[] = {
      {"3103h on a VGA gives 50 rows", Vga25, 0x3103, 0x3103, 49},
      {"0113h: the low byte is ignored", Vga25, 0x0113, 0x3103, 49},
      {"FF07h: the low byte is ignored", Vga25, 0xFF07, 0x3103, 49},
      {"0013h is mode 13h", Vga25, 0x0013, 0x0013, 24},
      {"0003h from 50 rows gives back 25", Vga50, 0x0003, 0x0003, 24},
      {"0003h from 43 rows gives back 25", Ega43, 0x0003, 0x0003, 24},
      {"0103h on an EGA gives 43 rows, which GetVideoMode does not flag", Ega43, 0x0103, 0x0003, 42},
  };
  for (const ModeSet& k : cases) {
    pc::Machine m(k.config());
    pc::MachineScope scope(m);
    gfx13::SetVideoMode(k.set);
    EXPECT_EQ(gfx13::GetVideoMode(), k.then_get) << k.name;
    // Rows are compared for text modes only; the 24 in the 0013h entry is not used.
    if (k.then_get != 0x0013) {
      EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), k.last_row) << k.name;
    }
  }
}

TEST_F(Gfx13, SetVideoModeOn43RowEgaSetsCursorAndPrintScreen) {
  pc::Machine m(Ega43());
  pc::MachineScope scope(m);
  // Logging starts once the machine is up, so the list holds only what SetVideoMode does.
  m.StartIoLog();
  gfx13::SetVideoMode(0x2A03);
  const std::vector<pc::IoEvent> ints = VideoInts(m.StopIoLog());
  // In order: set mode 3, load the 8x8 font, ask for font information, set the cursor shape,
  // select the print-screen routine. The log keeps AX alone, so the cursor's CX is checked through
  // the BIOS data below.
  const std::vector<pc::IoEvent> want = {Int10(0x0003), Int10(0x1112), Int10(0x1130), Int10(0x0100), Int10(0x1200)};
  EXPECT_EQ(ints, want);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), 42);
  // Start line 6, end line 0, as CX = 0600h.
  EXPECT_EQ(pc::PeekW(pc::bda::kSegment, pc::bda::kCursorShape), 0x0600);
  EXPECT_EQ(gfx13::GetVideoMode(), 0x0003);
}

TEST_F(Gfx13, SetVideoModeOn50RowVgaMakesNoCursorOrPrintScreenCall) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  m.StartIoLog();
  gfx13::SetVideoMode(0x3103);
  const std::vector<pc::IoEvent> ints = VideoInts(m.StopIoLog());
  const std::vector<pc::IoEvent> want = {Int10(0x0003), Int10(0x1112), Int10(0x1130)};
  EXPECT_EQ(ints, want);
}

TEST_F(Gfx13, SetVideoModeWithZeroHighByteIsOneBiosCall) {
  // Starting with 43 rows already on screen shows that the extra calls depend on the word passed,
  // not on the screen found.
  pc::Machine m(Ega43());
  pc::MachineScope scope(m);
  m.StartIoLog();
  gfx13::SetVideoMode(0x0013);
  const std::vector<pc::IoEvent> want = {Int10(0x0013)};
  EXPECT_EQ(VideoInts(m.StopIoLog()), want);
}

// The polling loops below have empty bodies, so the machine's time has to move on while they read
// this port.
bool InRetrace() { return (pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0; }

TEST_F(Gfx13, WaitRetraceEnteredDuringRetraceReturnsWhenThatOneEnds) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  gfx13::SetVideoMode(0x0013);
  while (!InRetrace()) {
  }
  // Read inside a retrace that is already counted; the end of that retrace must not raise the
  // number.
  const uint64_t retraces = m.Retraces();
  gfx13::WaitRetrace();
  EXPECT_EQ(m.Retraces(), retraces) << "waited through another retrace";
  EXPECT_FALSE(InRetrace());
}

TEST_F(Gfx13, WaitRetraceEnteredOutsideRetraceWaitsForTheNextToEnd) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  gfx13::SetVideoMode(0x0013);
  // Enter a retrace, then leave it, so that WaitRetrace starts just after one has ended. With the
  // second loop alone, the start could be anywhere in the frame.
  while (!InRetrace()) {
  }
  while (InRetrace()) {
  }
  const uint64_t retraces = m.Retraces();
  gfx13::WaitRetrace();
  EXPECT_EQ(m.Retraces(), retraces + 1);
  EXPECT_FALSE(InRetrace());
}

TEST_F(Gfx13, PutPixelUsesRowOffsetAndOnlyTheSegmentOfScreenPtr) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  gfx13::InitGfx13();
  const pc::FarPtr buffer = pc::Alloc(64000);
  // Zeroed so that the count at the end sees only PutPixel's bytes; this is also why every colour
  // in the cases is nonzero.
  pc::Fill(buffer, 0, 64000);
  gfx13::ScreenPtr = {.off = 0x0100, .seg = buffer.seg};  // the offset is not used
  struct {
    int16_t x, y;
    uint8_t color;
    uint16_t offset;
  } cases[] = {{0, 0, 1, 0}, {319, 199, 2, 63999}, {5, 1, 3, 325}, {-1, 1, 4, 319}};
  for (const auto& k : cases) {
    gfx13::PutPixel(k.x, k.y, k.color);
    EXPECT_EQ(pc::Peek(buffer.seg, k.offset), k.color) << k.x << "," << k.y;
  }
  int written = 0;
  for (uint16_t off = 0; off < 64000; ++off) {
    written += pc::Peek(buffer.seg, off) != 0 ? 1 : 0;
  }
  EXPECT_EQ(written, 4);
}

struct CountCase {
  uint16_t count;
  // How many bytes from the start must change; CopyBuffer's cases round an odd count down, 5 to 4.
  uint16_t bytes;
};

// The run time's largest block: 65,520 bytes.
constexpr uint32_t kBlock = 0xFFF0;

TEST_F(Gfx13, ClearBufferCoversAnOddCount) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  const pc::FarPtr buffer = pc::Alloc(kBlock);
  // 65519 is one less than the block, so a single untouched byte remains to show an overrun. Count
  // 0 must change nothing, not wrap round to the whole segment.
  for (const CountCase k : {CountCase{0, 0}, CountCase{1, 1}, CountCase{5, 5}, CountCase{6, 6}, CountCase{64000, 64000},
                            CountCase{65519, 65519}}) {
    // Refilled for each count, or zeros left by an earlier pass would hide bytes that were not
    // cleared.
    pc::Fill(buffer, 0xAB, kBlock);
    gfx13::ClearBuffer(buffer, k.count);
    for (uint32_t i = 0; i < kBlock; ++i) {
      ASSERT_EQ(pc::Peek(buffer.seg, static_cast<uint16_t>(i)), i < k.bytes ? 0 : 0xAB)
          << "count " << k.count << " byte " << i;
    }
  }
}

TEST_F(Gfx13, CopyBufferLeavesTheOddLastByte) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  const pc::FarPtr src = pc::Alloc(kBlock);
  const pc::FarPtr dst = pc::Alloc(kBlock);
  for (uint32_t i = 0; i < kBlock; ++i) {
    // Neighbouring bytes differ by 7, so a copy shifted by one byte shows up.
    pc::Poke(src.seg, static_cast<uint16_t>(i), static_cast<uint8_t>(i * 7 + 1));
  }
  for (const CountCase k : {CountCase{0, 0}, CountCase{1, 0}, CountCase{5, 4}, CountCase{6, 6}, CountCase{64000, 64000},
                            CountCase{65519, 65518}}) {
    pc::Fill(dst, 0xCD, kBlock);
    gfx13::CopyBuffer(src, dst, k.count);
    for (uint32_t i = 0; i < kBlock; ++i) {
      // With count 5, byte 4 would read 1Dh if it were copied; it has to stay CDh.
      const uint8_t want = i < k.bytes ? static_cast<uint8_t>(i * 7 + 1) : 0xCD;
      ASSERT_EQ(pc::Peek(dst.seg, static_cast<uint16_t>(i)), want) << "count " << k.count << " byte " << i;
    }
  }
}

TEST_F(Gfx13, CopyBufferToTheScreenShowsTheFrame) {
  pc::Machine m(Vga25());
  pc::MachineScope scope(m);
  gfx13::InitGfx13();
  gfx13::SetVideoMode(0x0013);
  const pc::FarPtr back = pc::Alloc(64000);
  for (uint32_t i = 0; i < 64000; ++i) {
    // 251 shares no factor with 320, so no two of the 200 rows are alike and a misplaced row is
    // noticed. Row 1 starts with 320 % 251 = 69.
    pc::Poke(back.seg, static_cast<uint16_t>(i), static_cast<uint8_t>(i % 251));
  }
  gfx13::CopyBuffer(back, gfx13::VideoPtr, 64000);
  const pc::Frame f = m.Snapshot();
  // The size is asserted first because the loops below index the frame as 320x200.
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(f.At(x, y), (y * 320 + x) % 251) << x << "," << y;
    }
  }
}

}  // namespace
