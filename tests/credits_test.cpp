// credits: the credit lines, the glyph-row placement and colours, the move of
// the window, the counters, the key that ends the loop, and whole headless
// runs whose captured frames are compared with frames worked out here.

#include "programs/credits/credits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/keyclock.h"
#include "lib/testing.h"
#include "lib/tweakmode.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

// Checks the credits scroller at two levels: unit tests that call its functions on an in-process
// machine, and whole program runs judged by the frames they capture. The tables and the small
// software model here restate the scroller's rules without calling its code, so a shared mistake
// is less likely to pass. The fixture has to make its machine current and reset the global units
// before a test calls into them. The model needs its font first and then, for each frame, a draw
// followed by a move, the same order that the captures are compared in.
constexpr uint8_t kScanA = 0x1E;

// The 45 lines as they scroll, blanks included.
// clang-format off
const std::array<std::string_view, 45> kTexts = {
    "This intro was made by ",
    "Tamsevik. I would like",
    "to send additional thanks",
    "to Brelquinto, for testing",
    "and giving me ideas..... ",
    "   ",
    "The Vorlaxemundt for getting",
    "me much-needed utils...",
    "", "", "", "", "", "", "", "",
    "To Brimtak and Quenzarbolix-",
    "You Suck, I have the last",
    "laugh afterall! (As Usual)",
    "", "",
    "This Intro Was written in",
    "Marrowscript 7, in about a 2",
    "month period.",
    "", "",
    "I take no responsibility",
    "for anything this thing does",
    "to your computer!",
    "",
    "Thanks for watching..",
    "   Peace-Out..",
    "", "", "", "", "", "", "", "", "", "", "", "", "",
};
// clang-format on

TEST(CreditLines, LengthsTextsAndZeroPadding) {
  const std::array<uint8_t, 45> lengths = {23, 22, 25, 26, 25, 3, 28, 23, 0,  0, 0, 0,  0,  0,  0,
                                           0,  28, 25, 26, 0,  0, 25, 28, 13, 0, 0, 24, 28, 17, 0,
                                           21, 14, 0,  0,  0,  0, 0,  0,  0,  0, 0, 0,  0,  0,  0};
  for (size_t i = 0; i < 45; ++i) {
    const credits::MessageRecord& r = credits::CreditLines[i];
    EXPECT_EQ(r.length, lengths[i]) << "line " << i;
    EXPECT_EQ(r.View(), kTexts[i]) << "line " << i;
    for (size_t k = r.length; k < r.text.size(); ++k) {
      EXPECT_EQ(r.text[k], 0) << "line " << i << " byte " << k << " past the text";
    }
  }
}

// The ROM 8x8 font as the BIOS hands it out (characters 0..127).
std::vector<uint8_t> RomFontBytes() {
  // The font is read on a machine of its own, so plain tests can call this as well as fixture
  // tests. The key test reads its video memory after this call, so it relies on the outer machine
  // being current again once the scope ends.
  pc::Machine m;
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  gfx13::LoadRomFont(pc::video::kFontInfoRom8x8);
  // 128 characters of 8 bytes each, top row first: glyph row r of character c is byte 8 * c + r.
  std::vector<uint8_t> font(1024);
  for (uint16_t i = 0; i < font.size(); ++i) {
    font[i] = pc::Peek(gfx13::RomFont.seg, static_cast<uint16_t>(gfx13::RomFont.off + i));
  }
  return font;
}

// The scroller worked out from its rules: 256 rows of 256 bytes, the glyph
// row drawn into row 254, the window moved up by one row per frame.
struct Model {
  // Has to be filled before the first Draw, which indexes it without a check.
  std::vector<uint8_t> font;
  std::vector<uint8_t> mem = std::vector<uint8_t>(65536, 0);
  int line = 0, row = 0;

