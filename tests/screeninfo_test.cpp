// screeninfo on emulated adapters: classification, geometry, WriteAt into text
// memory, and the stack of saved screens.

#include "lib/screeninfo.h"
#include "lib/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"

namespace {

using screeninfo::SaveDepth;
using screeninfo::SaveStack;

// A machine with screeninfo initialised on it, as at program start-up.
struct Rig {
  // Members are initialised in declaration order, m and then scope, so the scope is open before
  // screeninfo touches the machine. The reset comes first because screeninfo keeps its state in
  // globals, which could otherwise carry an earlier test's depth or geometry into this one.
  explicit Rig(const pc::MachineConfig& config) : m(config), scope(m) {
    screeninfo::ResetScreenInfo();
    screeninfo::InitScreenInfo();
  }
  // This body runs before scope and m are destroyed, so the reset still has its machine, even when
  // a failed ASSERT leaves the test early.
  ~Rig() { screeninfo::ResetScreenInfo(); }
  pc::Machine m;
  pc::MachineScope scope;
};

// The largest index, 3FFFh, gives byte offset 7FFEh, so a doubled index fits the 16-bit offsets
// used below.
constexpr uint32_t kTextWindowWords = 0x4000;  // 32 KiB from the text segment

uint16_t Cell(uint32_t index) { return pc::PeekW(screeninfo::TextSeg, static_cast<uint16_t>(index * 2)); }

std::vector<uint16_t> TextWindow() {
  std::vector<uint16_t> words(kTextWindowWords);
  for (uint32_t i = 0; i < kTextWindowWords; ++i) {
    words[i] = Cell(i);
  }
  return words;
}

// Steps of 7, an odd number, do not repeat modulo 65536 within the window. Each cell starts with
// its own value, so cells copied or shifted by mistake show up in a comparison.
void FillTextWindow(uint16_t seed) {
  for (uint32_t i = 0; i < kTextWindowWords; ++i) {
    pc::PokeW(screeninfo::TextSeg, static_cast<uint16_t>(i * 2), static_cast<uint16_t>(seed + i * 7));
  }
}

// Code and start mode are set separately, so a test can make them disagree, as with code 7 (VGA
// mono) in mode 3.
pc::MachineConfig WithCode(uint8_t code, uint8_t mode) {
  pc::MachineConfig c = pc::MachineConfig::VgaColor();
  c.combination_code = code;
  c.start_mode = mode;
  return c;
}

// With the service switched on, code 5 gives type 3 without colour; the bare preset, judged by its
// switches, comes out as type 2 with colour.
pc::MachineConfig EgaMonoWithCode() {
  pc::MachineConfig c = pc::MachineConfig::EgaMono();
  c.has_combination_service = true;
  c.combination_code = 5;
  return c;
}

struct AdapterCase {
  const char* name;
  pc::MachineConfig config;
  uint8_t adapter_type;
  bool is_color;
  uint16_t text_seg;
};

// The colour flag and the segment are checked separately because neither follows from the other:
// VGA mono counts as colour at B000h, while EGA switches 12 counts as mono at B800h.
TEST(ScreenInfo, AdapterTableOverEmulatedAdapters) {
  const std::vector<AdapterCase> cases = {
      {"VGA colour, code 8", pc::MachineConfig::VgaColor(), 4, true, 0xB800},
      {"VGA mono, code 7", pc::MachineConfig::VgaMono(), 5, true, 0xB000},
      {"EGA mono, code 5", EgaMonoWithCode(), 3, false, 0xB000},
      {"EGA switches 0", pc::MachineConfig::EgaColor(0), 2, true, 0xB800},
      {"EGA switches 9", pc::MachineConfig::EgaColor(9), 2, true, 0xB800},
      {"EGA switches 11", pc::MachineConfig::EgaColor(11), 2, true, 0xB800},
      {"EGA switches 12", pc::MachineConfig::EgaColor(12), 3, false, 0xB800},
      {"EGA switches 13", pc::MachineConfig::EgaColor(13), 3, false, 0xB800},
      {"EGA switches 14", pc::MachineConfig::EgaColor(14), 3, false, 0xB800},
      {"EGA switches 15", pc::MachineConfig::EgaColor(15), 3, false, 0xB800},
      // Without 1A00h the switches decide, not the mode: 0Bh reads as a colour EGA.
      {"EGA preset, mode 7, switches 0Bh", pc::MachineConfig::EgaMono(), 2, true, 0xB000},
      {"neither service, mode 7", pc::MachineConfig::Neither(7), 0, false, 0xB000},
      {"neither service, mode 3", pc::MachineConfig::Neither(3), 1, true, 0xB800},
      {"neither service, mode 2", pc::MachineConfig::Neither(2), 1, false, 0xB800},
      {"neither service, mode 1", pc::MachineConfig::Neither(1), 1, true, 0xB800},
      {"neither service, mode 0", pc::MachineConfig::Neither(0), 1, false, 0xB800},
  };
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.config);
    EXPECT_EQ(screeninfo::AdapterType, c.adapter_type);
    EXPECT_EQ(screeninfo::IsColor, c.is_color);
    EXPECT_EQ(screeninfo::TextSeg, c.text_seg);
  }
}

