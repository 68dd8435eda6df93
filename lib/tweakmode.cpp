#include "lib/tweakmode.h"
#include "lib/testing.h"

#include <algorithm>

#include "lib/gfx13.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace tweakmode {

namespace {

// A CRT controller word as OUT DX,AX sends it to 3D4h: index low, value high.
constexpr uint16_t CrtcWord(uint8_t reg, uint8_t value) { return static_cast<uint16_t>((value << 8) | reg); }

}  // namespace

// Records 0..14 switch the CRTC to byte addressing (14h = 00h, 17h = E3h) for
// the unchained layouts; record 15 keeps mode 13h's doubleword addressing.
// Register 13h entries here are always overwritten by the logical width.
// clang-format off
const std::array<TweakModeRecord, kTweakModeCount> TweakModeTable = {{
    // 0: 320x200
    {2, 320, 200, 0x00, {CrtcWord(0x14, 0x00), CrtcWord(0x17, 0xE3)}},
    // 1: 320x240
    {10, 320, 240, 0xE3,
     {CrtcWord(0x06, 0x0D), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x41), CrtcWord(0x10, 0xEA), CrtcWord(0x11, 0xAC), CrtcWord(0x12, 0xDF),
      CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xE7), CrtcWord(0x16, 0x06), CrtcWord(0x17, 0xE3)}},
    // 2: 360x200
    {8, 360, 200, 0xE7,
     {CrtcWord(0x00, 0x6B), CrtcWord(0x01, 0x59), CrtcWord(0x02, 0x5A), CrtcWord(0x03, 0x8E), CrtcWord(0x04, 0x5E), CrtcWord(0x05, 0x8A),
      CrtcWord(0x14, 0x00), CrtcWord(0x17, 0xE3)}},
    // 3: 360x240
    {16, 360, 240, 0xE7,
     {CrtcWord(0x00, 0x6B), CrtcWord(0x01, 0x59), CrtcWord(0x02, 0x5A), CrtcWord(0x03, 0x8E), CrtcWord(0x04, 0x5E), CrtcWord(0x05, 0x8A),
      CrtcWord(0x06, 0x0D), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x41), CrtcWord(0x10, 0xEA), CrtcWord(0x11, 0xAC), CrtcWord(0x12, 0xDF),
      CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xE7), CrtcWord(0x16, 0x06), CrtcWord(0x17, 0xE3)}},
    // 4: 376x282
    {17, 376, 282, 0xE7,
     {CrtcWord(0x00, 0x6E), CrtcWord(0x01, 0x5D), CrtcWord(0x02, 0x5E), CrtcWord(0x03, 0x91), CrtcWord(0x04, 0x62), CrtcWord(0x05, 0x8F),
      CrtcWord(0x06, 0x62), CrtcWord(0x07, 0xF0), CrtcWord(0x09, 0x61), CrtcWord(0x10, 0x37), CrtcWord(0x11, 0x89), CrtcWord(0x12, 0x33),
      CrtcWord(0x13, 0x2F), CrtcWord(0x14, 0x00), CrtcWord(0x15, 0x3C), CrtcWord(0x16, 0x5C), CrtcWord(0x17, 0xE3)}},
    // 5: 320x400
    {3, 320, 400, 0xE3, {CrtcWord(0x09, 0x40), CrtcWord(0x14, 0x00), CrtcWord(0x17, 0xE3)}},
    // 6: 320x480
    {10, 320, 480, 0xE3,
     {CrtcWord(0x06, 0x0D), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x40), CrtcWord(0x10, 0xEA), CrtcWord(0x11, 0xAC), CrtcWord(0x12, 0xDF),
      CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xE7), CrtcWord(0x16, 0x06), CrtcWord(0x17, 0xE3)}},
    // 7: 360x400
    {9, 360, 400, 0xE7,
     {CrtcWord(0x00, 0x6B), CrtcWord(0x01, 0x59), CrtcWord(0x02, 0x5A), CrtcWord(0x03, 0x8E), CrtcWord(0x04, 0x5E), CrtcWord(0x05, 0x8A),
      CrtcWord(0x09, 0x40), CrtcWord(0x14, 0x00), CrtcWord(0x17, 0xE3)}},
    // 8: 360x480
    {17, 360, 480, 0xE7,
     {CrtcWord(0x00, 0x6B), CrtcWord(0x01, 0x59), CrtcWord(0x02, 0x5A), CrtcWord(0x03, 0x8E), CrtcWord(0x04, 0x5E), CrtcWord(0x05, 0x8A),
      CrtcWord(0x06, 0x0D), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x40), CrtcWord(0x10, 0xEA), CrtcWord(0x11, 0xAC), CrtcWord(0x12, 0xDF),
      CrtcWord(0x13, 0x2D), CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xE7), CrtcWord(0x16, 0x06), CrtcWord(0x17, 0xE3)}},
    // 9: 360x360
    {15, 360, 360, 0xE7,
     {CrtcWord(0x00, 0x6B), CrtcWord(0x01, 0x59), CrtcWord(0x02, 0x5A), CrtcWord(0x03, 0x8E), CrtcWord(0x04, 0x5E), CrtcWord(0x05, 0x8A),
      CrtcWord(0x09, 0x40), CrtcWord(0x10, 0x88), CrtcWord(0x11, 0x85), CrtcWord(0x12, 0x67), CrtcWord(0x13, 0x2D), CrtcWord(0x14, 0x00),
      CrtcWord(0x15, 0x6D), CrtcWord(0x16, 0xBA), CrtcWord(0x17, 0xE3)}},
    // 10: 376x308
    {17, 376, 308, 0xE7,
     {CrtcWord(0x00, 0x6E), CrtcWord(0x01, 0x5D), CrtcWord(0x02, 0x5E), CrtcWord(0x03, 0x91), CrtcWord(0x04, 0x62), CrtcWord(0x05, 0x8F),
      CrtcWord(0x06, 0x62), CrtcWord(0x07, 0x0F), CrtcWord(0x09, 0x40), CrtcWord(0x10, 0x37), CrtcWord(0x11, 0x89), CrtcWord(0x12, 0x33),
      CrtcWord(0x13, 0x2F), CrtcWord(0x14, 0x00), CrtcWord(0x15, 0x3C), CrtcWord(0x16, 0x5C), CrtcWord(0x17, 0xE3)}},
    // 11: 376x564
    {17, 376, 564, 0xE7,
     {CrtcWord(0x00, 0x6E), CrtcWord(0x01, 0x5D), CrtcWord(0x02, 0x5E), CrtcWord(0x03, 0x91), CrtcWord(0x04, 0x62), CrtcWord(0x05, 0x8F),
      CrtcWord(0x06, 0x62), CrtcWord(0x07, 0xF0), CrtcWord(0x09, 0x60), CrtcWord(0x10, 0x37), CrtcWord(0x11, 0x89), CrtcWord(0x12, 0x33),
      CrtcWord(0x13, 0x2F), CrtcWord(0x14, 0x00), CrtcWord(0x15, 0x3C), CrtcWord(0x16, 0x5C), CrtcWord(0x17, 0xE3)}},
    // 12: 256x200
    {8, 256, 200, 0xE3,
     {CrtcWord(0x00, 0x5F), CrtcWord(0x01, 0x3F), CrtcWord(0x02, 0x42), CrtcWord(0x03, 0x9F), CrtcWord(0x04, 0x4C), CrtcWord(0x05, 0x00),
      CrtcWord(0x14, 0x00), CrtcWord(0x17, 0xE3)}},
    // 13: 256x224
    {17, 256, 224, 0xE3,
     {CrtcWord(0x00, 0x5F), CrtcWord(0x01, 0x3F), CrtcWord(0x02, 0x40), CrtcWord(0x03, 0x82), CrtcWord(0x04, 0x4A), CrtcWord(0x05, 0x9A),
      CrtcWord(0x06, 0x0B), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x41), CrtcWord(0x10, 0xDA), CrtcWord(0x11, 0x9C), CrtcWord(0x12, 0xBF),
      CrtcWord(0x13, 0x20), CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xC7), CrtcWord(0x16, 0x04), CrtcWord(0x17, 0xE3)}},
    // 14: 256x240
    {16, 256, 240, 0xE3,
     {CrtcWord(0x00, 0x5F), CrtcWord(0x01, 0x3F), CrtcWord(0x02, 0x42), CrtcWord(0x03, 0x9F), CrtcWord(0x04, 0x4C), CrtcWord(0x05, 0x00),
      CrtcWord(0x06, 0x0D), CrtcWord(0x07, 0x3E), CrtcWord(0x09, 0x41), CrtcWord(0x10, 0xEA), CrtcWord(0x11, 0xAC), CrtcWord(0x12, 0xDF),
      CrtcWord(0x14, 0x00), CrtcWord(0x15, 0xE7), CrtcWord(0x16, 0x06), CrtcWord(0x17, 0xE3)}},
    // 15: 256x256, doubleword addressing kept
    {17, 256, 256, 0xE3,
     {CrtcWord(0x00, 0x5F), CrtcWord(0x01, 0x3F), CrtcWord(0x02, 0x40), CrtcWord(0x03, 0x82), CrtcWord(0x04, 0x4E), CrtcWord(0x05, 0x9A),
      CrtcWord(0x06, 0x23), CrtcWord(0x07, 0xB2), CrtcWord(0x08, 0x00), CrtcWord(0x09, 0x61), CrtcWord(0x10, 0x0A), CrtcWord(0x11, 0xAC),
      CrtcWord(0x12, 0xFF), CrtcWord(0x14, 0x40), CrtcWord(0x15, 0x07), CrtcWord(0x16, 0x17), CrtcWord(0x17, 0xA3)}},
}};
// clang-format on

