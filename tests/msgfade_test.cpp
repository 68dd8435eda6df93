// msgfade: the message table, RecolorBand and DrawMessage on a machine of
// their own, and whole runs headless whose captured frames are walked cycle by
// cycle against a band and palette worked out here from the fader's rules,
// with the glyphs taken from the machine's BIOS font service.

#include "programs/msgfade/msgfade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

constexpr int kW = 320;
constexpr int kTop = 100;
constexpr uint8_t kEsc = 0x01;
const pc::Rgb6 kBlack{0, 0, 0};
const pc::Rgb6 kFull{31, 63, 31};

// The table as it reads, record 14 aside (its digits are ours to choose).
const std::array<std::string, 24> kTexts = {
    "This Demo Program",
    "Was written by",
    "Tamsevik ",
    "Specials Thanx go to",
    "Brelquinto",
    "for ideas and",
    " for running a ",
    "kickass BBS!",
    "This Code was ",
    "written in Marrowscript 7",
    " and should look cool even",
    "on Slow 286s and 386s!",
    "For my latest releases, call",
    "The Thornwickhollows BBS",
    "",  // record 14: checked by form
    "Press Escape to quit",
    "",
    "",
    "",
    "",
    "",
    "",
    "I Said Press Escape, Dumbass!",
    "",
};

std::string RecordText(const msgfade::MessageRecord& r) {
  return std::string(r.text.begin(), r.text.begin() + std::min<int>(r.length, msgfade::kMessageChars));
}

std::string ExpectedText(int index) {
  return index == 14 ? RecordText(msgfade::FaderMessages[14]) : kTexts[static_cast<size_t>(index)];
}

// The 8x8 glyphs for characters 0..127 as INT 10h 1130h selector 3 points to them.
using Font = std::array<uint8_t, 128 * 8>;
Font BiosFont() {
  pc::Machine m;
  pc::MachineScope scope(m);
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kCharGenerator, pc::video::kFontInfo);
  r.SetBH(pc::video::kFontInfoRom8x8);
  pc::Int(pc::kVideoBios, r);
  Font f{};
  for (size_t i = 0; i < f.size(); ++i) {
    f[i] = pc::Peek(r.es, static_cast<uint16_t>(r.bp + i));
  }
  return f;
}
const Font& TheFont() {
  static const Font f = BiosFont();
  return f;
}

// The band, rows 100..107, as the fader's rules leave it.
using Band = std::vector<uint8_t>;
Band EmptyBand() { return Band(static_cast<size_t>(kW * 8), 0); }

Band Recolored(Band b, uint8_t drop, uint8_t keep) {
  for (uint8_t& p : b) {
    p = p == drop ? 0 : (p != 0 ? keep : 0);
  }
  return b;
}

// A text of len characters covers columns 168 - 4 len .. 167 + 4 len.
Band Drawn(Band b, uint8_t color, uint8_t other, const std::string& text) {
  const int len = static_cast<int>(text.size());
  const int left = 168 - 4 * len;
  for (int c = 0; c < len; ++c) {
    const auto code = static_cast<uint8_t>(text[static_cast<size_t>(c)]);
    for (int row = 0; row < 8; ++row) {
      const uint8_t bits = TheFont()[static_cast<size_t>(code * 8 + row)];
      for (int col = 0; col < 8; ++col) {
        if ((bits >> (7 - col)) & 1) {
          uint8_t& p = b[static_cast<size_t>(row * kW + left + 8 * c + col)];
          p = p == other ? static_cast<uint8_t>(color + other) : color;
        }
      }
    }
  }
  return b;
}

// Entries 1..3.
using Pal = std::array<pc::Rgb6, 3>;
pc::Rgb6 Level(int s) { return {static_cast<uint8_t>(s / 2), static_cast<uint8_t>(s), static_cast<uint8_t>(s / 2)}; }
Pal FadePalette(uint8_t new_color, int step) {
  Pal p{};
  p[static_cast<size_t>(new_color - 1)] = Level(step);
  p[static_cast<size_t>(2 - new_color)] = Level(63 - step);
  p[2] = kFull;
  return p;
}

struct State {
  Band band;
  Pal pal{};
};

std::vector<uint8_t> Screen(const Band& band) {
  std::vector<uint8_t> s(static_cast<size_t>(kW * 200), 0);
  std::copy(band.begin(), band.end(), s.begin() + kTop * kW);
  return s;
}