TEST(ScreenInfo, EveryCombinationCodeFollowsDisplayCodeTable) {
  // Codes 1..12 with the BIOS's meanings; the reserved ones and the PGA give 0.
  const uint8_t expected[12] = {0, 1, 0, 2, 3, 0, 5, 4, 0, 6, 7, 6};
  for (uint8_t code = 1; code <= 12; ++code) {
    SCOPED_TRACE(code);
    Rig rig(WithCode(code, 3));
    // Codes count from 1 and the array from 0: code 8 reads expected[7], which is type 4.
    const uint8_t type = expected[code - 1];
    EXPECT_EQ(screeninfo::AdapterType, type);
    // In mode 3 the flag follows from the type alone: false for 0 and 3, true for the rest, so
    // code 7 (type 5) is colour. The rule does not carry over to the fallback on the mode, where
    // mode 2 gives type 1 without colour.
    EXPECT_EQ(screeninfo::IsColor, type != 0 && type != 3);
    EXPECT_EQ(screeninfo::TextSeg, 0xB800);
  }
}

TEST(ScreenInfo, CombinationCodeOutsideTableFallsBackOnMode) {
  struct Case {
    uint8_t code;
    uint8_t mode;
    uint8_t adapter_type;
    bool is_color;
  };
  // 13 is the first code past the table. Each of these rows gives what the same mode gives with
  // neither service: type 0 in mode 7, otherwise type 1, with colour in mode 3 but not in mode 2.
  const Case cases[] = {
      {0x00, 3, 1, true},  {0x00, 7, 0, false}, {0xFF, 3, 1, true},
      {0xFF, 2, 1, false}, {0xFF, 7, 0, false}, {13, 3, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << int{c.code} << " mode " << int{c.mode});
    Rig rig(WithCode(c.code, c.mode));
    EXPECT_EQ(screeninfo::AdapterType, c.adapter_type);
    EXPECT_EQ(screeninfo::IsColor, c.is_color);
  }
}

// Rig would initialise screeninfo at once; here page 1 has to be selected between creating the
// machine and InitScreenInfo, so the set-up and the final reset are done by hand.
TEST(ScreenInfo, InitRecordsGeometryAndSelectsPageZero) {
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  config.start_rows = 50;
  pc::Machine m(config);
  pc::MachineScope scope(m);
  screeninfo::ResetScreenInfo();
  pc::Regs r;
  r.ax = 0x0501;  // page 1
  pc::Int(pc::kVideoBios, r);
  // Without this check, the page 0 expected below could be one the machine had never left.
  ASSERT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kActivePage), 1);
  screeninfo::InitScreenInfo();
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kActivePage), 0);
  EXPECT_EQ(screeninfo::TextCols, 80);
  EXPECT_EQ(screeninfo::TextRows, 50);
  // The depth counts from 1: 1 means nothing is saved, and the first save fills SaveStack[0] and
  // raises the depth to 2.
  EXPECT_EQ(SaveDepth, 1);
  screeninfo::ResetScreenInfo();
}

