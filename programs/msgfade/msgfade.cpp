// msgfade: the message table, the band routines and the cycle.

#include "programs/msgfade/msgfade.h"

#include <algorithm>

#include "lib/gfx13.h"
#include "lib/keyclock.h"
#include "lib/pal.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace msgfade {

const std::array<MessageRecord, kMessageCount> FaderMessages = {
    MakeRecord("This Demo Program"),
    MakeRecord("Was written by"),
    MakeRecord("Tamsevik "),
    MakeRecord("Specials Thanx go to"),
    MakeRecord("Brelquinto"),
    MakeRecord("for ideas and"),
    MakeRecord(" for running a "),
    MakeRecord("kickass BBS!"),
    MakeRecord("This Code was "),
    MakeRecord("written in Marrowscript 7"),
    MakeRecord(" and should look cool even"),
    MakeRecord("on Slow 286s and 386s!"),
    MakeRecord("For my latest releases, call"),
    MakeRecord("The Thornwickhollows BBS"),
    MakeRecord("555-555-0142"),  // fictional exchange
    MakeRecord("Press Escape to quit"),
    MakeRecord(""),
    MakeRecord(""),
    MakeRecord(""),
    MakeRecord(""),
    MakeRecord(""),
    MakeRecord(""),
    MakeRecord("I Said Press Escape, Dumbass!"),
    MakeRecord(""),
};

uint8_t MsgIndex = 0;
uint8_t NewColor = 0;
uint8_t FadeStep = 0;

namespace {

constexpr int kScreenWidth = 320;

uint16_t BandOffset(int x, int y) { return static_cast<uint16_t>(y * kScreenWidth + x); }

}  // namespace

void RecolorBand(uint8_t drop, uint8_t keep) {
  for (int x = 0; x < kScreenWidth; ++x) {
    for (int y = kBandTop; y < kBandTop + kBandRows; ++y) {
      const uint16_t off = BandOffset(x, y);
      const uint8_t p = pc::Peek(gfx13::VideoSeg, off);
      if (p == drop) {
        pc::Poke(gfx13::VideoSeg, off, 0);
      } else if (p != 0) {
        pc::Poke(gfx13::VideoSeg, off, keep);
      }
    }
  }
}

void DrawMessage(uint8_t color, uint8_t other, const MessageRecord& text) {
  // A length byte past the record's 30 characters would read beyond the text
  // and draw past the screen's right edge: only the record's own bytes count.
  const int len = static_cast<int>(text.View().size());
  const int x0 = (kScreenWidth - 8 * len) / 2;
  const uint8_t both = static_cast<uint8_t>(color + other);
  for (int i = 1; i <= len; ++i) {
    const auto code = static_cast<uint8_t>(text.text[static_cast<size_t>(i - 1)]);
    for (int j = 0; j < 8; ++j) {
      const uint8_t g = pc::Peek(gfx13::RomFont.seg, static_cast<uint16_t>(gfx13::RomFont.off + 8 * code + j));
      for (int k = 0; k < 8; ++k) {
        if ((g & (0x80 >> k)) == 0) {
          continue;
        }
        // Positions count from 1: the first character sits one cell right of x0.
        const uint16_t off = BandOffset(x0 + 8 * i + k, kBandTop + j);
        const uint8_t p = pc::Peek(gfx13::VideoSeg, off);
        pc::Poke(gfx13::VideoSeg, off, p == other ? both : color);
      }
    }
  }
}

void FadeIn() {
  const uint8_t old_color = static_cast<uint8_t>(3 - NewColor);
  for (int step = 0; step < kFadeSteps; ++step) {
    FadeStep = static_cast<uint8_t>(step);
    // Recolour between frames so no frame shows a half-written entry.
    gfx13::WaitRetrace();
    const uint8_t up = FadeStep;
    const uint8_t down = static_cast<uint8_t>(63 - FadeStep);
    pal::SetPaletteEntry(NewColor, static_cast<uint8_t>(up / 2), up, static_cast<uint8_t>(up / 2));
    pal::SetPaletteEntry(old_color, static_cast<uint8_t>(down / 2), down, static_cast<uint8_t>(down / 2));
  }
}

void Main() {
  gfx13::SetVideoMode(0x0013);
  gfx13::LoadRomFont(pc::video::kFontInfoRom8x8);
  pal::SetPaletteEntry(1, 0, 0, 0);
  pal::SetPaletteEntry(2, 0, 0, 0);
  pal::SetPaletteEntry(kSharedColor, kFullRed, kFullGreen, kFullBlue);
  NewColor = 1;
  MsgIndex = 0;
  while (true) {
    const uint8_t old_color = static_cast<uint8_t>(3 - NewColor);
    // The message before last is already black in NewColor; the shared pixels
    // go back to the outgoing colour, which shows the same full green.
    RecolorBand(NewColor, old_color);
    DrawMessage(NewColor, old_color, FaderMessages[MsgIndex]);
    FadeIn();
    keyclock::WaitSeconds(1);
    NewColor = static_cast<uint8_t>(NewColor % 2 + 1);
    MsgIndex = static_cast<uint8_t>((MsgIndex + 1) % kMessageCount);
    // Port 60h holds the last scan code: 1 only while Escape is still down.
    if (pc::In(pc::kKeyboardData) == kEscapePress) {
      break;
    }
  }
  gfx13::SetVideoMode(gfx13::SavedMode);
}

}  // namespace msgfade