  // Sets only the lit pixels and clears nothing. It depends on row 254 being blank beforehand,
  // which the previous move ensures by copying the empty row 255 into it.
  void Draw() {
    const std::string_view text = kTexts[static_cast<size_t>(line)];
    const int len = static_cast<int>(text.size());
    for (int col = 1; col <= len; ++col) {
      const uint8_t g = font[static_cast<size_t>(8 * static_cast<uint8_t>(text[col - 1]) + row)];
      for (int b = 0; b < 8; ++b) {
        if ((g >> (7 - b)) & 1) {
          // Columns count from 1, so a line starts at 136 - 4 * len. For 23 characters that is x =
          // 44, and the last pixel is 36 + 8 * 23 + 7 = 227. The longest lines, 28 characters,
          // cover 24..247 and stay inside the row.
          const int x = 128 - 4 * len + 8 * col + b;
          // The colour rises by one per line, glyph row and pixel across. It runs from 32 to at
          // most 44 + 32 + 7 + 7 = 90, so the byte cannot overflow.
          mem[static_cast<size_t>(254 * 256 + x)] = static_cast<uint8_t>(line + 32 + row + b);
        }
      }
    }
  }
  void MoveAndAdvance() {
    // Source and destination overlap, hence memmove. Row 0 is lost, and row 255 stays as it was,
    // so its zeros become the new row 254.
    std::memmove(mem.data(), mem.data() + 256, 255 * 256);
    row = (row + 1) % 8;
    if (row == 0) {
      line = (line + 1) % 45;
    }
  }
};

// An in-process machine with the program's units and the mode set up.
class CreditsTest : public ::testing::Test {
 protected:
  // The member initialisers make the machine current before the body runs. The units keep their
  // state in globals that outlive a test, so they are reset before Startup sets them up again.
  explicit CreditsTest(std::vector<pc::ScriptedKey> keys = {}) : m_(Config(std::move(keys))), scope_(m_) {
    demolib::ResetForTest();
    tweakmode::ResetTweakMode();
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
  }
  static pc::MachineConfig Config(std::vector<pc::ScriptedKey> keys) {
    pc::MachineConfig c;
    c.keys = std::move(keys);
    c.stuck_limit_seconds = 30;
    return c;
  }
  // Valid for r from 0 to 255; the last pixel is then offset 65535, the end of the 16-bit segment.
  std::vector<uint8_t> Row(int r) const {
    std::vector<uint8_t> v(256);
    for (int x = 0; x < 256; ++x) {
      v[static_cast<size_t>(x)] = pc::Peek(0xA000, static_cast<uint16_t>(r * 256 + x));
    }
    return v;
  }

  // Declared before the scope that refers to it, so it is built first and destroyed last.
  pc::Machine m_;
  pc::MachineScope scope_;
};

TEST_F(CreditsTest, StartSetsTheChainedTwoFiftySixModeAndZeroCounters) {
  // Non-zero values, so that the zeros checked below must come from Start.
  credits::CurrentLine = 7;
  credits::GlyphRow = 3;
  credits::Start();
  EXPECT_EQ(credits::CurrentLine, 0);
  EXPECT_EQ(credits::GlyphRow, 0);
  EXPECT_EQ(tweakmode::LogicalWidth, 256);
  EXPECT_EQ(tweakmode::ModeHeight, 256);
  // Bit 3 of the VGA sequencer's memory mode register is chain-4, which lets each byte of the
  // segment address one pixel.
  EXPECT_NE(m_.vga().Seq(4) & 0x08, 0) << "chained";
  EXPECT_EQ(gfx13::RomFontKind, 3);
}