// The floors are 12 rows and 40 columns. BIOS byte 11 means 12 rows and just meets the floor, byte
// 0 means 1 row and is raised to 12, and 39 columns become 40.
TEST(ScreenInfo, RowsAndColsHaveFloors) {
  Rig rig(pc::MachineConfig::VgaColor());
  struct Case {
    uint8_t bda_rows_minus_one;
    uint8_t rows;
  };
  // FFh + 1 wraps to 0 in 8 bits and takes the floor too.
  for (const Case& c : {Case{24, 25}, Case{49, 50}, Case{42, 43}, Case{12, 13}, Case{11, 12}, Case{0, 12},
                        Case{0xFF, 12}, Case{0xFE, 0xFF}}) {
    pc::Poke(pc::bda::kSegment, pc::bda::kRowsMinusOne, c.bda_rows_minus_one);
    EXPECT_EQ(screeninfo::ScreenRows(), c.rows) << "BIOS byte " << int{c.bda_rows_minus_one};
  }
  struct ColCase {
    uint8_t bda_cols;
    uint8_t cols;
  };
  for (const ColCase& c : {ColCase{80, 80}, ColCase{40, 40}, ColCase{39, 40}, ColCase{0, 40}, ColCase{132, 132}}) {
    pc::Poke(pc::bda::kSegment, pc::bda::kColumns, c.bda_cols);
    EXPECT_EQ(screeninfo::ScreenCols(), c.cols) << "BIOS byte " << int{c.bda_cols};
  }
  pc::Poke(pc::bda::kSegment, pc::bda::kColumns, 132);
  pc::Poke(pc::bda::kSegment, pc::bda::kRowsMinusOne, 42);
  // ScreenRows and ScreenCols follow the BIOS bytes as soon as they are poked; TextCols and
  // TextRows keep their recorded values until these two calls.
  screeninfo::RefreshCols();
  screeninfo::RefreshRows();
  EXPECT_EQ(screeninfo::TextCols, 132);
  EXPECT_EQ(screeninfo::TextRows, 43);
}

TEST(ScreenInfo, CursorOfPageZeroRoundTrips) {
  Rig rig(pc::MachineConfig::VgaColor());
  for (auto [col, row] : {std::pair<uint8_t, uint8_t>{0, 0}, {79, 24}, {12, 3}}) {
    screeninfo::SetCursor(col, row);
    EXPECT_EQ(screeninfo::CursorX(), col);
    EXPECT_EQ(screeninfo::CursorY(), row);
  }
}

// A negative column asks for centring, and its size does not matter: the cases use both -1 and -5.
// Where written is 0, first_cell is not used.
struct WriteCase {
  const char* name;
  std::string text;
  int16_t column;
  uint8_t row;
  uint32_t first_cell;  // where the text starts, from the 80x25 layout
  uint32_t written;     // how many of its cells lie inside the page
};

TEST(ScreenInfo, WriteAtCentresWrapsAndStaysInsidePage) {
  const std::string ten = "ABCDEFGHIJ";
  const std::vector<WriteCase> cases = {
      {"plain", ten, 5, 2, 2 * 80 + 5, 10},
      {"runs on into the next row", ten, 75, 3, 3 * 80 + 75, 10},
      {"centred 20 characters start at column 30", std::string(20, 'c'), -1, 0, 30, 20},
      {"centred odd length rounds down", std::string(21, 'o'), -5, 1, 80 + 29, 21},
      {"full-width centred text starts at column 0", std::string(80, 'w'), -1, 4, 4 * 80, 80},
      {"empty text writes nothing", "", 10, 10, 0, 0},
      {"last row: only the cells inside the page", ten, 75, 24, 24 * 80 + 75, 5},
      {"row below the page", ten, 0, 25, 0, 0},
      {"centred text wider than the row", std::string(100, 'x'), -1, 0, 0, 0},
      // Cell 32768 is byte offset 10000h: a 16-bit offset would wrap onto cell 0.
      {"column far past the page does not wrap to the top", ten, 32767, 0, 0, 0},
  };
  // Centred text starts at (80 - length) / 2, rounded down: 30 for 20 characters, 29 for 21. The
  // page has 2,000 cells, so ten characters from cell 1995 lose their last five, and row 25 would
  // start at cell 2000, already outside. Centred text of 100 characters is dropped whole, not
  // clipped.
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(pc::MachineConfig::VgaColor());
    ASSERT_EQ(screeninfo::TextCols, 80);
    ASSERT_EQ(screeninfo::TextRows, 25);
    FillTextWindow(0x1234);
    std::vector<uint16_t> expected = TextWindow();
    for (uint32_t i = 0; i < c.written; ++i) {
      // The attribute is the high byte and the character the low one, so 'A' becomes 1E41h. The
      // inner cast keeps a character from 80h up from being sign-extended into the attribute.
      expected[c.first_cell + i] = static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(c.text[i]));
    }
    // The cursor is parked at a known place because WriteAt must leave it there; the last two
    // checks read it back.
    screeninfo::SetCursor(7, 9);
    screeninfo::WriteAt(c.text, c.column, c.row, 0x1E);
    // The whole 32 KiB is compared, not just the 4,000 bytes of the page, so a stray write beyond
    // the page fails too.
    EXPECT_EQ(TextWindow(), expected);
    EXPECT_EQ(screeninfo::CursorX(), 7);
    EXPECT_EQ(screeninfo::CursorY(), 9);
  }
}