bool Shows(const pc::Frame& f, const std::vector<uint8_t>& screen, const Pal& pal) {
  return f.width == kW && f.height == 200 && f.pixels == screen && f.palette[0] == kBlack && f.palette[1] == pal[0] &&
         f.palette[2] == pal[1] && f.palette[3] == pal[2];
}

// The band rewritten while the beam was drawing it (the pause ends on a timer
// tick, anywhere in the frame): the lines the beam had drawn show the old
// band, the lines below it the new one. Rewritten between the two scan lines
// of a row, the frame holds all 400 scan lines (line y showing row y / 2).
// The rewrite only moves pixels to entries of the same colour, so the
// picture looks like both.
bool Torn(const pc::Frame& f, const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, const Pal& pal) {
  if (f.width != kW || (f.height != 200 && f.height != 400) || f.palette[0] != kBlack || f.palette[1] != pal[0] ||
      f.palette[2] != pal[1] || f.palette[3] != pal[2] || !f.OnePalette()) {
    return false;
  }
  const int per_row = f.height / 200;
  const auto line = [&](const std::vector<uint8_t>& screen, int y) {
    const auto row = screen.begin() + (y / per_row) * kW;
    return std::equal(row, row + kW, f.pixels.begin() + y * kW);
  };
  int beam = 0;
  while (beam < f.height && line(before, beam)) {
    ++beam;
  }
  for (int y = beam; y < f.height; ++y) {
    if (!line(after, y)) {
      return false;
    }
  }
  const auto color = [&](uint8_t i) { return i == 0 ? kBlack : pal[static_cast<size_t>(i - 1)]; };
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(color(before[i]), color(after[i])) << "pixel " << i << ": the rewrite shows";
  }
  return true;
}

// The capture `want` calls for: the band over black, entry 0 black and
// entries 1..3 the fade's; the other entries as captured (the test ignores them).
pc::Frame Expected(const pc::Frame& f, const State& want) {
  pc::Frame expected = f;
  expected.width = kW;
  expected.height = 200;
  expected.pixels = Screen(want.band);
  expected.palette[0] = kBlack;
  std::copy(want.pal.begin(), want.pal.end(), expected.palette.begin() + 1);
  return expected;
}

// What one cycle looked like in the captures.
struct CycleSeen {
  int record = 0;
  unsigned step1 = 0;   // capture showing fade step 1
  unsigned before = 0;  // captures from the previous fade's last step up to this fade's step 0
};
struct RunSeen {
  std::vector<CycleSeen> cycles;
  unsigned final_pause = 0;   // captures after the last fade's step 63 (inclusive) up to the end
  std::vector<State> states;  // band and palette after each cycle's fade
};