// With every glyph row solid the drawn span is the character cells exactly.
TEST_F(CreditsTest, CellSpansAndColorsWithASolidFont) {
  credits::Start();
  const pc::FarPtr solid = pc::Alloc(1024);
  pc::Fill(solid, 0xFF, 1024);
  // Replaced after Start, so that the mode setup cannot put the ROM font back. Even blanks now
  // have ink, which makes the whole span visible, trailing blanks included.
  gfx13::RomFont = solid;
  struct Case {
    uint8_t line;
    int first, last;
  };
  for (const Case c : {Case{0, 44, 227}, Case{6, 24, 247}, Case{22, 24, 247}, Case{23, 84, 187}, Case{31, 80, 191}}) {
    for (uint8_t row = 0; row < 8; ++row) {
      pc::Fill({.off = 254 * 256, .seg = 0xA000}, 0, 256);
      credits::CurrentLine = c.line;
      credits::GlyphRow = row;
      credits::DrawGlyphRow();
      const std::vector<uint8_t> r = Row(254);
      for (int x = 0; x < 256; ++x) {
        const bool inside = x >= c.first && x <= c.last;
        // Left of the span the remainder is negative, but the value is used only when x is inside.
        const auto color = static_cast<uint8_t>(c.line + 32 + row + (x - c.first) % 8);
        ASSERT_EQ(r[static_cast<size_t>(x)], inside ? color : 0)
            << "line " << int(c.line) << " row " << int(row) << " x " << x;
      }
      EXPECT_EQ(Row(253), std::vector<uint8_t>(256, 0)) << "only row 254 is drawn";
      EXPECT_EQ(Row(255), std::vector<uint8_t>(256, 0)) << "row 255 is never drawn";
    }
  }
  pc::Fill({.off = 254 * 256, .seg = 0xA000}, 0, 256);
  credits::CurrentLine = 44;
  credits::DrawGlyphRow();
  EXPECT_EQ(Row(254), std::vector<uint8_t>(256, 0)) << "an empty line draws nothing";
  pc::Free(solid, 1024);
}

TEST_F(CreditsTest, ScrollMovesRowsUpAndCopiesRowFiveFiftyFiveIntoTwoFiftyFour) {
  credits::Start();
  // The counter is wider than 16 bits because a 16-bit one would wrap to 0 and never reach 65536.
  for (uint32_t off = 0; off < 65536; ++off) {
    // One row further on, the value changes by 5 or by -2, because 256 % 7 is 4. A row that failed
    // to move therefore differs at every pixel, and a sideways slip shows as well.
    pc::Poke(0xA000, static_cast<uint16_t>(off), static_cast<uint8_t>(off / 256 + off % 7));
  }
  credits::ScrollVideoUp();
  for (int r = 0; r < 256; ++r) {
    // Row 255 has no row below it and keeps its content, so rows 254 and 255 end up equal.
    const int from = r < 255 ? r + 1 : 255;
    for (int x = 0; x < 256; ++x) {
      const uint32_t src = static_cast<uint32_t>(from * 256 + x);
      ASSERT_EQ(pc::Peek(0xA000, static_cast<uint16_t>(r * 256 + x)), static_cast<uint8_t>(src / 256 + src % 7))
          << "row " << r << " x " << x;
    }
  }
}

TEST_F(CreditsTest, CountersWrapAfterEightRowsAndFortyFiveLines) {
  credits::CurrentLine = 0;
  credits::GlyphRow = 0;
  // Starts at 1 because the counters are read after the advance. 360 is 8 glyph rows times 45
  // lines, one full pass.
  for (int frame = 1; frame <= 360; ++frame) {
    credits::AdvanceCounters();
    EXPECT_EQ(credits::GlyphRow, frame % 8) << frame;
    EXPECT_EQ(credits::CurrentLine, (frame / 8) % 45) << frame;
  }
  EXPECT_EQ(credits::CurrentLine, 0);
  EXPECT_EQ(credits::GlyphRow, 0);
}

class CreditsKeyTest : public CreditsTest {
 protected:
  // 'a' pressed at the start of refresh 12: frame 12 draws line 1's glyph row 4.
  CreditsKeyTest() : CreditsTest({{kScanA, 12, 13}}) {}
};