TEST(ScreenInfo, WriteAtInMonoModeWritesSegmentB000) {
  Rig rig(pc::MachineConfig::VgaMono());
  ASSERT_EQ(screeninfo::TextSeg, 0xB000);
  screeninfo::WriteAt("Hi", 3, 1, 0x70);
  // Row 1, column 3 is cell 83, at byte offset 166; 'H' with attribute 70h reads back as 7048h.
  EXPECT_EQ(pc::PeekW(0xB000, (80 + 3) * 2), 0x7000 | 'H');
  EXPECT_EQ(pc::PeekW(0xB000, (80 + 4) * 2), 0x7000 | 'i');
}

// i * 13 alone repeats every 256 bytes; adding i >> 8 makes each block differ from the one before.
// Two seeds that differ modulo 256 differ at every byte, so a byte that a restore missed cannot
// pass for a restored one.
void FillPage(uint16_t seed, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    pc::Poke(screeninfo::TextSeg, static_cast<uint16_t>(i), static_cast<uint8_t>(seed + i * 13 + (i >> 8)));
  }
}

std::vector<uint8_t> PageBytes(uint32_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (uint32_t i = 0; i < bytes; ++i) {
    out[i] = pc::Peek(screeninfo::TextSeg, static_cast<uint16_t>(i));
  }
  return out;
}

TEST(ScreenInfo, SaveScreenOf80x50CopiesEightThousandBytes) {
  pc::MachineConfig config = pc::MachineConfig::VgaColor();
  config.start_rows = 50;
  Rig rig(config);
  ASSERT_EQ(screeninfo::ScreenRows(), 50);
  constexpr uint32_t kSize = 80 * 50 * 2;
  // Sixteen bytes past the page are filled as well, as a guard that shows whether the restore
  // writes too far.
  FillPage(3, kSize + 16);
  const std::vector<uint8_t> saved = PageBytes(kSize);
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  const uint32_t free_before = rig.m.heap().FreeBytes();
  screeninfo::SaveScreen();
  ASSERT_EQ(SaveDepth, 2);
  EXPECT_EQ(SaveStack[0].Size, kSize);
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before + 1);
  EXPECT_EQ(free_before - rig.m.heap().FreeBytes(), kSize);  // 500 whole paragraphs
  for (uint32_t i = 0; i < kSize; ++i) {
    // ASSERT stops at the first wrong byte instead of reporting up to 8,000 of them.
    ASSERT_EQ(pc::Peek(SaveStack[0].Block.seg, static_cast<uint16_t>(SaveStack[0].Block.off + i)), saved[i])
        << "byte " << i;
  }
  FillPage(99, kSize + 16);
  const std::vector<uint8_t> after_scribble = PageBytes(kSize + 16);
  screeninfo::RestoreScreen();
  const std::vector<uint8_t> restored = PageBytes(kSize + 16);
  EXPECT_EQ(std::vector<uint8_t>(restored.begin(), restored.begin() + kSize), saved);
  // Nothing past the 8,000 bytes is touched.
  EXPECT_EQ(std::vector<uint8_t>(restored.begin() + kSize, restored.end()),
            std::vector<uint8_t>(after_scribble.begin() + kSize, after_scribble.end()));
  // RestoreScreen must also free the block that SaveScreen allocated, so both heap figures return
  // to where they began.
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
  EXPECT_EQ(rig.m.heap().FreeBytes(), free_before);
}

// The size comes from the BIOS bytes at the time of the save, not from the
// TextCols and TextRows recorded at start-up: a screen switched to 43 rows since
// then is saved whole.
TEST(ScreenInfo, SaveScreenSizeIsReadAfreshFromTheBios) {
  Rig rig(pc::MachineConfig::VgaColor());
  ASSERT_EQ(screeninfo::TextRows, 25);
  // Byte 42 means 43 rows, or 6,880 bytes. A size taken from the recorded 25 rows would be 4,000
  // and leave the lower rows overwritten after the restore.
  pc::Poke(pc::bda::kSegment, pc::bda::kRowsMinusOne, 42);
  constexpr uint32_t kSize = 80 * 43 * 2;
  FillPage(5, kSize);
  const std::vector<uint8_t> saved = PageBytes(kSize);
  screeninfo::SaveScreen();
  EXPECT_EQ(SaveStack[0].Size, kSize);
  FillPage(66, kSize);
  screeninfo::RestoreScreen();
  EXPECT_EQ(PageBytes(kSize), saved);
  EXPECT_EQ(screeninfo::TextRows, 25) << "a save refreshes nothing";
}