// Walks captures 0 .. frames-1 through the cycles. Every capture must show a
// state the rules allow, in order: the previous line (pause), then the newly
// drawn band under the old palette (in its first capture, from the line the
// beam was on when it was drawn), then the 64 fade steps on 64 consecutive
// captures. The run may end only in a pause.
void Walk(const std::string& dir, RunSeen& seen) {
  const size_t frames = testing_support::CountFrames(dir);
  ASSERT_GT(frames, 0u);
  State prev{EmptyBand(), {kBlack, kBlack, kFull}};  // entries 1, 2 black, 3 set at start-up
  // The previous fade's step 63 has a capture of its own.
  bool last_step_shown = false;
  unsigned n = 0;
  for (int c = 0;; ++c) {
    const uint8_t nc = c % 2 == 0 ? 1 : 2;
    const auto other = static_cast<uint8_t>(3 - nc);
    const int record = c % 24;
    const Band next = Drawn(Recolored(prev.band, nc, other), nc, other, ExpectedText(record));
    const auto prev_screen = Screen(prev.band), next_screen = Screen(next);
    const Pal step0 = FadePalette(nc, 0);
    // Pause, then the new band under the old palette (step 0 too when it changes nothing).
    unsigned old_frames = 0, new_frames = 0;
    while (n < frames) {
      const pc::Frame f = testing_support::LoadFrame(dir, n);
      // When the record draws nothing over an empty band the two look alike: count them as the pause.
      if (Shows(f, next_screen, prev.pal) && (new_frames > 0 || next_screen != prev_screen)) {
        ++new_frames;
      } else if (new_frames == 0 && Shows(f, prev_screen, prev.pal)) {
        ++old_frames;
      } else if (new_frames == 0 && Torn(f, prev_screen, next_screen, prev.pal)) {
        ++new_frames;  // the new band below the beam
      } else {
        break;
      }
      ++n;
    }
    const unsigned shown_before = (last_step_shown ? 1u : 0u) + old_frames + new_frames;
    if (n == frames) {
      ASSERT_EQ(new_frames, 0u) << "cycle " << c << ": the run ended after the new line was drawn";
      seen.final_pause = shown_before;
      return;
    }
    const int first_step = step0 == prev.pal ? 1 : 0;  // else step 0 was among the frames above
    if (next_screen != prev_screen) {
      // The band is drawn when the pause ends, on a timer tick anywhere in
      // the frame: where the beam had already passed its rows, that frame
      // still shows the old band, and the new one first shows with step 0.
      ASSERT_GE(new_frames, first_step == 1 ? 1u : 0u) << "cycle " << c << " at capture " << n;
      ASSERT_LE(new_frames, 3u) << "cycle " << c;
    }
    CycleSeen cs;
    cs.record = record;
    cs.before = shown_before - static_cast<unsigned>(first_step);
    last_step_shown = true;
    for (int s = first_step; s < 64; ++s, ++n) {
      const State want{next, FadePalette(nc, s)};
      if (s == 63 && (n == frames || !Shows(testing_support::LoadFrame(dir, n), Screen(want.band), want.pal))) {
        // A key cut the pause short: the next line was drawn before a retrace
        // showed the last step, or the program quit then.
        last_step_shown = false;
        break;
      }
      ASSERT_LT(n, frames) << "cycle " << c << ": the run ended in the middle of the fade, at step " << s;
      const pc::Frame f = testing_support::LoadFrame(dir, n);
      ASSERT_TRUE(testing_support::FramesMatch(
          f, Expected(f, want),
          "capture-" + std::to_string(n) + "-cycle-" + std::to_string(c) + "-step-" + std::to_string(s),
          testing_support::Palette::Compare))
          << "record " << record;
      if (s == 1) {
        cs.step1 = n;
      }
    }
    seen.cycles.push_back(cs);
    prev = State{next, FadePalette(nc, 63)};
    seen.states.push_back(prev);
  }
}

// WaitSeconds(1) pauses more than one and at most two seconds of the DOS time
// of day (which moves in 55 ms timer ticks); the first fade step after it
// waits for one more retrace. In captures at 70.086 per second:
constexpr unsigned kMinPause = 70;
constexpr unsigned kMaxPause = 146;

testing_support::RunResult RunMsgfade(const std::string& keys, const std::string& dir) {
  return testing_support::RunProgram("msgfade", {{"DEMO_KEYS", keys}, {"DEMO_CAPTURE", dir}});
}

// --- the table -------------------------------------------------------------

TEST(FaderMessages, TextsLengthsAndZeroBytesAfterTheText) {
  for (int i = 0; i < 24; ++i) {
    const msgfade::MessageRecord& r = msgfade::FaderMessages[static_cast<size_t>(i)];
    if (i != 14) {
      EXPECT_EQ(RecordText(r), kTexts[static_cast<size_t>(i)]) << "record " << i;
    }
    ASSERT_LE(r.length, 30) << "record " << i;
    for (size_t k = r.length; k < r.text.size(); ++k) {
      EXPECT_EQ(r.text[k], 0) << "record " << i << " byte " << k;
    }
  }
  // Spaces at either end belong to the text and count for its length.
  EXPECT_EQ(msgfade::FaderMessages[2].length, 9);
  EXPECT_EQ(msgfade::FaderMessages[6].length, 15);
  EXPECT_EQ(msgfade::FaderMessages[10].length, 26);
  EXPECT_EQ(msgfade::FaderMessages[22].length, 29);
}

TEST(FaderMessages, RecordFourteenIsATelephoneNumberNnnNnnNnnn) {
  const std::string t = RecordText(msgfade::FaderMessages[14]);
  ASSERT_EQ(t.size(), 12u) << t;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 3 || i == 7) {
      EXPECT_EQ(t[i], '-') << t;
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(t[i]))) << t;
    }
  }
}

