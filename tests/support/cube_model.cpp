/*
 * Works out in floating point and small integer steppers the pictures and file contents that tests
 * compare with a program's own. A cube frame takes its corners from ModelCorners, drops the
 * triangles that face away, fills the rest into a raster taller than the screen and cuts that to
 * size. Title frames are sampled column by column from the text through a font function. The
 * fixture glyph and palette functions agree with the byte strings built for the two files. Nothing
 * is remembered between calls, so frames can be asked for in any order.
 */
#include "tests/support/cube_model.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "tests/support/run.h"

namespace cube_model {

// At frame 0 all three angles are 0: corner (10, 10, 10) has depth 70 and lands at (217, 148) with
// shade 23, while (10, 10, -10) has depth 50 and lands at (240, 167) with shade 7. Nearer corners
// get lower shades.
std::array<Corner, 8> ModelCorners(unsigned frame) {
  static const int kModel[8][3] = {{10, 10, 10},  {-10, 10, 10},  {-10, -10, 10},  {10, -10, 10},
                                   {10, 10, -10}, {-10, 10, -10}, {-10, -10, -10}, {10, -10, -10}};
  // Angles wrap after 256 steps, yet 255 / 40.584510489 is already 2 pi, so steps 0 and 255 give
  // the same angle.
  auto cr = [](unsigned a) { return std::cos(static_cast<double>(a & 255u) / 40.584510489); };
  auto sr = [](unsigned a) { return std::sin(static_cast<double>(a & 255u) / 40.584510489); };
  // Taking the remainder first keeps c within 3..768, so the unsigned subtraction cannot pass
  // below zero.
  const unsigned a = frame, b = 2 * frame, c = 256 * 3 - 3 * (frame % 256);
  std::array<Corner, 8> out{};
  for (int v = 0; v < 8; ++v) {
    const double x = kModel[v][0], y = kModel[v][1], z = kModel[v][2];
    const double t1 = x * cr(b) - z * sr(b);
    const double t2 = y * cr(c) - t1 * sr(c);
    const double t3 = z * cr(b) + x * sr(b);
    const double rx = t1 * cr(c) + y * sr(c);
    const double ry = t2 * cr(a) + t3 * sr(a);
    const double rz = t3 * cr(a) - t2 * sr(a);
    // A corner lies at most 17.33 from the centre, so the depth stays above 42 and the shade
    // within 1..29.
    const double depth = rz + 60;
    out[v] = {static_cast<int>(std::lround(rx * 400 / depth)) + 160,
              static_cast<int>(std::lround(ry * 400 * 0.8333 / depth)) + 100,
              static_cast<int>(std::lround(rz / 1.2)) + 15};
  }
  return out;
}

namespace {

// The stepper of the filler: D - 1 or D steps spread over H advances.
struct Stepper {
  int value = 0, step = 0, d = 0, h = 0, acc = 0;
  // advances must be at least 1: with h at 0 the loop in Advance would never end.
  Stepper(int from, int to, int advances)
      : value(from), step(to >= from ? 1 : -1), d(std::abs(to - from) + 1), h(advances), acc(advances) {}
  // Read value before advancing, as the last advance may step past the target: 0 to 3 in 4
  // advances reads 0, 1, 2, 3 and is left at 4.
  void Advance() {
    acc -= d;
    if (acc > 0) {
      return;
    }
    do {
      value += step;
      acc += h;
    } while (acc < 0);
  }
};

// Rows 0..203: the filler writes down to one row below its lowest corner.
using Raster = std::vector<uint8_t>;
Raster BlankRaster() { return Raster(static_cast<size_t>(kW) * 204, 0); }

void RefFill(Raster& r, Corner p1, Corner p2, Corner p3) {
  auto order = [](Corner& u, Corner& v) {
    if (u.y > v.y) {
      std::swap(u, v);
    }
  };
  // One pass is not enough: heights 3, 2, 1 become 1, 3, 2 and need the second.
  for (int pass = 0; pass < 2; ++pass) {
    order(p2, p3);
    order(p1, p2);
    order(p1, p3);
  }
  // Edge values are raster offsets. The steppers cover only the sideways movement; rows adds kW
  // for each line down.
  const int start = p1.y * kW + p1.x;
  Stepper lx(start, start + (p3.x - p1.x), p3.y - p1.y + 1), lc(p1.shade, p3.shade, p3.y - p1.y + 1);
  Stepper sx(start, start + (p2.x - p1.x), p2.y - p1.y + 1), sc(p1.shade, p2.shade, p2.y - p1.y + 1);
  auto rows = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // Chosen anew on each row, which keeps left <= right and so gives the span at least one
      // advance.
      const bool long_left = lx.value <= sx.value;
      const int left = long_left ? lx.value : sx.value, right = long_left ? sx.value : lx.value;
      const int lcol = long_left ? lc.value : sc.value, rcol = long_left ? sc.value : lc.value;
      Stepper span(lcol & 0xFF, (lcol & 0xFF) + (rcol - lcol), right - left + 1);
      for (int o = left; o <= right; ++o) {
        r[static_cast<size_t>(o)] = static_cast<uint8_t>(span.value);
        span.Advance();
      }
      lx.Advance();
      lc.Advance();
      sx.Advance();
      sc.Advance();
      lx.value += kW;
      sx.value += kW;
    }
  };
  // Both calls count their end row: corners at heights 10, 20 and 30 fill rows 10..20, then
  // 21..31.
  rows(p2.y - p1.y + 1);
  sx = Stepper(sx.value, sx.value + (p3.x - p2.x), p3.y - p2.y + 1);
  sc = Stepper(p2.shade, p3.shade, p3.y - p2.y + 1);
  rows(p3.y - p2.y + 1);
}

}  // namespace