TEST(ScreenInfo, NestedSavesRestoreInReverseWithTheirOwnCursors) {
  Rig rig(pc::MachineConfig::VgaColor());
  constexpr uint32_t kSize = 4000;
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  FillPage(1, kSize);
  const std::vector<uint8_t> first = PageBytes(kSize);
  screeninfo::SetCursor(3, 4);
  screeninfo::SaveScreen();
  FillPage(2, kSize);
  const std::vector<uint8_t> second = PageBytes(kSize);
  screeninfo::SetCursor(10, 20);
  screeninfo::SaveScreen();
  FillPage(77, kSize);
  // This position belongs to no save, so the first restore has to move the cursor rather than find
  // it already in place.
  screeninfo::SetCursor(60, 1);

  screeninfo::RestoreScreen();
  EXPECT_EQ(PageBytes(kSize), second);
  EXPECT_EQ(screeninfo::CursorX(), 10);
  EXPECT_EQ(screeninfo::CursorY(), 20);
  screeninfo::RestoreScreen();
  EXPECT_EQ(PageBytes(kSize), first);
  EXPECT_EQ(screeninfo::CursorX(), 3);
  EXPECT_EQ(screeninfo::CursorY(), 4);
  EXPECT_EQ(SaveDepth, 1);
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
}

TEST(ScreenInfo, RestoreWithNothingSavedChangesNothing) {
  Rig rig(pc::MachineConfig::VgaColor());
  FillTextWindow(0x4321);
  const std::vector<uint16_t> before = TextWindow();
  screeninfo::SetCursor(33, 11);
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  // At depth 1 there is no slot to take back: the depth must not drop below 1, no block may be
  // freed, and the screen and cursor stay as they are.
  screeninfo::RestoreScreen();
  EXPECT_EQ(TextWindow(), before);
  EXPECT_EQ(screeninfo::CursorX(), 33);
  EXPECT_EQ(screeninfo::CursorY(), 11);
  EXPECT_EQ(SaveDepth, 1);
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
}

TEST(ScreenInfo, TwentySixthSaveIsRefusedAndOverwritesNothing) {
  Rig rig(pc::MachineConfig::VgaColor());
  constexpr uint32_t kSize = 4000;
  const size_t blocks_before = rig.m.heap().LiveBlocks();
  std::vector<std::vector<uint8_t>> pages;
  for (uint8_t n = 1; n <= screeninfo::kSaveSlots; ++n) {
    FillPage(n, kSize);
    pages.push_back(PageBytes(kSize));
    // n serves as page seed, cursor column and cursor row. n % 25 keeps the row on the 25-line
    // screen, so the 25th save has row 0.
    screeninfo::SetCursor(n, static_cast<uint8_t>(n % 25));
    screeninfo::SaveScreen();
  }
  ASSERT_EQ(SaveDepth, 26);
  FillPage(200, kSize);
  // The refusal arrives as a pc::ProgramEnd exception, so ADD_FAILURE is reached only if
  // SaveScreen returns.
  try {
    screeninfo::SaveScreen();
    ADD_FAILURE() << "a 26th nested save went through";
  } catch (const pc::ProgramEnd& end) {
    EXPECT_NE(end.code, 0);
    EXPECT_NE(end.message.find("screeninfo"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find("25"), std::string::npos) << end.message;
  }
  // The refused save takes no slot and leaves no block behind: 25 blocks stay live, one for each
  // save that succeeded.
  EXPECT_EQ(SaveDepth, 26);
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before + 25);
  // Newest first, beginning with pages[24]. The loop ends when n reaches 0, before the unsigned
  // counter could wrap. The page filled with seed 200 was never saved, so no restore brings it
  // back.
  for (uint8_t n = screeninfo::kSaveSlots; n >= 1; --n) {
    SCOPED_TRACE(n);
    screeninfo::RestoreScreen();
    EXPECT_EQ(PageBytes(kSize), pages[n - 1]);
    EXPECT_EQ(screeninfo::CursorX(), n);
    EXPECT_EQ(screeninfo::CursorY(), n % 25);
  }
  EXPECT_EQ(rig.m.heap().LiveBlocks(), blocks_before);
}

}  // namespace