const TweakModeRecord* TweakTablePtr = TweakModeTable.data();
uint16_t ModeWidth = 0;
uint16_t ModeHeight = 0;
uint16_t DisplayLines = 0;
uint16_t LogicalWidth = 0;

namespace {

constexpr uint8_t kChain4Off = 0x06;  // memory mode: extended memory, odd/even off, chain-4 off
constexpr uint8_t kSeqSyncReset = 0x01;
constexpr uint8_t kSeqRunning = 0x03;
constexpr uint8_t kAllPlanes = 0x0F;
constexpr uint8_t kCrtcProtect = 0x80;        // 11h bit 7: registers 00h..07h read-only
constexpr uint8_t kAttrPanningCompat = 0x20;  // 10h bit 5: line compare resets panning
constexpr uint16_t kClearBytes = 32767 * 2;   // offsets 0..65,533; the last word stays
constexpr int16_t kSingleScanMaxHeight = 240;

void SeqWrite(uint8_t reg, uint8_t value) { pc::OutW(pc::kSeqIndex, static_cast<uint16_t>((value << 8) | reg)); }

}  // namespace

void SetTweakMode(uint16_t mode, uint16_t width) {
  if (mode != kChainedMode && mode >= kTweakModeCount) {
    return;
  }
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kSetMode, 0x13);
  pc::Int(pc::kVideoBios, r);  // also loads the BIOS default palette

  int index = kChainedRecord;
  if (mode != kChainedMode) {
    index = mode;
    SeqWrite(pc::kSeqMemoryMode, kChain4Off);
  }
  SeqWrite(pc::kSeqReset, kSeqSyncReset);

  const TweakModeRecord& rec = TweakTablePtr[index];
  ModeWidth = rec.width;
  ModeHeight = rec.height;
  // Heights of 240 and less are scan-doubled; compared signed, as a 16-bit integer.
  DisplayLines =
      static_cast<int16_t>(rec.height) > kSingleScanMaxHeight ? rec.height : static_cast<uint16_t>(rec.height * 2);

  const auto misc = static_cast<uint8_t>(rec.misc);
  if (misc != 0) {
    // Written while the sequencer is held in reset, so the clock switches cleanly.
    pc::Out(pc::kMiscOutputWrite, misc);
  }
  SeqWrite(pc::kSeqReset, kSeqRunning);

  // Registers 00h..07h ignore writes until 11h's protect bit is cleared.
  pc::Out(pc::kCrtcIndex, pc::kCrtcVerticalRetraceEnd);
  const uint8_t retrace_end = pc::In(pc::kCrtcData);
  pc::Out(pc::kCrtcData, static_cast<uint8_t>(retrace_end & ~kCrtcProtect));

  // A record names at most 17 words; a larger count in a caller's table must
  // not read past the record.
  const int n = std::min<int>(rec.n, static_cast<int>(rec.crtc.size()));
  for (int i = 0; i < n; ++i) {
    pc::OutW(pc::kCrtcIndex, rec.crtc[static_cast<size_t>(i)]);
  }

  SeqWrite(pc::kSeqMapMask, kAllPlanes);
  ClearVideoMemory();

  LogicalWidth = width;
  // The offset register counts in units of 8 pixels; only its low 8 bits exist.
  pc::OutW(pc::kCrtcIndex, static_cast<uint16_t>(((width / 8) & 0xFF) << 8 | pc::kCrtcOffset));

  // Reading 3DAh puts the attribute controller's flip-flop in its index state,
  // so 30h lands on the index whatever the flip-flop was left in.
  pc::In(pc::kInputStatus1);
  pc::Out(pc::kAttrIndexData, static_cast<uint8_t>(pc::kAttrPaletteAddressSource | pc::kAttrModeControl));
  const uint8_t attr_mode = pc::In(pc::kAttrDataRead);
  pc::Out(pc::kAttrIndexData, static_cast<uint8_t>(attr_mode | kAttrPanningCompat));
}

void ClearVideoMemory() {
  // With the map mask at 0Fh each byte written clears that address in all four planes.
  pc::Fill(gfx13::VideoPtr, 0, kClearBytes);
}

void ResetTweakMode() {
  TweakTablePtr = TweakModeTable.data();
  ModeWidth = 0;
  ModeHeight = 0;
  DisplayLines = 0;
  LogicalWidth = 0;
}

}  // namespace tweakmode
