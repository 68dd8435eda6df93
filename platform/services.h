#pragma once
// The software interrupts of the PC and the functions they offer, named once:
// used by the library and the programs that call them and by the machine that
// answers them. The function goes in AH unless a comment says otherwise.

#include <cstdint>

namespace pc {

// Interrupt vectors.
constexpr uint8_t kTimerInterrupt = 0x08;     // IRQ 0: the BIOS counts the tick and calls INT 1Ch
constexpr uint8_t kKeyboardInterrupt = 0x09;  // IRQ 1: the BIOS reads port 60h into its buffer
constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kKeyboardBios = 0x16;
constexpr uint8_t kUserTick = 0x1C;  // called by the BIOS's INT 08h on every tick; an IRET at power-on
constexpr uint8_t kDos = 0x21;

// INT 10h, the video BIOS.
namespace video {
constexpr uint8_t kSetMode = 0x00;  // AL: mode, bit 7 keeps video memory
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursor = 0x02;   // BH page, DH row, DL column
constexpr uint8_t kReadCursor = 0x03;  // BH page
constexpr uint8_t kReadLightPen = 0x04;
constexpr uint8_t kSelectPage = 0x05;  // AL page
constexpr uint8_t kScrollUp = 0x06;    // AL lines (0: clear), BH fill, CH,CL to DH,DL
constexpr uint8_t kScrollDown = 0x07;
constexpr uint8_t kReadCharAttr = 0x08;   // BH page; answers AL character, AH attribute
constexpr uint8_t kWriteCharAttr = 0x09;  // AL character, BL attribute (colour), BH page, CX count
constexpr uint8_t kWriteChar = 0x0A;
constexpr uint8_t kSetColor = 0x0B;            // BH 00h: BL background/border; BH 01h: BL CGA palette
constexpr uint8_t kWritePixel = 0x0C;          // AL colour (bit 7: XOR), BH page, CX column, DX row
constexpr uint8_t kReadPixel = 0x0D;           // answers AL
constexpr uint8_t kTeletype = 0x0E;            // AL character, BL colour in graphics modes
constexpr uint8_t kGetMode = 0x0F;             // answers AL mode, AH columns, BH page
constexpr uint8_t kPalette = 0x10;             // sub-function in AL:
constexpr uint8_t kSetPaletteRegister = 0x00;  // BL register, BH value
constexpr uint8_t kSetBorder = 0x01;           // BH
constexpr uint8_t kSetAllPalette = 0x02;       // ES:DX 17 bytes
constexpr uint8_t kBlinkIntensity = 0x03;      // BL 0 intensity, 1 blink
constexpr uint8_t kGetPaletteRegister = 0x07;  // BL; answers BH
constexpr uint8_t kGetBorder = 0x08;           // answers BH
constexpr uint8_t kGetAllPalette = 0x09;       // ES:DX 17 bytes
constexpr uint8_t kSetDacEntry = 0x10;         // BX index, DH red, CH green, CL blue
constexpr uint8_t kSetDacBlock = 0x12;         // BX first, CX count, ES:DX
constexpr uint8_t kColorPaging = 0x13;         // BL 0: BH mode; BL 1: BH page
constexpr uint8_t kGetDacEntry = 0x15;
constexpr uint8_t kGetDacBlock = 0x17;
constexpr uint8_t kSetPixelMask = 0x18;  // BL
constexpr uint8_t kGetPixelMask = 0x19;
constexpr uint8_t kGetColorPage = 0x1A;   // answers BL mode, BH page
constexpr uint8_t kSumToGrey = 0x1B;      // BX first, CX count
constexpr uint8_t kCharGenerator = 0x11;  // sub-function in AL:
constexpr uint8_t kLoadUserFont = 0x00;   // ES:BP table, CX count, DX first, BL block, BH bytes a character
constexpr uint8_t kLoadFont8x14 = 0x01;   // BL block
constexpr uint8_t kLoadFont8x8 = 0x02;
constexpr uint8_t kSetBlockSpecifier = 0x03;  // BL: the character map select
constexpr uint8_t kLoadFont8x16 = 0x04;
constexpr uint8_t kLoadUserFontMode = 0x10;        // 00h..04h + 10h: and the screen re-laid out for it
constexpr uint8_t kLoadFont8x8Mode = 0x12;         // the 8x8 font and the screen re-laid out for it
constexpr uint8_t kSetGraphicsFont8x8High = 0x20;  // INT 1Fh := ES:BP
constexpr uint8_t kSetGraphicsUserFont = 0x21;     // INT 43h := ES:BP, CX height, BL rows code (DL rows)
constexpr uint8_t kSetGraphicsFont8x14 = 0x22;
constexpr uint8_t kSetGraphicsFont8x8 = 0x23;
constexpr uint8_t kSetGraphicsFont8x16 = 0x24;
constexpr uint8_t kFontInfo = 0x30;         // BH: which font; answers ES:BP, CX height, DL last row
constexpr uint8_t kFontInfoRom8x8 = 0x03;   // BH of kFontInfo: ROM 8x8 font, characters 0..127
constexpr uint8_t kAlternateSelect = 0x12;  // sub-function in BL:
constexpr uint8_t kEgaInfo = 0x10;
constexpr uint8_t kAlternatePrintScreen = 0x20;
constexpr uint8_t kSelectScanLines = 0x30;     // AL 0: 200, 1: 350, 2: 400; takes effect at the next mode set
constexpr uint8_t kPaletteLoading = 0x31;      // AL 0 enable, 1 disable
constexpr uint8_t kGreySumming = 0x33;         // AL 0 enable, 1 disable
constexpr uint8_t kCursorEmulation = 0x34;     // AL 0 enable, 1 disable
constexpr uint8_t kVideoRefresh = 0x36;        // AL 0 screen on, 1 off
constexpr uint8_t kWriteString = 0x13;         // AL bit 0 move cursor, bit 1 attributes; ES:BP, CX, DH,DL, BH, BL
constexpr uint8_t kDisplayCombination = 0x1A;  // AL 00h: read; answers AL 1Ah when supported
constexpr uint8_t kReadCombination = 0x00;
constexpr uint8_t kWriteCombination = 0x01;  // BL active, BH alternate
constexpr uint8_t kFunctionality = 0x1B;     // BX 0, ES:DI 64 bytes; answers AL 1Bh

// AX for a function with its sub-function in AL.
constexpr uint16_t Ax(uint8_t function, uint8_t sub) { return static_cast<uint16_t>(function << 8 | sub); }
}  // namespace video

// INT 16h, the keyboard BIOS.
namespace keyboard_bios {
constexpr uint8_t kReadKey = 0x00;  // AX: scan code << 8 | character
}  // namespace keyboard_bios

// INT 21h, DOS.
namespace dos {
constexpr uint8_t kReadNoEcho = 0x07;          // an extended key gives 0, then its scan code
constexpr uint8_t kInputStatus = 0x0B;         // AL FFh when a character waits
constexpr uint8_t kSetVector = 0x25;           // AL vector, DS:DX the handler's address
constexpr uint8_t kGetTime = 0x2C;             // CH hour, CL minute, DH second, DL hundredths
constexpr uint8_t kGetVector = 0x35;           // AL vector; answers ES:BX
constexpr uint16_t kInvalidFunction = 0x0001;  // AX with carry set
}  // namespace dos

}  // namespace pc
