#pragma once
// msgfade: a cycle of 24 one-line messages on one band of eight pixel rows in
// the middle of the mode-13h screen, each new line cross-faded in over the
// one before it by DAC changes alone. Entries 1 and 2 take turns as the
// incoming and outgoing colour; entry 3 lights the pixels both lines share.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/message.h"

namespace msgfade {

constexpr int kMessageCount = 24;
using demolib::kMessageChars;
constexpr int kBandTop = 100;  // first of the band's eight pixel rows
constexpr int kBandRows = 8;
constexpr uint8_t kSharedColor = 3;  // pixels of both lines, always at full brightness
constexpr uint8_t kFullRed = 31, kFullGreen = 63, kFullBlue = 31;
constexpr int kFadeSteps = 64;
constexpr uint8_t kEscapePress = 1;

using demolib::MessageRecord;

extern const std::array<MessageRecord, kMessageCount> FaderMessages;

extern uint8_t MsgIndex;  // message drawn in the current cycle, 0..23
extern uint8_t NewColor;  // DAC entry of the incoming line, 1 or 2; the outgoing one is 3 - NewColor
extern uint8_t FadeStep;  // 0..63

// In the band: pixels equal to drop become 0, every other non-zero pixel keep.
void RecolorBand(uint8_t drop, uint8_t keep);
// The text in the ROM 8x8 font on the band, centred from character position
// 1 (so one cell right of the middle): a set glyph bit makes its pixel
// color + other where it holds other, else color.
void DrawMessage(uint8_t color, uint8_t other, const MessageRecord& text);
// One cycle's 64 retraces: the incoming entry rises to (31, 63, 31) while the
// outgoing one falls to black.
void FadeIn();
// The record of `text` as the table stores it (at most 30 characters kept).
using demolib::MakeRecord;
void Main();

}  // namespace msgfade
