/*
 * Checks the 8x8, 8x14 and 8x16 character bitmaps by properties of their shapes, with no reference
 * image to compare against. The tests take fonts from kFonts, cut out glyph views with GlyphOf and
 * reduce them to pixel counts, lit rows or column masks. They share only constant tables, so they
 * can run in any order, and the expectations are non-fatal, so one run can list several bad
 * characters. The box-drawing joins are measured against four straight lines, whose continuity and
 * distinctness have tests of their own.
 */
#include "platform/bios/font_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Glyphs lie back to back in code order, height bytes each, one byte per row with bit 7 leftmost.
// The span only views the table and does not own it.
struct Font {
  const char* name;
  std::span<const uint8_t> data;
  int height;
};

// The 8x8 font must stay first: several tests take kFonts[0] and rely on row 7 being its bottom
// row.
const std::array<Font, 3> kFonts = {{
    {"8x8", pc::kRomFont8x8, 8},
    {"8x14", pc::kFont8x14, 14},
    {"8x16", pc::kFont8x16, 16},
}};

using Glyph = std::span<const uint8_t>;

// 'A' (65) in the 8x14 font starts at byte 65 * 14 = 910. subspan does not check its range, so
// code must be 0..255 and the table must hold 256 * height bytes.
Glyph GlyphOf(const Font& font, int code) {
  return font.data.subspan(static_cast<size_t>(code * font.height), static_cast<size_t>(font.height));
}

int PixelCount(Glyph g) {
  int n = 0;
  for (uint8_t row : g) {
    n += std::popcount(row);
  }
  return n;
}

// Column x (0 = leftmost) as one bit per row, top row in bit 0.
uint32_t Column(Glyph g, int x) {
  uint32_t bits = 0;
  for (size_t y = 0; y < g.size(); ++y) {
    // x = 0 tests 80h and x = 7 tests 01h. The tallest font has 16 rows, so the row mask fits in
    // 32 bits.
    if (g[y] & (0x80 >> x)) {
      bits |= 1u << y;
    }
  }
  return bits;
}

// Rows count downwards from 0, so the lowest lit row has the largest index. A blank glyph gives
// -1, which is why the loop counter is signed.
int LowestLitRow(Glyph g) {
  for (int y = static_cast<int>(g.size()) - 1; y >= 0; --y) {
    if (g[static_cast<size_t>(y)] != 0) {
      return y;
    }
  }
  return -1;
}

int HighestLitRow(Glyph g) {
  for (size_t y = 0; y < g.size(); ++y) {
    if (g[y] != 0) {
      return static_cast<int>(y);
    }
  }
  return -1;
}

// Code B3h in the second font gives "8x14 character B3h". Two hex digits are looked up, so code
// must not exceed 255.
std::string Label(const Font& font, int code) {
  constexpr char kHex[] = "0123456789ABCDEF";
  return std::string(font.name) + " character " + kHex[code >> 4] + kHex[code & 15] + "h";
}

// These three share one empty bitmap, so the uniqueness check has to leave them out.
bool IsBlankCode(int code) { return code == 0x00 || code == 0x20 || code == 0xFF; }

TEST(FontData, BlanksAreEmptyAndEveryOtherCharacterHasAGlyphOfItsOwn) {
  for (const Font& font : kFonts) {
    // A fresh map for each font: a bitmap has to be unique only within its own font.
    std::map<std::vector<uint8_t>, int> first_user;
    for (int code = 0; code < 256; ++code) {
      const Glyph g = GlyphOf(font, code);
      if (IsBlankCode(code)) {
        EXPECT_EQ(PixelCount(g), 0) << Label(font, code);
        continue;
      }
      EXPECT_GT(PixelCount(g), 0) << Label(font, code) << " is empty";
      // emplace leaves an existing entry alone, so on a clash it->second is still the code that
      // first used the bitmap, and the message can name both characters.
      const auto [it, fresh] = first_user.emplace(std::vector<uint8_t>(g.begin(), g.end()), code);
      EXPECT_TRUE(fresh) << Label(font, code) << " draws the same as " << Label(font, it->second);
    }
  }
}

TEST(FontData, SymmetricLettersMirrorOntoThemselves) {
  // A row read from right to left; a glyph is symmetric about column 3.5 (reversed as is) or
  // about column 3 (reversed and moved one left), depending on how wide its strokes are.
  const auto reversed = [](uint8_t row) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b) {
      if (row & (1 << b)) {
        r = static_cast<uint8_t>(r | (0x80 >> b));
      }
    }
    return r;
  };
  for (const Font& font : kFonts) {
    for (char c : std::string_view("AHIMOTUVWXYovwx")) {
      const Glyph g = GlyphOf(font, c);
      // Both flags run over the whole glyph, so all rows must share one axis; a mix of rows
      // centred on 3.5 and rows centred on 3 fails.
      bool about_3_5 = true;
      bool about_3 = true;
      for (uint8_t row : g) {
        about_3_5 = about_3_5 && reversed(row) == row;
        // C6h reversed is 63h, and moved one left is C6h again, so it is symmetric about column 3.
        // Column 7 would need a partner at column -1, so it must be dark.
        about_3 = about_3 && static_cast<uint8_t>(reversed(row) << 1) == row && (row & 0x01) == 0;
      }
      EXPECT_TRUE(about_3_5 || about_3) << font.name << " '" << c << "' is lopsided or mirrored";
    }
  }
}