TEST_F(CreditsKeyTest, KeyDuringAHalfDrawnLineEndsAfterTheMoveAndStaysWaiting) {
  credits::Start();
  credits::ScrollUntilKey();
  // Frames 0..12 ran: thirteen advances, and frame 12's row was moved up.
  EXPECT_EQ(credits::CurrentLine, 1);
  // Thirteen advances give 13 / 8 = 1 for the line and 13 % 8 = 5 for the glyph row.
  EXPECT_EQ(credits::GlyphRow, 5);
  Model model;
  model.font = RomFontBytes();
  for (int n = 0; n <= 12; ++n) {
    model.Draw();
    model.MoveAndAdvance();
  }
  for (int r = 0; r < 256; ++r) {
    const std::vector<uint8_t> expected(model.mem.begin() + r * 256, model.mem.begin() + (r + 1) * 256);
    ASSERT_EQ(Row(r), expected) << "row " << r;
  }
  EXPECT_EQ(Row(254), std::vector<uint8_t>(256, 0)) << "the move ran after the last glyph row";
  EXPECT_TRUE(keyclock::KeyWaiting());
  // The high byte is the scan code 0x1E and the low byte is 0x61, the ASCII code of 'a'.
  EXPECT_EQ(pc::ReadKey(), 0x1E61) << "the key that ended the loop is still in the buffer";
}

class CreditsMainTest : public CreditsTest {
 protected:
  // A key at refresh 359 lets frames 0..359 run, which is exactly one pass of the list.
  CreditsMainTest() : CreditsTest({{kScanA, 359, 360}}) {}
};

TEST_F(CreditsMainTest, FullListReturnsToLineZeroAndTheSavedModeComesBack) {
  credits::Main();
  EXPECT_EQ(credits::CurrentLine, 0) << "360 frames: the list starts again";
  EXPECT_EQ(credits::GlyphRow, 0);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3) << "the saved text mode is back";
  // Bit 0 of the attribute controller's mode register selects graphics when set.
  EXPECT_EQ(m_.vga().Attr(0x10) & 0x01, 0) << "text, not graphics";
  EXPECT_TRUE(keyclock::KeyWaiting());
}

// --- Whole runs, headless -------------------------------------------------

std::string Slurp(const std::string& path) {
  // A file that cannot be opened yields an empty string, for which ReadPhys returns false.
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The pHYs chunk of a PNG: pixels per unit x, y and the unit byte.
bool ReadPhys(const std::string& png, uint32_t& x, uint32_t& y, int& unit) {
  auto be32 = [&](size_t at) {
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its
    // sign over the higher bytes.
    return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
  };
  // The chunks start after the 8-byte PNG signature, each with 4 bytes of length and 4 of type
  // before its data.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t len = be32(at);
    // The 8 header bytes and 9 data bytes must all lie inside the file before they are read.
    if (png.compare(at + 4, 4, "pHYs") == 0 && len == 9 && at + 17 <= png.size()) {
      x = be32(at + 8);
      y = be32(at + 12);
      unit = static_cast<uint8_t>(png[at + 16]);
      return true;
    }
    // Steps over length, type, data and the 4-byte checksum. A 13-byte IHDR at 8 leads to the next
    // chunk at 33.
    at += 12 + len;
  }
  return false;
}

std::vector<uint8_t> FrameRow(const pc::Frame& f, int r) {
  return {f.pixels.begin() + r * f.width, f.pixels.begin() + (r + 1) * f.width};
}

