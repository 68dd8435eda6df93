// credits: the scroller. Drawing and scrolling happen directly in video
// memory; the mode set's BIOS default palette gives the colours.

#include "programs/credits/credits.h"

#include "lib/gfx13.h"
#include "lib/keyclock.h"
#include "lib/tweakmode.h"
#include "platform/pc.h"
#include "platform/services.h"

namespace credits {

namespace {

constexpr MessageRecord Line(std::string_view text) { return demolib::MakeRecord(text); }

constexpr MessageRecord kEmpty{};

}  // namespace

// clang-format off
const std::array<MessageRecord, kLineCount> CreditLines = {{
    Line("This intro was made by "),
    Line("Tamsevik. I would like"),
    Line("to send additional thanks"),
    Line("to Brelquinto, for testing"),
    Line("and giving me ideas..... "),
    Line("   "),
    Line("The Vorlaxemundt for getting"),
    Line("me much-needed utils..."),
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,  // 8..15
    Line("To Brimtak and Quenzarbolix-"),
    Line("You Suck, I have the last"),
    Line("laugh afterall! (As Usual)"),
    kEmpty, kEmpty,  // 19, 20
    Line("This Intro Was written in"),
    Line("Marrowscript 7, in about a 2"),
    Line("month period."),
    kEmpty, kEmpty,  // 24, 25
    Line("I take no responsibility"),
    Line("for anything this thing does"),
    Line("to your computer!"),
    kEmpty,  // 29
    Line("Thanks for watching.."),
    Line("   Peace-Out.."),
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,  // 32..38
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,          // 39..44
}};
// clang-format on

uint8_t CurrentLine = 0;
uint8_t GlyphRow = 0;

namespace {

constexpr uint16_t kTweakMode = tweakmode::kChainedMode;
constexpr uint16_t kLineWidth = 256;
constexpr uint16_t kDrawRowOffset = kDrawRow * kRowBytes;  // 65,024
constexpr uint16_t kScrollBytes = 255 * kRowBytes;         // 65,280: rows 1..255
constexpr int kGlyphBytes = 8;

}  // namespace

void Start() {
  tweakmode::SetTweakMode(kTweakMode, kLineWidth);
  // The mode set may have moved the character generator's table; fetch it again.
  gfx13::LoadRomFont(pc::video::kFontInfoRom8x8);
  CurrentLine = 0;
  GlyphRow = 0;
}

void DrawGlyphRow() {
  const MessageRecord& line = CreditLines[CurrentLine];
  const int len = static_cast<int>(line.View().size());
  // Characters are placed from position 1, so every line sits 8 pixels right of centre.
  const int left = kDrawRowOffset + (kRowBytes - 8 * len) / 2;
  for (int col = 1; col <= len; ++col) {
    const auto code = static_cast<uint8_t>(line.text[static_cast<size_t>(col - 1)]);
    const auto font_off = static_cast<uint16_t>(gfx13::RomFont.off + kGlyphBytes * code + GlyphRow);
    const uint8_t g = pc::Peek(gfx13::RomFont.seg, font_off);
    for (int b = 0; b < 8; ++b) {
      if (((g << b) & 0x80) == 0) {
        continue;
      }
      const auto color = static_cast<uint8_t>(CurrentLine + kFirstColor + GlyphRow + b);
      pc::Poke(gfx13::VideoSeg, static_cast<uint16_t>(left + 8 * col + b), color);
    }
  }
}

void ScrollVideoUp() {
  // 16,320 doublewords upwards from offset 256 to 0: the destination lies
  // below the source, so an ascending move never reads a byte it has written.
  pc::Move({.off = kRowBytes, .seg = gfx13::VideoSeg}, {.off = 0, .seg = gfx13::VideoSeg}, kScrollBytes);
}

void AdvanceCounters() {
  GlyphRow = static_cast<uint8_t>((GlyphRow + 1) % kGlyphRows);
  if (GlyphRow == 0) {
    CurrentLine = static_cast<uint8_t>((CurrentLine + 1) % kLineCount);
  }
}

void ScrollUntilKey() {
  for (;;) {
    DrawGlyphRow();
    gfx13::WaitRetrace();
    ScrollVideoUp();
    AdvanceCounters();
    if (keyclock::KeyWaiting()) {
      return;  // the key stays in the buffer for the command line
    }
  }
}

void Main() {
  Start();
  ScrollUntilKey();
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace credits
