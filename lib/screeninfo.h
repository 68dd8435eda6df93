#pragma once
// screeninfo: the text screen. InitScreenInfo runs once at start-up
// (demolib's start-up, after gfx13 and trig3d, before keyclock) on the text
// screen the program was started from: it classifies the adapter and display,
// records the screen's geometry and memory segment and selects page 0.
// keyclock writes its clock with WriteAt and brackets its idle action with
// SaveScreen/RestoreScreen.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace screeninfo {

// AdapterType codes.
constexpr uint8_t kMonoAdapter = 0;  // MDA; also reserved codes, PGA, mode-7 fallback
constexpr uint8_t kCga = 1;          // also the fallback for every mode but 7
constexpr uint8_t kEgaColor = 2;
constexpr uint8_t kEgaMono = 3;
constexpr uint8_t kVgaColor = 4;
constexpr uint8_t kVgaMono = 5;
constexpr uint8_t kMcgaColor = 6;
constexpr uint8_t kMcgaMono = 7;
constexpr uint8_t kUndetected = 0xFF;  // only while DetectAdapter runs

// AdapterType for the BIOS display combination codes 1..12 (entry 0 is code 1).
constexpr std::array<uint8_t, 12> DisplayCodeTable = {0, 1, 0, 2, 3, 0, 5, 4, 0, 6, 7, 6};
// AdapterType for an EGA without the combination service, by (switches / 2) / 3.
constexpr std::array<uint8_t, 3> EgaDisplayTable = {2, 2, 3};

constexpr uint16_t kColorTextSeg = 0xB800;
constexpr uint16_t kMonoTextSeg = 0xB000;  // text memory in mode 7

// Public variables, zero until InitScreenInfo.
extern bool IsColor;
extern uint8_t TextCols;  // row length used by WriteAt
extern uint8_t TextRows;
extern uint8_t AdapterType;
extern uint16_t TextSeg;

// One saved text screen: a heap block with a copy of page 0 and the cursor.
struct SavedScreen {
  pc::FarPtr Block = {};
  uint16_t Size = 0;  // bytes
  uint8_t CursorCol = 0;
  uint8_t CursorRow = 0;
};
constexpr uint8_t kSaveSlots = 25;
// Slot n (1..25) is SaveStack[n - 1]. The stack owns the blocks.
extern std::array<SavedScreen, kSaveSlots> SaveStack;
extern uint8_t SaveDepth;  // next free slot: 1 when nothing is saved
// The run time's error code when a 26th nested save is refused.
constexpr int kSaveStackFullError = 202;

// BIOS data bytes 0040:0084h + 1 (at least 12) and 0040:004Ah (at least 40).
uint8_t ScreenRows();
uint8_t ScreenCols();
void RefreshCols();  // TextCols := ScreenCols
void RefreshRows();  // TextRows := ScreenRows

// Cursor of page 0 through the BIOS; column and row from 0.
void SetCursor(uint8_t column, uint8_t row);
uint8_t CursorX();
uint8_t CursorY();

// Puts the text (up to 255 characters) into page 0's memory at column, row,
// every character with `attribute`, one word per character; the cursor is
// neither read nor moved. A negative column centres the text in TextCols. A
// text running past the end of its row goes on at the start of the next; cells
// past the last row (TextCols x TextRows) are not written.
void WriteAt(std::string_view text, int16_t column, uint8_t row, uint8_t attribute);

// Push a copy of page 0 and the cursor position onto the save stack (a heap
// block of ScreenCols x ScreenRows x 2 bytes). A save beyond the 25 slots
// stops the program with the run time's error report.
void SaveScreen();
// Undo the latest SaveScreen not yet undone; nothing when none is saved.
void RestoreScreen();

// The unit's initialisation: DetectAdapter, RefreshCols, RefreshRows, an
// empty save stack.
void InitScreenInfo();

}  // namespace screeninfo
