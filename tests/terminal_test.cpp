// The terminal display's parts that need no terminal: what the key decoder
// makes of the bytes terminals send, where the picture goes in a grid of
// cells, the DEMO_TERMINAL setting, and the symbol shapes the pane tests read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/keymap.h"
#include "platform/display/scale.h"
#include "platform/display/terminal/keys.h"
#ifdef DEMO_HAVE_CHAFA
#include <chafa.h>

#include "platform/display/terminal/picture.h"
#endif
#include "platform/settings.h"
#include "tests/support/pane.h"
#include "tests/support/run.h"

namespace pc::terminal {
// How gtest shows a key in a failure.
void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << "{kind " << static_cast<int>(e.kind) << " usage 0x" << std::hex << e.usage << " mods " << std::dec
      << static_cast<int>(e.mods) << "}";
}
}  // namespace pc::terminal

namespace {

using pc::terminal::KeyDecoder;
using pc::terminal::KeyEvent;
namespace usage = pc::terminal::usage;
using Kind = KeyEvent::Kind;

KeyEvent Tap(uint16_t u, uint8_t mods = 0) { return KeyEvent{Kind::Tap, u, mods, 0, {}}; }
KeyEvent Press(uint16_t u) { return KeyEvent{Kind::Press, u, 0, 0, {}}; }
KeyEvent Release(uint16_t u) { return KeyEvent{Kind::Release, u, 0, 0, {}}; }
KeyEvent Signal(Kind k) { return KeyEvent{k, 0, 0, 0, {}}; }
KeyEvent Report(char final, std::vector<int> params) { return KeyEvent{Kind::Report, 0, 0, final, std::move(params)}; }

constexpr uint8_t kShift = pc::terminal::kShift, kAlt = pc::terminal::kAlt, kCtrl = pc::terminal::kCtrl;

// Feeds all bytes at once, then lets every wait run out.
std::vector<KeyEvent> Decode(const std::string& bytes, bool event_types = false) {
  KeyDecoder d;
  d.SetEventTypes(event_types);
  std::vector<KeyEvent> out;
  d.Feed(bytes, 0, out);
  d.Expire(KeyDecoder::kEscapeWaitNs, out);
  return out;
}

TEST(TerminalKeys, LegacyBytesAndSequencesNameTheirKeys) {
  struct Case {
    std::string bytes;
    std::vector<KeyEvent> keys;
  };
  const Case cases[] = {
      {"a", {Tap(usage::kA)}},
      {"Z", {Tap(usage::kA + 25, kShift)}},
      {"0", {Tap(usage::k0)}},
      {"9", {Tap(usage::k1 + 8)}},
      {"!", {Tap(usage::k1, kShift)}},
      {"?", {Tap(0x38, kShift)}},
      {"\r", {Tap(usage::kEnter)}},
      {"\n", {Tap(usage::kEnter)}},
      {" ", {Tap(usage::kSpace)}},
      {"\t", {Tap(usage::kTab)}},
      {"\x7f", {Tap(usage::kBackspace)}},
      {"\x08", {Tap(usage::kBackspace)}},
      {"\x01", {Tap(usage::kA, kCtrl)}},
      {"\x03", {Signal(Kind::Interrupt)}},
      {"\x1a", {Signal(Kind::Suspend)}},
      {"\x1b", {Tap(usage::kEscape)}},
      {"\x1b\x1b", {Tap(usage::kEscape), Tap(usage::kEscape)}},
      {"\x1bx", {Tap(usage::kA + 23, kAlt)}},
      {"\x1b[A", {Tap(usage::kUp)}},
      {"\x1b[B\x1b[C\x1b[D", {Tap(usage::kDown), Tap(usage::kRight), Tap(usage::kLeft)}},
      {"\x1bOA", {Tap(usage::kUp)}},
      {"\x1b[1;5C", {Tap(usage::kRight, kCtrl)}},
      {"\x1b[1;2A", {Tap(usage::kUp, kShift)}},
      {"\x1bOP\x1bOS", {Tap(usage::kF1), Tap(usage::kF1 + 3)}},
      {"\x1b[[A\x1b[[E", {Tap(usage::kF1), Tap(usage::kF1 + 4)}},
      {"\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {Tap(usage::kF1 + 4), Tap(usage::kF1 + 5), Tap(usage::kF1 + 9), Tap(usage::kF1 + 10), Tap(usage::kF1 + 11)}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {Tap(usage::kInsert), Tap(usage::kDelete), Tap(usage::kPageUp), Tap(usage::kPageDown)}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {Tap(usage::kHome), Tap(usage::kEnd), Tap(usage::kHome), Tap(usage::kEnd)}},
      {"\x1b[Z", {Tap(usage::kTab, kShift)}},
      {"\xc3\xa9"
       "a",
       {Tap(usage::kA)}},  // a character no PC key has, then a key
      {"\x1b[200~", {}},   // bracketed paste start: no key
      {"\x1b[1;", {}},     // cut off: dropped when the wait runs out
      {"\x1b[?62;4;22c", {Report('c', {62, 4, 22})}},
      {"\x1b[?0u", {Report('u', {0})}},
      {"\x1b[>1;10;0c", {}},  // secondary attributes: not a key
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, KittyEventTypesGivePressAndRelease) {
  struct Case {
    std::string bytes;
    std::vector<KeyEvent> keys;
  };
  const Case cases[] = {
      {"\x1b[97u", {Press(usage::kA)}},  // a press without modifiers leaves the field out
      {"\x1b[97;1:1u\x1b[97;1:3u", {Press(usage::kA), Release(usage::kA)}},
      {"\x1b[97;1:2u", {}},  // the terminal's repeat: the emulated keyboard repeats itself
      {"\x1b[27u\x1b[27;1:3u", {Press(usage::kEscape), Release(usage::kEscape)}},
      {"\x1b[13u\x1b[9u\x1b[127u", {Press(usage::kEnter), Press(usage::kTab), Press(usage::kBackspace)}},
      {"\x1b[57441;2u\x1b[57441;1:3u", {Press(usage::kLeftShift), Release(usage::kLeftShift)}},
      {"\x1b[1;1:3A", {Release(usage::kUp)}},
      {"\x1b[15;1:1~", {Press(usage::kF1 + 4)}},
      {"\x1b[99;5u", {Signal(Kind::Interrupt)}},
      {"\x1b[99;5:3u", {}},  // Ctrl+C's release
      {"\x1b[122;5u", {Signal(Kind::Suspend)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.bytes, true), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(TerminalKeys, EscapeWaitsForWhatFollowsAndSequencesMaySplit) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.Feed("\x1b", 1000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(d.Deadline(), 1000 + KeyDecoder::kEscapeWaitNs);
  d.Expire(1000 + KeyDecoder::kEscapeWaitNs - 1, out);
  EXPECT_TRUE(out.empty()) << "an Escape is not the key before its wait runs out";
  d.Feed("[", 2000, out);  // the sequence goes on: the wait starts again
  EXPECT_EQ(d.Deadline(), 2000 + KeyDecoder::kEscapeWaitNs);
  d.Feed("1;5", 3000, out);
  d.Feed("D", 4000, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{Tap(usage::kLeft, kCtrl)});
  EXPECT_EQ(d.Deadline(), -1);
  out.clear();
  d.Feed("\x1b", 5000, out);
  d.Expire(5000 + KeyDecoder::kEscapeWaitNs, out);
  EXPECT_EQ(out, std::vector<KeyEvent>{Tap(usage::kEscape)});
}

TEST(TerminalKeys, UsagesReachTheKeyboardAsSetOneCodes) {
  struct Case {
    uint16_t usage;
    uint8_t code;
    bool extended;
  };
  for (const Case& c :
       {Case{usage::kEscape, 0x01, false}, Case{usage::kA, 0x1E, false}, Case{usage::k1, 0x02, false},
        Case{usage::k0, 0x0B, false}, Case{usage::kEnter, 0x1C, false}, Case{usage::kSpace, 0x39, false},
        Case{usage::kBackspace, 0x0E, false}, Case{usage::kTab, 0x0F, false}, Case{usage::kF1, 0x3B, false},
        Case{usage::kF1 + 11, 0x58, false}, Case{usage::kUp, 0x48, true}, Case{usage::kLeft, 0x4B, true},
        Case{usage::kDelete, 0x53, true}, Case{usage::kLeftShift, 0x2A, false}, Case{usage::kLeftCtrl, 0x1D, false},
        Case{usage::kLeftAlt, 0x38, false}}) {
    EXPECT_EQ(pc::keymap::FromUsbUsage(c.usage), (pc::keymap::ScanCode{c.code, c.extended})) << "usage " << c.usage;
  }
}

#ifdef DEMO_HAVE_CHAFA
TEST(TerminalPicture, CellsKeepTheScreensFourToThreeShape) {
  struct Case {
    pc::terminal::WindowSize size;
    pc::terminal::Form form;
    pc::scale::Rect cells;
  };
  using pc::terminal::Form;
  const Case cases[] = {
      // 50 rows of 1:2 cells are 100 units tall; 4:3 of that is 133.3 cells wide.
      {{160, 50, 0, 0}, Form::Symbols, {13, 0, 133, 50}},
      {{160, 50, 16, 32}, Form::Colors256, {13, 0, 133, 50}},
      // 24 rows: 48 units tall, 64 cells wide.
      {{80, 24, 0, 0}, Form::Symbols, {8, 0, 64, 24}},
      // A narrow pane: as wide as it is, 40 * 3/4 / 2 = 15 rows, centred.
      {{40, 50, 0, 0}, Form::Symbols, {0, 17, 40, 15}},
      // Square cells: 30 rows take 40 columns.
      {{100, 30, 10, 10}, Form::Kitty, {30, 0, 40, 30}},
      // Sixels keep off the last row: 49 rows of 8x16 cells, 130.67 -> 131 columns.
      {{160, 50, 8, 16}, Form::Sixel, {14, 0, 131, 49}},
      {{1, 1, 0, 0}, Form::Symbols, {0, 0, 1, 1}},
      {{0, 50, 0, 0}, Form::Symbols, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::terminal::PictureCells(c.size, c.form), c.cells)
        << c.size.cols << "x" << c.size.rows << " cells of " << c.size.cell_w << "x" << c.size.cell_h;
  }
}

// What goes to the terminal is what changed: nothing for the same frame,
// a few cells (symbols) for one pixel, everything after the screen was lost
// or the palette changed under the whole picture. Images go whole, and only
// when the frame changed.
TEST(TerminalPicture, OnlyWhatChangedIsSent) {
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  using pc::terminal::Form;
  for (const Form form : {Form::Symbols, Form::Colors256, Form::Sixel, Form::Kitty}) {
    SCOPED_TRACE(pc::terminal::FormName(form));
    const bool symbols = form == Form::Symbols || form == Form::Colors256;
    pc::terminal::Picture picture(form, info);
    picture.Layout({160, 50, 0, 0});
    pc::Frame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.assign(320u * 200u, 1);
    frame.palette[1] = {10, 20, 30};
    frame.palette[2] = {63, 63, 0};
    const auto draw = [&] {
      std::string out;
      picture.Draw(frame, out);
      return out;
    };
    const std::string first = draw();
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(draw(), "") << "the same frame again";
    EXPECT_EQ(picture.LastConverted(), 0u);
    frame.pixels[100u * 320u + 160u] = 2;
    const std::string one = draw();
    EXPECT_FALSE(one.empty()) << "one pixel changed";
    if (symbols) {
      EXPECT_GE(picture.LastConverted(), 1u);
      EXPECT_LE(picture.LastConverted(), 4u);
      EXPECT_LT(one.size(), 200u) << "one pixel's cells only";
    }
    EXPECT_EQ(draw(), "");
    frame.palette[1] = {30, 20, 10};
    EXPECT_GT(draw().size(), symbols ? first.size() / 2 : 1000u) << "a new colour under the whole picture";
    picture.Forget();
    EXPECT_EQ(draw().rfind("\x1b[0m\x1b[2J", 0), 0u) << "a lost screen is cleared and drawn again";
  }
  chafa_term_info_unref(info);
}
#endif  // DEMO_HAVE_CHAFA

TEST(TerminalSettings, TerminalFormsAndTheirRefusal) {
  struct Case {
    const char* value;
    bool ok;
    pc::TerminalForm form;
  };
  for (const Case& c :
       {Case{"kitty", true, pc::TerminalForm::Kitty}, Case{"sixel", true, pc::TerminalForm::Sixel},
        Case{"symbols", true, pc::TerminalForm::Symbols}, Case{"256", true, pc::TerminalForm::Colors256},
        Case{"sixels", false, {}}, Case{"", false, {}}, Case{"Kitty", false, {}}}) {
    pc::Settings s;
    std::string error;
    const bool ok = pc::ParseSettings(
        [&](const char* name) -> const char* {
          const std::string n(name);
          return n == "DEMO_TERMINAL" ? c.value : n == "DEMO_DISPLAY" ? "terminal" : nullptr;
        },
        s, error);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(s.terminal, c.form) << c.value;
      EXPECT_EQ(s.display, pc::DisplayKind::Terminal);
    } else {
      EXPECT_EQ(error.rfind("DEMO_TERMINAL: ", 0), 0u) << error;
      EXPECT_NE(error.find("kitty, sixel, symbols or 256"), std::string::npos) << error;
    }
  }
}

TEST(PaneSymbols, CoverageOfBlocksAndSextants) {
  struct Case {
    char32_t ch;
    double coverage;
  };
  for (const Case& c :
       {Case{U' ', 0.0}, Case{U'\u2588', 1.0}, Case{U'\u2580', 0.5}, Case{U'\u2584', 0.5}, Case{U'\u2581', 0.125},
        Case{U'\u258F', 0.125}, Case{U'\u258C', 0.5}, Case{U'\u2590', 0.5}, Case{U'\u2596', 0.25},
        Case{U'\u259B', 0.75}, Case{U'\u259A', 0.5}, Case{U'\U0001FB00', 1.0 / 6},
        Case{U'\U0001FB13', 2.0 / 6},  // pattern 20: mid-left, bottom-left
        Case{U'\U0001FB14', 3.0 / 6},  // pattern 22 (21 is the left half)
        Case{U'\U0001FB3B', 5.0 / 6}}) {
    bool known = false;
    EXPECT_NEAR(testing_support::Coverage(c.ch, &known), c.coverage, 1e-9) << std::hex << static_cast<int>(c.ch);
    EXPECT_TRUE(known);
  }
  bool known = true;
  testing_support::Coverage(U'x', &known);
  EXPECT_FALSE(known);
  // Sextant 1 is the top-left sixth only; 0x1FB13 is pattern 20 = bits 2 and 4.
  EXPECT_TRUE(testing_support::Covers(U'\U0001FB00', 0.2, 0.1));
  EXPECT_FALSE(testing_support::Covers(U'\U0001FB00', 0.7, 0.1));
  EXPECT_TRUE(testing_support::Covers(U'\U0001FB13', 0.2, 0.5));
  EXPECT_TRUE(testing_support::Covers(U'\U0001FB13', 0.2, 0.9));
  EXPECT_FALSE(testing_support::Covers(U'\U0001FB13', 0.7, 0.5));
}

TEST(PaneParse, ColorsAndCharactersLandInTheirCells) {
  const std::string text =
      "\x1b[38;2;1;2;3m\x1b[48;5;196mA\x1b[39m\xe2\x96\x80\x1b[0m b\n"
      "\x1b[31;44mx";
  const testing_support::Pane p = testing_support::ParsePane(text, 4, 2);
  EXPECT_EQ(p.At(0, 0).ch, U'A');
  EXPECT_EQ(p.At(0, 0).fg, 0x010203);
  EXPECT_EQ(p.At(0, 0).bg, 0xFF0000);  // pen 196 is the 6x6x6 cube's full red
  EXPECT_EQ(p.At(1, 0).ch, U'\u2580');
  EXPECT_EQ(p.At(1, 0).fg, -1);
  EXPECT_EQ(p.At(1, 0).bg, 0xFF0000);
  EXPECT_EQ(p.At(3, 0).ch, U'b');
  EXPECT_EQ(p.At(3, 0).bg, -1);
  EXPECT_EQ(p.At(0, 1).fg, 0xCD0000);
  EXPECT_EQ(p.At(0, 1).bg, 0x0000EE);
  EXPECT_EQ(p.At(1, 1).ch, U' ');
  EXPECT_EQ(testing_support::XtermColor(232), 0x080808);
  EXPECT_EQ(testing_support::XtermColor(16 + 36 * 1 + 6 * 2 + 3), (95 << 16) | (135 << 8) | 175);
}

}  // namespace

namespace {

#ifdef DEMO_HAVE_CHAFA
// A terminal display with no terminal to draw on ends at once, saying what to use.
TEST(TerminalDisplay, StandardOutputThatIsNoTerminalIsRefused) {
  const testing_support::RunResult r =
      testing_support::RunProgram("starfield", {{"DEMO_DISPLAY", "terminal"}, {"DEMO_KEYS", "esc@5"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "starfield: standard output is not a terminal; run with DEMO_DISPLAY=window or DEMO_DISPLAY=headless\n");
  EXPECT_EQ(r.out, "");
}
#endif

// A bad form is a bad setting: refused before anything runs.
TEST(TerminalDisplay, BadFormExitsWithTwo) {
  const testing_support::RunResult r = testing_support::RunProgram(
      "starfield", {{"DEMO_DISPLAY", "terminal"}, {"DEMO_TERMINAL", "ascii"}, {"DEMO_KEYS", "esc@5"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("starfield: DEMO_TERMINAL: 'ascii' is not valid", 0), 0u) << r.err;
}

}  // namespace
