#pragma once
// I/O ports and register indices of the PC's VGA and keyboard controller,
// named once: used by the library code that writes them and by the machine
// that decodes them.

#include <cstdint>

namespace pc {

// Keyboard controller.
constexpr uint16_t kKeyboardData = 0x60;     // last scan code; reading consumes nothing
constexpr uint16_t kKeyboardControl = 0x61;  // system control port B (speaker gate, keyboard acknowledge)

// The interrupt controller (8259): command (EOI, register select) and mask.
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;  // bit n set: IRQ n masked
constexpr uint8_t kPicEoi = 0x20;    // non-specific end of interrupt
constexpr uint8_t kIrqTimer = 0;
constexpr uint8_t kIrqKeyboard = 1;

// The programmable interval timer (8253/8254): three counters fed at
// 1,193,182 Hz and a control port. Channel 0's output is IRQ 0.
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitChannel2 = 0x42;  // the speaker
constexpr uint16_t kPitControl = 0x43;
// Control word: bits 7-6 the counter, 5-4 access (00 latch the count, 01 low
// byte, 10 high byte, 11 low then high), 3-1 the mode, 0 BCD.
constexpr uint8_t kPitLatch = 0x00;
constexpr uint8_t kPitLowHigh = 0x30;
constexpr uint8_t kPitMode2 = 0x04;  // rate generator
constexpr uint8_t kPitMode3 = 0x06;  // square wave

// VGA attribute controller: one port for index and data, chosen by a flip-flop.
constexpr uint16_t kAttrIndexData = 0x3C0;  // write: index, then data
constexpr uint16_t kAttrDataRead = 0x3C1;
constexpr uint16_t kMiscOutputWrite = 0x3C2;
constexpr uint16_t kSeqIndex = 0x3C4;
constexpr uint16_t kSeqData = 0x3C5;
constexpr uint16_t kDacMask = 0x3C6;
constexpr uint16_t kDacReadIndex = 0x3C7;  // write: read index; read: DAC state
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kFeatureControlRead = 0x3CA;
constexpr uint16_t kMiscOutputRead = 0x3CC;
constexpr uint16_t kGcIndex = 0x3CE;
constexpr uint16_t kGcData = 0x3CF;
constexpr uint16_t kCrtcIndex = 0x3D4;  // colour addressing (misc output bit 0 set)
constexpr uint16_t kCrtcData = 0x3D5;
constexpr uint16_t kInputStatus1 = 0x3DA;   // reading also resets the attribute flip-flop
constexpr uint16_t kCrtcIndexMono = 0x3B4;  // monochrome addressing (misc output bit 0 clear)
constexpr uint16_t kCrtcDataMono = 0x3B5;
constexpr uint16_t kInputStatus1Mono = 0x3BA;

// Whether the VGA answers `port`: 3C0h..3CFh and both CRTC pairs. Input
// status 1 (3DAh, 3BAh) is the machine's, which times it.
constexpr bool IsVgaPort(uint16_t port) {
  return (port >= kAttrIndexData && port <= kGcData) || port == kCrtcIndex || port == kCrtcData ||
         port == kCrtcIndexMono || port == kCrtcDataMono;
}

// Input status 1 bits.
constexpr uint8_t kStatusDisplayDisabled = 0x01;  // horizontal or vertical blanking
constexpr uint8_t kStatusVerticalRetrace = 0x08;

// Sequencer registers.
constexpr uint8_t kSeqReset = 0x00;
constexpr uint8_t kSeqClockingMode = 0x01;
constexpr uint8_t kSeqMapMask = 0x02;
constexpr uint8_t kSeqCharMapSelect = 0x03;
constexpr uint8_t kSeqMemoryMode = 0x04;      // bit 3: chain-4
constexpr uint8_t kSeqScreenOff = 0x20;       // clocking mode bit 5: picture blanked
constexpr uint8_t kSeqChain4 = 0x08;          // memory mode bit 3
constexpr uint8_t kSeqOddEvenDisable = 0x04;  // memory mode bit 2: sequential (not odd/even) CPU writes
constexpr uint8_t kSeqDotsHalf = 0x08;        // clocking mode bit 3: dot clock divided by 2 (40 columns)
constexpr uint8_t kSeq8Dots = 0x01;           // clocking mode bit 0: 8-dot characters
constexpr uint8_t kSeqAllPlanes = 0x0F;       // map mask bits 0-3

// CRT controller registers.
constexpr uint8_t kCrtcHorizontalTotal = 0x00;
constexpr uint8_t kCrtcHorizontalDisplayEnd = 0x01;
constexpr uint8_t kCrtcStartHorizontalBlank = 0x02;
constexpr uint8_t kCrtcEndHorizontalBlank = 0x03;
constexpr uint8_t kCrtcStartHorizontalRetrace = 0x04;
constexpr uint8_t kCrtcEndHorizontalRetrace = 0x05;
constexpr uint8_t kCrtcVerticalTotal = 0x06;
constexpr uint8_t kCrtcOverflow = 0x07;
constexpr uint8_t kCrtcPresetRowScan = 0x08;
constexpr uint8_t kCrtcMaxScanLine = 0x09;  // bit 7: scan doubling
constexpr uint8_t kCrtcCursorStart = 0x0A;
constexpr uint8_t kCrtcCursorEnd = 0x0B;
constexpr uint8_t kCrtcStartAddressHigh = 0x0C;
constexpr uint8_t kCrtcStartAddressLow = 0x0D;
constexpr uint8_t kCrtcCursorLocationHigh = 0x0E;
constexpr uint8_t kCrtcCursorLocationLow = 0x0F;
constexpr uint8_t kCrtcVerticalRetraceStart = 0x10;
constexpr uint8_t kCrtcVerticalRetraceEnd = 0x11;  // bit 7: protect registers 0..7
constexpr uint8_t kCrtcVerticalDisplayEnd = 0x12;
constexpr uint8_t kCrtcOffset = 0x13;
constexpr uint8_t kCrtcUnderlineLocation = 0x14;  // bit 6: doubleword addressing
constexpr uint8_t kCrtcStartVerticalBlank = 0x15;
constexpr uint8_t kCrtcEndVerticalBlank = 0x16;
constexpr uint8_t kCrtcModeControl = 0x17;      // bit 6: byte (1) or word (0) mode
constexpr uint8_t kCrtcLineCompare = 0x18;      // bits 0-7; bit 8 in 07h bit 4, bit 9 in 09h bit 6
constexpr uint8_t kCrtcWriteProtect = 0x80;     // 11h bit 7
constexpr uint8_t kCrtcLineCompareBit8 = 0x10;  // in 07h
constexpr uint8_t kCrtcLineCompareBit9 = 0x40;  // in 09h
constexpr uint8_t kCrtcPresetRowMask = 0x1F;    // 08h bits 0-4: first scan line of the first row
constexpr uint8_t kCrtcBytePanShift = 5;        // 08h bits 5-6: character clocks skipped at the start
constexpr uint8_t kCrtcScanDouble = 0x80;       // 09h bit 7: each line scanned twice
constexpr uint8_t kCrtcCursorOff = 0x20;        // 0Ah bit 5
constexpr uint8_t kCrtcDoubleword = 0x40;       // 14h bit 6
constexpr uint8_t kCrtcByteMode = 0x40;         // 17h bit 6: byte (1) or word (0) addressing
constexpr uint8_t kCrtcAddressWrap = 0x20;      // 17h bit 5: word mode rotates in address bit 15, else 13
constexpr uint8_t kCrtcMapMa13 = 0x01;          // 17h bit 0 clear: row scan bit 0 is address bit 13 (CGA)
constexpr uint8_t kCrtcMapMa14 = 0x02;          // 17h bit 1 clear: row scan bit 1 is address bit 14 (Hercules)

// Graphics controller registers.
constexpr uint8_t kGcSetReset = 0x00;
constexpr uint8_t kGcEnableSetReset = 0x01;
constexpr uint8_t kGcColorCompare = 0x02;
constexpr uint8_t kGcDataRotate = 0x03;  // bits 0-2 rotate, bits 3-4 function: move, and, or, xor
constexpr uint8_t kGcReadMapSelect = 0x04;
constexpr uint8_t kGcMode = 0x05;  // bits 0-1 write mode, bit 3 read mode
constexpr uint8_t kGcMisc = 0x06;  // bits 2-3: memory map (A000/64K, A000, B000, B800)
constexpr uint8_t kGcColorDontCare = 0x07;
constexpr uint8_t kGcBitMask = 0x08;
constexpr uint8_t kGcReadMode1 = 0x08;        // mode register bit 3: colour compare
constexpr uint8_t kGcHostOddEven = 0x10;      // mode register bit 4: odd/even reads
constexpr uint8_t kGcShiftInterleave = 0x20;  // mode register bit 5: CGA 2-bit pixels
constexpr uint8_t kGcShift256 = 0x40;         // mode register bit 6: 8-bit pixels
constexpr uint8_t kGcGraphics = 0x01;         // misc bit 0: graphics (no character generator)
constexpr uint8_t kGcChainOddEven = 0x02;     // misc bit 1: address bit 0 picks the odd or even plane

// Attribute controller registers.
constexpr uint8_t kAttrModeControl = 0x10;  // bit 0 graphics, bit 6 8-bit colour (256 colours)
constexpr uint8_t kAttrOverscan = 0x11;
constexpr uint8_t kAttrPlaneEnable = 0x12;
constexpr uint8_t kAttrHorizontalPanning = 0x13;
constexpr uint8_t kAttrColorSelect = 0x14;
constexpr uint8_t kAttrPaletteAddressSource = 0x20;  // index bit 5: display enabled
constexpr uint8_t kAttrPanCompat = 0x20;             // mode control bit 5: no pel panning below the line compare split
constexpr uint8_t kAttrModeGraphics = 0x01;          // mode control bit 0
constexpr uint8_t kAttrModeLineGraphics = 0x04;      // mode control bit 2: C0h..DFh fill the ninth dot
constexpr uint8_t kAttrModeBlink = 0x08;             // mode control bit 3: attribute bit 7 blinks
constexpr uint8_t kAttrMode256 = 0x40;               // mode control bit 6: 8-bit colour

}  // namespace pc