TEST(CreditsRun, CapturedFramesMatchTheScrollerFrameByFrame) {
  testing_support::ScratchDir out("credits");
  const auto r = testing_support::RunProgram("credits", {{"DEMO_KEYS", "a@370"}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  ASSERT_EQ(testing_support::CountFrames(out.path()), 371u) << "refreshes 0..370; the key is seen after 370";

  Model model;
  model.font = RomFontBytes();
  // A separate machine that only sets the mode supplies the expected default palette.
  pc::Machine fresh;
  {
    pc::MachineScope scope(fresh);
    gfx13::SetVideoMode(0x13);
  }
  std::vector<uint8_t> frame0_row254;
  for (unsigned n = 0; n <= 370; ++n) {
    model.Draw();  // capture n shows frame n's glyph row, before its move
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    ASSERT_TRUE(testing_support::FrameShows(f, 256, 256, model.mem, "refresh-" + std::to_string(n)));
    if (n == 0) {
      EXPECT_EQ(f.palette, fresh.vga().DacPalette()) << "the BIOS default palette of the mode set";
      frame0_row254 = FrameRow(f, 254);
    }
    if (n == 360) {
      EXPECT_EQ(FrameRow(f, 254), frame0_row254) << "after 360 frames line 0's glyph row 0 comes again";
    }
    // Has to follow the comparison: the capture still shows the new glyph row at 254.
    model.MoveAndAdvance();
  }
  uint32_t px = 0, py = 0;
  int unit = -1;
  ASSERT_TRUE(ReadPhys(Slurp(out.File("000000.png")), px, py, unit));
  // Three pixels per unit across and four down make each pixel 4:3, so the square 256 by 256
  // picture is shown at 4:3. Unit 0 means that only this ratio is given.
  EXPECT_EQ(px, 3u);
  EXPECT_EQ(py, 4u);
  EXPECT_EQ(unit, 0);
}

TEST(CreditsRun, GlyphRowsLandInRowTwoFiftyFourAndMoveUp) {
  testing_support::ScratchDir out("credits-rows");
  const auto r = testing_support::RunProgram(
      "credits", {{"DEMO_KEYS", "a@130"}, {"DEMO_CAPTURE", out.path()}, {"DEMO_CAPTURE_FRAMES", "0..130"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> font = RomFontBytes();
  const pc::Frame f0 = testing_support::LoadFrame(out.path(), 0);
  // Frame 0: glyph row 0 of line 0 (23 characters) from x = 44, the first 'T'.
  const std::vector<uint8_t> row = FrameRow(f0, 254);
  for (int x = 0; x < 44; ++x) {
    EXPECT_EQ(row[static_cast<size_t>(x)], 0) << x;
  }
  const uint8_t t0 = font[8 * 'T'];
  for (int b = 0; b < 8; ++b) {
    EXPECT_EQ(row[static_cast<size_t>(44 + b)], ((t0 >> (7 - b)) & 1) ? 32 + b : 0) << "b " << b;
  }
  // The 23 cells end before 44 + 23 * 8 = 228.
  for (int x = 228; x < 256; ++x) {
    EXPECT_EQ(row[static_cast<size_t>(x)], 0) << x;
  }
  EXPECT_EQ(FrameRow(f0, 253), std::vector<uint8_t>(256, 0));
  // The move after frame 0 puts that row at 253, under frame 1's row 1.
  const pc::Frame f1 = testing_support::LoadFrame(out.path(), 1);
  EXPECT_EQ(FrameRow(f1, 253), row);
  EXPECT_EQ(FrameRow(f1, 255), std::vector<uint8_t>(256, 0));
  // Line 5 (three blanks) is frames 40..47, lines 8..15 frames 64..127: blank rows.
  const std::vector<uint8_t> blank(256, 0);
  const pc::Frame f47 = testing_support::LoadFrame(out.path(), 47);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(FrameRow(f47, 254 - k), blank) << "line 5, glyph row " << 7 - k;
  }
  const pc::Frame f127 = testing_support::LoadFrame(out.path(), 127);
  // Eight blank lines fill 64 rows, 191..254.
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(FrameRow(f127, 254 - k), blank) << "lines 8..15, " << k << " rows up";
  }
  bool line7_visible = false;  // line 7's rows sit just above them
  for (int k = 64; k < 72; ++k) {
    line7_visible = line7_visible || FrameRow(f127, 254 - k) != blank;
  }
  EXPECT_TRUE(line7_visible);
}

TEST(CreditsRun, KeyDuringAHalfDrawnLineEndsTheRunAtThatFrame) {
  testing_support::ScratchDir out("credits-key");
  const auto r = testing_support::RunProgram("credits", {{"DEMO_KEYS", "space@12"}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Frame 12 is still shown before the key ends the loop, so the count is 13 and not 12.
  EXPECT_EQ(testing_support::CountFrames(out.path()), 13u) << "frames 0..12, then the mode is restored";
}

}  // namespace