TEST(FontData, RomFontLeavesAGapToTheRightAndBelowExceptForDescenders) {
  const Font& font = kFonts[0];
  const std::string_view descenders = ",;_gjpqy";
  for (int code = 0x21; code < 0x7F; ++code) {
    const Glyph g = GlyphOf(font, code);
    const bool descends = descenders.find(static_cast<char>(code)) != std::string_view::npos;
    // The comparison works both ways: a listed descender must reach the bottom row, and any other
    // character must leave it empty.
    EXPECT_EQ(g[7] != 0, descends) << Label(font, code) << " bottom row";
    if (code != '_') {
      EXPECT_EQ(Column(g, 7), 0u) << Label(font, code) << " touches the next character";
    }
  }
}

TEST(FontData, CapitalsAndDigitsShareOneBaselineAndHeight) {
  for (const Font& font : kFonts) {
    // 'H' is the yardstick, measured anew in each font, so no row numbers are fixed here.
    const int base = LowestLitRow(GlyphOf(font, 'H'));
    const int top = HighestLitRow(GlyphOf(font, 'H'));
    for (char c : std::string_view("ABDEFHIKLMNPRTUVWXYZ0123456789")) {
      EXPECT_EQ(LowestLitRow(GlyphOf(font, c)), base) << font.name << " '" << c << "' baseline";
      EXPECT_EQ(HighestLitRow(GlyphOf(font, c)), top) << font.name << " '" << c << "' cap height";
    }
    // The underscore is a full-width rule below the baseline, where descenders go.
    const Glyph underscore = GlyphOf(font, '_');
    EXPECT_GT(HighestLitRow(underscore), base) << font.name << " '_' is not below the baseline";
    // The rule may end at most one row above the foot of 'p': if 'p' ends in row 7, row 6 or lower
    // passes.
    EXPECT_GE(LowestLitRow(underscore), LowestLitRow(GlyphOf(font, 'p')) - 1) << font.name << " '_'";
    int letter_width = 0;
    for (uint8_t row : GlyphOf(font, 'H')) {
      letter_width = std::max(letter_width, std::popcount(row));
    }
    EXPECT_GE(std::popcount(underscore[static_cast<size_t>(LowestLitRow(underscore))]), letter_width)
        << font.name << " '_' is narrower than a letter";
  }
  EXPECT_EQ(LowestLitRow(GlyphOf(kFonts[0], '_')), 7) << "8x8 '_' should sit on the bottom row";
}

TEST(FontData, RomFontAccentedLowercaseKeepsTheLetterAndAddsTheMark) {
  struct Case {
    int code;
    char base;
    bool mark_below;
  };
  const Case cases[] = {{0x81, 'u', false}, {0x82, 'e', false}, {0x85, 'a', false},
                        {0x86, 'a', false}, {0x87, 'c', true},  {0x8B, 'i', false},
                        {0x94, 'o', false}, {0x98, 'y', false}, {0xA4, 'n', false}};
  const Font& font = kFonts[0];
  for (const Case& c : cases) {
    const Glyph g = GlyphOf(font, c.code);
    const Glyph base = GlyphOf(font, c.base);
    // Rows 0 and 1 are left to marks above the letter. A mark below takes row 7, so only rows 2..6
    // are compared with the base letter then.
    const size_t body_end = c.mark_below ? 7 : 8;
    for (size_t y = 2; y < body_end; ++y) {
      EXPECT_EQ(g[y], base[y]) << Label(font, c.code) << " row " << y << " differs from '" << c.base << "'";
    }
    if (c.mark_below) {
      EXPECT_NE(g[7], 0) << Label(font, c.code) << " lost its cedilla";
    } else {
      EXPECT_NE(g[0] | g[1], 0) << Label(font, c.code) << " lost its mark";
    }
  }
}

// Which way each box-drawing character's lines leave the cell: 0 none, 1 single, 2 double.
struct Box {
  int code;
  int up, down, left, right;
};
// Covers B3h..DAh without a gap. For example, B5h has a single line up and down, a double line to
// the left and nothing to the right.
constexpr Box kBoxes[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};
// The straight lines of each weight, used as the reference for every other box character's edges.
constexpr int kSingleVertical = 0xB3, kDoubleVertical = 0xBA, kSingleHorizontal = 0xC4, kDoubleHorizontal = 0xCD;