std::vector<uint8_t> ExpectedCubeFrame(unsigned frame) {
  static const int kFaces[12][3] = {{1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7},
                                    {4, 1, 5}, {4, 5, 8}, {3, 2, 1}, {3, 1, 4}, {5, 6, 7}, {5, 7, 8}};
  const auto v = ModelCorners(frame);
  Raster r = BlankRaster();
  for (const auto& f : kFaces) {
    const Corner &a = v[f[0] - 1], &b = v[f[1] - 1], &c = v[f[2] - 1];
    // At frame 0 the near triangle 5, 6, 7 gives -21440 and is filled; the far one 3, 2, 1 gives
    // 10944 and is skipped.
    const int w = (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
    if (w <= 0) {  // clockwise or degenerate on the screen: it faces the eye
      RefFill(r, a, b, c);
    }
  }
  r.resize(static_cast<size_t>(kW) * kH);  // rows 200 and 201 are never shown
  return r;
}

uint8_t FallbackGlyph(int, int column, int) { return static_cast<uint8_t>(column + 1); }

uint8_t FixtureGlyph(int glyph, int column, int row) {
  return static_cast<uint8_t>(glyph * 37 + column * 11 + row * 3 + 1);
}

// Screen after `n` title columns have entered at x = 319.
std::vector<uint8_t> ExpectedTitleFrame(uint64_t n, const Font& font) {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH, 0);
  for (int x = 0; x < kW; ++x) {
    // Signed, because columns not yet reached come out negative: with n = 1 only x = 319 shows
    // strip column 0. n must not exceed kTitleColumns, or the text would be indexed past its end.
    const int64_t j = static_cast<int64_t>(n) - kW + x;  // strip column at x
    if (j < 0) {
      continue;
    }
    const int glyph = static_cast<uint8_t>(kTitleText[static_cast<size_t>(j / 17)]) - 32;
    const int column = static_cast<int>(j % 17);
    for (int row = 0; row < 16; ++row) {
      // Column 16 is the blank gap between characters, so the font is asked only for columns
      // 0..15.
      px[static_cast<size_t>((100 + row) * kW + x)] = column == 16 ? 0 : font(glyph, column, row);
    }
  }
  return px;
}

std::string FontFileBytes(size_t length) {
  std::string s(length, '\xA5');  // a tail past the 62 glyphs
  for (int g = 0; g < 62; ++g) {
    for (int c = 0; c < 16; ++c) {
      for (int r = 0; r < 16; ++r) {
        const size_t at = static_cast<size_t>(g * 256 + c * 16 + r);
        if (at < length) {
          s[at] = static_cast<char>(FixtureGlyph(g, c, r));
        }
      }
    }
  }
  return s;
}

// Values past 63 too: the DAC keeps the low six bits.
pc::Rgb6 FixturePaletteEntry(int i) {
  return {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i * 5 + 7) & 63), static_cast<uint8_t>((255 - i) & 63)};
}
std::string PaletteFileBytes(size_t length) {
  std::string s(length, '\x3F');
  for (size_t i = 0; i < 768 && i < length; ++i) {
    const int e = static_cast<int>(i / 3), k = static_cast<int>(i % 3);
    const uint8_t raw = static_cast<uint8_t>(k == 0 ? e : k == 1 ? e * 5 + 7 : 255 - e);
    // Setting the top two bits of blue leaves the masked entry unchanged: entry 100 stores 155 as
    // 219, and both give 27.
    s[i] = static_cast<char>(k == 2 ? raw | 0xC0 : raw);
  }
  return s;
}

std::array<pc::Rgb6, 256> CubePalette() {
  auto p = testing_support::BiosPalette13h();
  for (int i = 1; i <= 31; ++i) {
    // The ramp falls from (8, 16, 31) at 1 to (1, 1, 1) at 31, so the low shades of near corners
    // are the bright ones.
    p[i] = {static_cast<uint8_t>(8 - i / 4), static_cast<uint8_t>(16 - i / 2), static_cast<uint8_t>(32 - i)};
  }
  return p;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace cube_model
