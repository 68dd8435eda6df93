#pragma once
// The BIOS data area at 0040:0000 (linear 400h): where the BIOS keeps the
// state that programs read directly, named once for the library, the programs
// and the machine's BIOS. Offsets are from 0040:0000.

#include <cstdint>

namespace pc::bda {

constexpr uint16_t kSegment = 0x0040;
constexpr uint16_t kEquipment = 0x10;
constexpr uint16_t kKeyboardHead = 0x1A;
constexpr uint16_t kKeyboardTail = 0x1C;
constexpr uint16_t kKeyboardBuffer = 0x1E;  // 16 words, one always left free
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;          // word
constexpr uint16_t kPageSize = 0x4C;         // word, bytes
constexpr uint16_t kPageStart = 0x4E;        // word, offset of the active page
constexpr uint16_t kCursorPositions = 0x50;  // 8 words: column, row per page
constexpr uint16_t kCursorShape = 0x60;      // word: end line, start line
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcBase = 0x63;        // word: 3D4h or 3B4h
constexpr uint16_t kCgaModeControl = 0x65;  // what a CGA's 3D8h would hold
constexpr uint16_t kCgaPalette = 0x66;      // what a CGA's 3D9h would hold
constexpr uint16_t kTimerTicks = 0x6C;      // dword, ticks since midnight
constexpr uint16_t kMidnightFlag = 0x70;
constexpr uint16_t kKeyboardBufferStart = 0x80;  // word
constexpr uint16_t kKeyboardBufferEnd = 0x82;    // word
constexpr uint16_t kRowsMinusOne = 0x84;
constexpr uint16_t kCharHeight = 0x85;  // word
// Bit 7 the last mode set kept memory, bits 5-6 the video memory (11: 256 KiB),
// bit 1 a monochrome display, bit 0 cursor emulation off.
constexpr uint16_t kVideoControl = 0x87;
constexpr uint16_t kVideoSwitches = 0x88;  // bits 0-3 the EGA's switches, 4-7 the feature bits
// Bit 0 VGA active, 1 grey summing, 2 monochrome analog display, 3 default
// palette loading off, 6 display switching; bits 7 and 4 the text modes'
// scan lines: 00 350, 01 400, 10 200.
constexpr uint16_t kVgaFlags = 0x89;
constexpr uint16_t kDisplayCombinationIndex = 0x8A;

// The interrupt vector table at 0000:0000: the far pointers the video BIOS
// keeps its graphics-mode fonts behind (offset, then segment).
constexpr uint16_t kFontVectorUpper = 0x1F * 4;     // INT 1Fh: characters 80h..FFh of the CGA modes
constexpr uint16_t kFontVectorGraphics = 0x43 * 4;  // INT 43h: the graphics modes' font

}  // namespace pc::bda