// A vertical line needs a lit pixel in each row, a horizontal one in each column.
TEST(FontData, StraightLinesRunThroughTheWholeCell) {
  for (const Font& font : kFonts) {
    for (int code : {kSingleVertical, kDoubleVertical}) {
      const Glyph g = GlyphOf(font, code);
      for (size_t y = 0; y < g.size(); ++y) {
        EXPECT_NE(g[y], 0) << Label(font, code) << " breaks at row " << y;
      }
    }
    for (int code : {kSingleHorizontal, kDoubleHorizontal}) {
      for (int x = 0; x < 8; ++x) {
        EXPECT_NE(Column(GlyphOf(font, code), x), 0u) << Label(font, code) << " breaks at column " << x;
      }
    }
  }
}

// Compares just the row and column that the edge test uses as references. If the two weights
// matched there, that test could not tell a single line from a double one.
TEST(FontData, DoubleLinesAreNotDrawnAsSingleOnes) {
  for (const Font& font : kFonts) {
    EXPECT_NE(GlyphOf(font, kSingleVertical)[0], GlyphOf(font, kDoubleVertical)[0]) << font.name;
    EXPECT_NE(Column(GlyphOf(font, kSingleHorizontal), 0), Column(GlyphOf(font, kDoubleHorizontal), 0)) << font.name;
  }
}

TEST(FontData, BoxDrawingLinesMeetTheirNeighboursAtEveryEdge) {
  // Each edge of a box character must continue exactly the straight line of its weight, so that
  // any two characters drawn side by side or one above the other join without a step or a gap.
  for (const Font& font : kFonts) {
    const int last = font.height - 1;
    // Weight 0 demands a blank edge. The bottom edge is held to row 0 of the vertical line as
    // well, because that is the row it meets in the cell below.
    const auto top_of = [&](int weight) -> uint8_t {
      return weight == 0 ? 0 : GlyphOf(font, weight == 1 ? kSingleVertical : kDoubleVertical)[0];
    };
    const auto side_of = [&](int weight) -> uint32_t {
      return weight == 0 ? 0 : Column(GlyphOf(font, weight == 1 ? kSingleHorizontal : kDoubleHorizontal), 0);
    };
    for (const Box& box : kBoxes) {
      const Glyph g = GlyphOf(font, box.code);
      EXPECT_EQ(g[0], top_of(box.up)) << Label(font, box.code) << " top edge";
      EXPECT_EQ(g[static_cast<size_t>(last)], top_of(box.down)) << Label(font, box.code) << " bottom edge";
      // Column gives a mask of rows, so equality fixes the height at which the line leaves the
      // cell, not just that it does. The straight lines are in kBoxes too, which forces their own
      // opposite edges to match.
      EXPECT_EQ(Column(g, 0), side_of(box.left)) << Label(font, box.code) << " left edge";
      EXPECT_EQ(Column(g, 7), side_of(box.right)) << Label(font, box.code) << " right edge";
    }
  }
}

TEST(FontData, ShadesDarkenInStepsAndHalfBlocksSplitTheCell) {
  for (const Font& font : kFonts) {
    const int cell = 8 * font.height;
    const int light = PixelCount(GlyphOf(font, 0xB0));
    const int medium = PixelCount(GlyphOf(font, 0xB1));
    const int dark = PixelCount(GlyphOf(font, 0xB2));
    EXPECT_LT(light, medium) << font.name;
    EXPECT_LT(medium, dark) << font.name;
    // cell / 8 equals the font height, so the light shade must average more than one pixel per
    // row: over 8 of 64 in the 8x8 font.
    EXPECT_GT(light, cell / 8) << font.name;
    EXPECT_LT(dark, cell) << font.name;
    EXPECT_EQ(PixelCount(GlyphOf(font, 0xDB)), cell) << font.name << " full block";

    const Glyph lower = GlyphOf(font, 0xDC), left = GlyphOf(font, 0xDD);
    const Glyph right = GlyphOf(font, 0xDE), upper = GlyphOf(font, 0xDF);
    EXPECT_EQ(upper[0], 0xFF) << font.name;
    EXPECT_EQ(lower[static_cast<size_t>(font.height - 1)], 0xFF) << font.name;
    for (size_t y = 0; y < static_cast<size_t>(font.height); ++y) {
      // Together with the next check this puts each pixel in exactly one of the two halves. The
      // row where they split is left open; the checks of the first and last row settle which half
      // is on top.
      EXPECT_EQ(upper[y] | lower[y], 0xFF) << font.name << " row " << y;
      EXPECT_EQ(upper[y] & lower[y], 0) << font.name << " row " << y;
      EXPECT_EQ(left[y], 0xF0) << font.name << " row " << y;
      EXPECT_EQ(right[y], 0x0F) << font.name << " row " << y;
    }
  }
}

}  // namespace