// --- band routines on a machine of their own ---------------------------------

class Band13h : public testing::Test {
 protected:
  Band13h() : scope_(m_) {
    demolib::ResetForTest();
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    gfx13::SetVideoMode(0x13);
    gfx13::LoadRomFont(pc::video::kFontInfoRom8x8);
  }
  ~Band13h() override { demolib::ResetForTest(); }
  static uint8_t At(int x, int y) { return pc::Peek(0xA000, static_cast<uint16_t>(y * kW + x)); }
  static void Set(int x, int y, uint8_t v) { pc::Poke(0xA000, static_cast<uint16_t>(y * kW + x), v); }
  pc::Machine m_;
  pc::MachineScope scope_;
};

TEST_F(Band13h, RecolorBandDropsOneColorRecolorsTheRestAndLeavesOtherRowsAlone) {
  struct Case {
    uint8_t drop, keep;
  };
  for (const Case c : {Case{1, 2}, Case{2, 1}}) {
    // Every value 0..3 (and one stray 7) in the band and in the rows just outside it.
    for (int y = 98; y <= 109; ++y) {
      for (int x = 0; x < kW; ++x) {
        Set(x, y, static_cast<uint8_t>((x + y) % 5 == 4 ? 7 : (x + y) % 5));
      }
    }
    gfx13::ScreenSeg = 0x1234;  // the band is on the screen, whatever the draw target
    msgfade::RecolorBand(c.drop, c.keep);
    for (int y = 98; y <= 109; ++y) {
      for (int x = 0; x < kW; ++x) {
        const auto before = static_cast<uint8_t>((x + y) % 5 == 4 ? 7 : (x + y) % 5);
        const bool in_band = y >= 100 && y <= 107;
        const uint8_t want = !in_band ? before : before == c.drop ? 0 : before == 0 ? 0 : c.keep;
        ASSERT_EQ(At(x, y), want) << "drop " << int(c.drop) << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(Band13h, RecordZeroStartsOneCellRightOfCentreAtColumn100) {
  msgfade::DrawMessage(1, 2, msgfade::FaderMessages[0]);
  const Band want = Drawn(EmptyBand(), 1, 2, "This Demo Program");
  EXPECT_TRUE(testing_support::FrameShows(testing_support::Mode13hScreen(), kW, 200, Screen(want)));
  // The glyph cells span 100..235; the lit pixels lie within them.
  int lo = kW, hi = -1;
  for (int y = 100; y <= 107; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (At(x, y) != 0) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
  }
  EXPECT_GE(lo, 100);
  EXPECT_LE(hi, 235);
  EXPECT_LT(lo, 108);  // 'T' lights its first cell
  EXPECT_GT(hi, 227);  // and 'm' its last
}

TEST_F(Band13h, ThirtyCharacterLineCovers48To287) {
  const msgfade::MessageRecord r = msgfade::MakeRecord(std::string(30, 'M'));
  ASSERT_EQ(r.length, 30);
  msgfade::DrawMessage(2, 1, r);
  EXPECT_TRUE(testing_support::FrameShows(testing_support::Mode13hScreen(), kW, 200,
                                          Screen(Drawn(EmptyBand(), 2, 1, std::string(30, 'M')))));
  for (int y = 100; y <= 107; ++y) {
    for (int x = 0; x < 48; ++x) {
      EXPECT_EQ(At(x, y), 0);
    }
    for (int x = 288; x < kW; ++x) {
      EXPECT_EQ(At(x, y), 0);
    }
  }
}

TEST_F(Band13h, SetGlyphBitOverOtherBecomesBothElseColorClearBitsUntouched) {
  // "H" in colour 1 against other 2, over a band filled with each value in turn.
  struct Case {
    uint8_t fill, lit;
  };
  const std::array<uint8_t, 8> glyph = [] {
    std::array<uint8_t, 8> g{};
    std::copy_n(TheFont().begin() + 'H' * 8, 8, g.begin());
    return g;
  }();
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 3}, Case{3, 1}}) {
    for (int y = 100; y <= 107; ++y) {
      for (int x = 0; x < kW; ++x) {
        Set(x, y, c.fill);
      }
    }
    msgfade::DrawMessage(1, 2, msgfade::MakeRecord("H"));
    // One character: x0 = (320 - 8) div 2 = 156, drawn from 164.
    for (int y = 100; y <= 107; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool set = x >= 164 && x < 172 && ((glyph[static_cast<size_t>(y - 100)] >> (171 - x)) & 1);
        ASSERT_EQ(At(x, y), set ? c.lit : c.fill) << "fill " << int(c.fill) << " at (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(Band13h, OverlongLengthByteDrawsNoMoreThanTheRecordsThirtyCharacters) {
  // A length byte of 40 would start at x0 = 0 and run past column 319 into the
  // next rows; only the record's 30 character bytes exist.
  msgfade::MessageRecord r = msgfade::MakeRecord(std::string(30, 'W'));
  r.length = 40;
  msgfade::DrawMessage(1, 2, r);
  EXPECT_TRUE(testing_support::FrameShows(testing_support::Mode13hScreen(), kW, 200,
                                          Screen(Drawn(EmptyBand(), 1, 2, std::string(30, 'W')))));
}

TEST(MsgfadeMain, EscapeDuringTheFirstCycleEndsItAfterItsFade) {
  pc::MachineConfig cfg;
  cfg.keys = {{kEsc, 20, 100}};  // down through the end of the first cycle
  pc::Machine m(cfg);
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
  msgfade::Main();
  EXPECT_EQ(msgfade::MsgIndex, 1);
  EXPECT_EQ(msgfade::NewColor, 2);
  EXPECT_EQ(msgfade::FadeStep, 63);
  EXPECT_LT(m.Refresh(), 80u);  // the pause was cut short by the key
  demolib::ResetForTest();
}

// --- whole runs --------------------------------------------------------------

// One run through all 24 messages and on into record 0 and 1 again (26
// cycles of 64 retraces and a pause of at most two seconds fit in 5,700
// refreshes); Escape held for 100 refreshes ends the cycle it falls in.
class MsgfadeFullRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::ScratchDir("msgfade-full");
    result_ = new testing_support::RunResult(RunMsgfade("esc@5700..5800", dir_->path()));
    seen_ = new RunSeen;
  }
  static void TearDownTestSuite() {
    delete seen_;
    delete result_;
    delete dir_;
  }
  // The first test to ask walks the captures; the others need that walk to
  // have gone through all 26 cycles.
  static void WalkOnce() {
    if (!walked_) {
      walked_ = true;
      Walk(dir_->path(), *seen_);
      walk_ok_ = !HasFatalFailure() && seen_->cycles.size() >= 26;
    }
    ASSERT_TRUE(walk_ok_) << "the captures did not follow 26 cycles";
  }
  static testing_support::ScratchDir* dir_;
  static testing_support::RunResult* result_;
  static RunSeen* seen_;
  static bool walked_;
  static bool walk_ok_;
};
testing_support::ScratchDir* MsgfadeFullRun::dir_ = nullptr;
testing_support::RunResult* MsgfadeFullRun::result_ = nullptr;
RunSeen* MsgfadeFullRun::seen_ = nullptr;
bool MsgfadeFullRun::walked_ = false;
bool MsgfadeFullRun::walk_ok_ = false;

TEST_F(MsgfadeFullRun, EveryCaptureFollowsTheCycleAndRecord23WrapsToRecord0) {
  ASSERT_EQ(result_->exit_code, 0) << result_->err;
  EXPECT_TRUE(result_->out.empty());
  WalkOnce();
  ASSERT_FALSE(HasFatalFailure());
  const auto& cycles = seen_->cycles;
  ASSERT_GE(cycles.size(), 26u);  // records 0..23, then 0 and 1 again
  EXPECT_EQ(cycles[24].record, 0);
  EXPECT_EQ(cycles[25].record, 1);
  EXPECT_EQ(cycles[0].step1, 2u);  // drawn before the first retrace, step 0 after it
  for (size_t c = 1; c < cycles.size(); ++c) {
    EXPECT_GE(cycles[c].before, kMinPause) << "pause before cycle " << c;
    EXPECT_LE(cycles[c].before, kMaxPause) << "pause before cycle " << c;
  }
  // Escape came down at 5700: in a pause the program quits in that refresh,
  // in a fade straight after its last step.
  const size_t frames = testing_support::CountFrames(dir_->path());
  const unsigned last_step = cycles.back().step1 + 62;
  if (last_step < 5700) {
    EXPECT_EQ(frames, 5700u);
  } else {
    EXPECT_LE(frames, last_step + 2u);
  }
}

TEST_F(MsgfadeFullRun, PixelsOfBothLinesStayFullWhileTheRestCrossFades) {
  WalkOnce();
  ASSERT_FALSE(HasFatalFailure());
  // Cycle 1 draws "Was written by" in 2 over "This Demo Program" in 1.
  const Band shared = seen_->states[1].band;
  const auto n3 = std::count(shared.begin(), shared.end(), 3);
  ASSERT_GT(n3, 0) << "no pixel lit in both record 0 and record 1";
  const unsigned first = seen_->cycles[1].step1 - 1;
  for (unsigned n = first; n < first + 64; ++n) {
    const pc::Frame f = testing_support::LoadFrame(dir_->path(), n);
    ASSERT_EQ(f.palette[3], kFull) << "capture " << n;
    for (size_t i = 0; i < shared.size(); ++i) {
      if (shared[i] == 3) {
        ASSERT_EQ(f.pixels[static_cast<size_t>(kTop * kW) + i], 3) << "capture " << n << " band pixel " << i;
      }
    }
  }
}

TEST_F(MsgfadeFullRun, EmptyRecordFadesTheBandToBlack) {
  WalkOnce();
  ASSERT_FALSE(HasFatalFailure());
  // Cycle 16 (empty) after "Press Escape to quit": the line's pixels are still
  // there but every band pixel now shows black.
  const unsigned last_step = seen_->cycles[16].step1 + 62;
  const pc::Frame f = testing_support::LoadFrame(dir_->path(), last_step);
  int lit_indices = 0;
  for (int y = 100; y <= 107; ++y) {
    for (int x = 0; x < kW; ++x) {
      lit_indices += f.At(x, y) != 0;
      ASSERT_EQ(f.palette[f.At(x, y)], kBlack) << "(" << x << ", " << y << ")";
    }
  }
  EXPECT_GT(lit_indices, 0);
  // The next empty record clears the band itself.
  for (size_t c = 17; c <= 21; ++c) {
    const Band& b = seen_->states[c].band;
    EXPECT_EQ(std::count(b.begin(), b.end(), 0), kW * 8) << "cycle " << c;
  }
}

TEST(MsgfadeRun, EscapeHeldWhenTheCycleEndsQuitsAtOnce) {
  // Held across the end of the first fade (captures 1..65), released later.
  testing_support::ScratchDir dir("msgfade-hold");
  const auto r = RunMsgfade("esc@30..200", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  RunSeen seen;
  Walk(dir.path(), seen);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_EQ(seen.cycles.size(), 1u);  // no second message was drawn
  EXPECT_LE(seen.final_pause, 3u);
}

TEST(MsgfadeRun, EscapeDownDuringAPauseEndsItAndQuits) {
  testing_support::ScratchDir dir("msgfade-pause");
  const auto r = RunMsgfade("esc@100..150", dir.path());  // cycle 0's pause runs from capture 65 to at least 135
  ASSERT_EQ(r.exit_code, 0) << r.err;
  RunSeen seen;
  Walk(dir.path(), seen);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  ASSERT_EQ(seen.cycles.size(), 1u);
  EXPECT_EQ(testing_support::CountFrames(dir.path()), 100u);  // quit in refresh 100, before its retrace
}

TEST(MsgfadeRun, KeyTappedDuringAFadeOnlyEndsThePause) {
  // A tap released before the fade ends: the port then holds the release
  // code, so only the pause is cut short. Escape at 700..800 ends the run.
  for (const std::string key : {"esc", "a", "space"}) {
    testing_support::ScratchDir dir("msgfade-tap");
    const auto r = RunMsgfade(key + "@30,esc@700..800", dir.path());
    ASSERT_EQ(r.exit_code, 0) << key << ": " << r.err;
    RunSeen seen;
    Walk(dir.path(), seen);
    ASSERT_FALSE(testing::Test::HasFatalFailure()) << key;
    ASSERT_GE(seen.cycles.size(), 3u) << key;
    EXPECT_LE(seen.cycles[1].before, 3u) << key << ": the pause after the tapped fade";
    EXPECT_GE(seen.cycles[2].before, kMinPause) << key << ": the next pause is whole";
  }
}

}  // namespace
