#include "lib/screeninfo.h"
#include "lib/testing.h"

#include <string>

#include "platform/bios_data.h"
#include "platform/services.h"

namespace screeninfo {

bool IsColor = false;
uint8_t TextCols = 0;
uint8_t TextRows = 0;
uint8_t AdapterType = 0;
uint16_t TextSeg = 0;
std::array<SavedScreen, kSaveSlots> SaveStack = {};
uint8_t SaveDepth = 0;

namespace {

using pc::kVideoBios;
using pc::video::kAlternateSelect;
using pc::video::kEgaInfo;
using pc::video::kGetMode;
using pc::video::kReadCursor;
using pc::video::kSelectPage;
using pc::video::kSetCursor;

constexpr uint8_t kMinRows = 12;
constexpr uint8_t kMinCols = 40;
constexpr size_t kMaxText = 255;

uint8_t CurrentMode() {
  pc::Regs r;
  r.SetAH(kGetMode);
  pc::Int(kVideoBios, r);
  return r.AL();
}

// Display combination code of the active display, or false when the BIOS
// predates the service (it leaves AL alone instead of returning 1Ah).
bool ReadCombinationCode(uint8_t& code) {
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kDisplayCombination, pc::video::kReadCombination);
  pc::Int(kVideoBios, r);
  if (r.AL() != pc::video::kDisplayCombination) {
    return false;
  }
  code = r.BL();
  return true;
}

// EGA switch settings, or false without an EGA BIOS: only an EGA BIOS
// overwrites the sub-function number in BL with its answer.
bool ReadEgaSwitches(uint8_t& switches) {
  pc::Regs r;
  r.SetAH(kAlternateSelect);
  r.SetBL(kEgaInfo);
  pc::Int(kVideoBios, r);
  if (r.BL() == kEgaInfo) {
    return false;
  }
  // The low nibble of CL holds the four configuration switches; the high
  // nibble is the feature connector, which would run past the table.
  switches = static_cast<uint8_t>(r.CL() & 0x0F);
  return true;
}

void DetectAdapter() {
  AdapterType = kUndetected;
  uint8_t code = 0;
  uint8_t switches = 0;
  if (ReadCombinationCode(code)) {
    // 0 (no display) and FFh (unknown display) have no entry: the mode decides.
    if (code >= 1 && code <= DisplayCodeTable.size()) {
      AdapterType = DisplayCodeTable[code - 1];
      IsColor = AdapterType != kMonoAdapter && AdapterType != kEgaMono;
    }
  } else if (ReadEgaSwitches(switches)) {
    AdapterType = EgaDisplayTable[(switches / 2) / 3];
    IsColor = AdapterType != kEgaMono;
  }
  const uint8_t mode = CurrentMode();
  TextSeg = mode == 7 ? kMonoTextSeg : kColorTextSeg;
  if (AdapterType == kUndetected) {
    AdapterType = mode == 7 ? kMonoAdapter : kCga;
    IsColor = !(mode == 0 || mode == 2 || mode == 7);
  }
  pc::Regs r;
  r.SetAH(kSelectPage);
  r.SetAL(0);
  pc::Int(kVideoBios, r);
}

// Cursor of page 0 through BIOS 03h: DL column, DH row.
pc::Regs ReadCursor() {
  pc::Regs r;
  r.SetAH(kReadCursor);
  r.SetBH(0);
  pc::Int(kVideoBios, r);
  return r;
}

}  // namespace

uint8_t ScreenRows() {
  const auto rows = static_cast<uint8_t>(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne) + 1);
  return rows < kMinRows ? kMinRows : rows;
}

uint8_t ScreenCols() {
  const uint8_t cols = pc::Peek(pc::bda::kSegment, pc::bda::kColumns);
  return cols < kMinCols ? kMinCols : cols;
}

void RefreshCols() { TextCols = ScreenCols(); }
void RefreshRows() { TextRows = ScreenRows(); }

void SetCursor(uint8_t column, uint8_t row) {
  pc::Regs r;
  r.SetAH(kSetCursor);
  r.SetBH(0);
  r.SetDL(column);
  r.SetDH(row);
  pc::Int(kVideoBios, r);
}

uint8_t CursorX() { return ReadCursor().DL(); }
uint8_t CursorY() { return ReadCursor().DH(); }

void WriteAt(std::string_view text, int16_t column, uint8_t row, uint8_t attribute) {
  text = text.substr(0, kMaxText);
  const auto n = static_cast<uint32_t>(text.size());
  if (n == 0) {
    return;
  }
  uint32_t first_col = static_cast<uint16_t>(column);
  if (column < 0) {
    // Centring in 16-bit unsigned arithmetic: a text wider than the row
    // gives a column far past the page, so nothing of it is written.
    first_col = static_cast<uint16_t>(TextCols - n) >> 1;
  }
  // Positions are kept in 32 bits: the 16-bit cell offset would wrap round
  // to the top of the page and overwrite it.
  const uint32_t page_cells = static_cast<uint32_t>(TextCols) * TextRows;
  const uint32_t first = static_cast<uint32_t>(row) * TextCols + first_col;
  const auto high = static_cast<uint16_t>(attribute << 8);
  for (uint32_t i = 0; i < n && first + i < page_cells; ++i) {
    const auto ch = static_cast<uint8_t>(text[i]);
    pc::PokeW(TextSeg, static_cast<uint16_t>((first + i) * 2), static_cast<uint16_t>(high | ch));
  }
}

void SaveScreen() {
  if (SaveDepth == 0) {
    SaveDepth = 1;  // before InitScreenInfo the stack is simply empty
  }
  if (SaveDepth > kSaveSlots) {
    // Refused before anything is allocated, so the 25 saved screens stay
    // intact and no block is orphaned.
    pc::RunError(kSaveStackFullError, "screeninfo: cannot save the text screen: all " + std::to_string(kSaveSlots) +
                                          " save slots are in use");
  }
  SavedScreen& slot = SaveStack[SaveDepth - 1];
  slot.Size = static_cast<uint16_t>(ScreenCols() * ScreenRows() * 2);
  slot.Block = pc::Alloc(slot.Size);
  pc::Move(pc::FarPtr{0, TextSeg}, slot.Block, slot.Size);
  slot.CursorCol = CursorX();
  slot.CursorRow = CursorY();
  ++SaveDepth;
}

void RestoreScreen() {
  if (SaveDepth <= 1) {
    return;
  }
  --SaveDepth;
  SavedScreen& slot = SaveStack[SaveDepth - 1];
  pc::Move(slot.Block, pc::FarPtr{0, TextSeg}, slot.Size);
  SetCursor(slot.CursorCol, slot.CursorRow);
  pc::Free(slot.Block, slot.Size);
  slot = SavedScreen{};
}

void InitScreenInfo() {
  DetectAdapter();
  RefreshCols();
  RefreshRows();
  SaveDepth = 1;
}

void ResetScreenInfo() {
  IsColor = false;
  TextCols = 0;
  TextRows = 0;
  AdapterType = 0;
  TextSeg = 0;
  SaveStack = {};
  SaveDepth = 0;
}

}  // namespace screeninfo
