#pragma once
// The software interrupts of the PC and the functions they offer, named once:
// used by the library and the programs that call them and by the machine that
// answers them. The function goes in AH unless a comment says otherwise.

#include <cstdint>

namespace pc {

// Interrupt vectors.
constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kKeyboardBios = 0x16;
constexpr uint8_t kDos = 0x21;

// INT 10h, the video BIOS.
namespace video {
constexpr uint8_t kSetMode = 0x00;  // AL: mode, bit 7 keeps video memory
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursor = 0x02;   // BH page, DH row, DL column
constexpr uint8_t kReadCursor = 0x03;  // BH page
constexpr uint8_t kSelectPage = 0x05;  // AL page
constexpr uint8_t kScrollUp = 0x06;
constexpr uint8_t kTeletype = 0x0E;
constexpr uint8_t kGetMode = 0x0F;
constexpr uint8_t kCharGenerator = 0x11;    // sub-function in AL:
constexpr uint8_t kLoadFont8x8Mode = 0x12;  // the 8x8 font and the screen re-laid out for it
constexpr uint8_t kFontInfo = 0x30;         // BH: which font; answers ES:BP, CX height, DL last row
constexpr uint8_t kFontInfoRom8x8 = 0x03;   // BH of kFontInfo: ROM 8x8 font, characters 0..127
constexpr uint8_t kAlternateSelect = 0x12;  // sub-function in BL:
constexpr uint8_t kEgaInfo = 0x10;
constexpr uint8_t kAlternatePrintScreen = 0x20;
constexpr uint8_t kDisplayCombination = 0x1A;  // AL 00h: read; answers AL 1Ah when supported
constexpr uint8_t kReadCombination = 0x00;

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
constexpr uint8_t kGetTime = 0x2C;             // CH hour, CL minute, DH second, DL hundredths
constexpr uint16_t kInvalidFunction = 0x0001;  // AX with carry set
}  // namespace dos

}  // namespace pc
