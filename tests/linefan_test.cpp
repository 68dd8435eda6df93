// linefan: the line examples, the palette rotation and its period, the order
// of the ending (one key, black palette, mode 3), and a whole run headless
// whose captured frames are compared with the fan and palette worked out here.

#include "programs/linefan/linefan.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/ports.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

using Pixel = std::pair<int, int>;

// The line's pixels from its integer description: major length M, minor N,
// accumulator starting at M div 2, a diagonal step whenever it reaches M.
std::vector<Pixel> LinePixels(int x1, int y1, int x2, int y2) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const bool x_major = std::abs(dx) > std::abs(dy);
  const int m = x_major ? std::abs(dx) : std::abs(dy), n = x_major ? std::abs(dy) : std::abs(dx);
  std::vector<Pixel> out;
  int x = x1, y = y1, s = m / 2;
  for (int k = 0; k <= m; ++k) {
    out.emplace_back(x, y);
    s += n;
    if (s >= m) {
      s -= m;
      x += sx;
      y += sy;
    } else if (x_major) {
      x += sx;
    } else {
      y += sy;
    }
  }
  return out;
}

// Offsets of the non-zero bytes in the graphics window, each once.
std::set<uint16_t> DrawnOffsets() {
  std::set<uint16_t> out;
  for (uint32_t off = 0; off < 0x10000; ++off) {
    if (pc::Peek(0xA000, static_cast<uint16_t>(off)) != 0) {
      out.insert(static_cast<uint16_t>(off));
    }
  }
  return out;
}

uint16_t OffsetOf(Pixel p) { return static_cast<uint16_t>(p.second * 320 + p.first); }

TEST(LinefanLine, SignOfGivesMinusOneZeroOrOne) {
  const std::array<std::pair<int16_t, int16_t>, 5> cases = {{{-32768, -1}, {-5, -1}, {0, 0}, {7, 1}, {32767, 1}}};
  for (const auto& [v, sign] : cases) {
    EXPECT_EQ(linefan::SignOf(v), sign) << v;
  }
}

TEST(LinefanLine, ExamplesPlotExactlyTheirPixels) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<Pixel> pixels;
  };
  const std::vector<Case> cases = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      // Off the left edge: the 16-bit offsets wrap into the bytes past the screen and row above.
      {0, 0, -5, 2, {{0, 0}, {-1, 0}, {-2, 1}, {-3, 1}, {-4, 2}, {-5, 2}}},
      {3, 7, 10, 7, {{3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}, {10, 7}}},  // horizontal
      {4, 9, 4, 5, {{4, 9}, {4, 8}, {4, 7}, {4, 6}, {4, 5}}},                            // vertical, upwards
      {10, 10, 6, 14, {{10, 10}, {9, 11}, {8, 12}, {7, 13}, {6, 14}}},                   // 45 degrees
      {9, 9, 9, 9, {{9, 9}}},                                                            // a point
  };
  for (const Case& c : cases) {
    pc::Machine m;
    pc::MachineScope scope(m);
    linefan::SetMode13h();
    linefan::DrawLine(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1), static_cast<int16_t>(c.x2),
                      static_cast<int16_t>(c.y2), 5);
    std::set<uint16_t> expected;
    for (const Pixel& p : c.pixels) {
      expected.insert(OffsetOf(p));
      EXPECT_EQ(pc::Peek(0xA000, OffsetOf(p)), 5);
    }
    EXPECT_EQ(DrawnOffsets(), expected) << "line (" << c.x1 << ", " << c.y1 << ") to (" << c.x2 << ", " << c.y2 << ")";
    EXPECT_EQ(LinePixels(c.x1, c.y1, c.x2, c.y2), c.pixels) << "the test's own line agrees";
  }
}

TEST(LinefanLine, FullDiagonalPlots320PixelsOnePerColumn) {
  pc::Machine m;
  pc::MachineScope scope(m);
  linefan::SetMode13h();
  linefan::DrawLine(319, 199, 0, 0, 9);
  const std::set<uint16_t> drawn = DrawnOffsets();
  ASSERT_EQ(drawn.size(), 320u);
  for (const Pixel& p : std::vector<Pixel>{{319, 199}, {318, 198}, {317, 198}, {316, 197}, {0, 0}}) {
    EXPECT_TRUE(drawn.contains(OffsetOf(p))) << p.first << ", " << p.second;
  }
  std::set<int> columns;
  for (const uint16_t off : drawn) {
    columns.insert(off % 320);
  }
  EXPECT_EQ(columns.size(), 320u);
}

// The sawtooth as DrawFan builds it: red = i mod 64 in entries 0..200.
std::array<linefan::PaletteEntry, 256> Sawtooth() {
  std::array<linefan::PaletteEntry, 256> p{};
  for (int i = 0; i <= 200; ++i) {
    p[static_cast<size_t>(i)].red = static_cast<uint8_t>(i % 64);
  }
  return p;
}

TEST(LinefanPalette, RotationMovesUpByOneLeavesDacZeroAndReturnsAfter201) {
  pc::Machine m;
  pc::MachineScope scope(m);
  linefan::SetMode13h();
  linefan::SetPaletteEntry(0, 11, 22, 33);
  linefan::SetPaletteEntry(230, 40, 40, 40);
  linefan::WorkPalette = Sawtooth();
  linefan::RotatePalette();
  EXPECT_EQ(linefan::WorkPalette[0].red, 8) << "entry 0 takes entry 200";
  EXPECT_EQ(linefan::WorkPalette[1].red, 0);
  EXPECT_EQ(linefan::WorkPalette[64].red, 63);
  EXPECT_EQ(linefan::WorkPalette[200].red, 7);
  EXPECT_EQ(m.vga().Dac(0), (pc::Rgb6{11, 22, 33})) << "DAC entry 0 is never written";
  EXPECT_EQ(m.vga().Dac(64), (pc::Rgb6{63, 0, 0}));
  EXPECT_EQ(m.vga().Dac(230), (pc::Rgb6{0, 0, 0})) << "entries past 200 are written black";
  for (int n = 2; n <= 200; ++n) {
    linefan::RotatePalette();
    EXPECT_NE(linefan::WorkPalette, Sawtooth()) << "back too early, after " << n;
  }
  linefan::RotatePalette();
  EXPECT_EQ(linefan::WorkPalette, Sawtooth());
  EXPECT_EQ(m.Retraces(), 201u) << "one retrace start per rotation";
}

// The first Int event with this AX, or the log's end.
size_t FindInt(const std::vector<pc::IoEvent>& log, uint8_t vector, uint16_t ax, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i) {
    if (log[i].kind == pc::IoEvent::Kind::Int && log[i].port == vector && log[i].value == ax) {
      return i;
    }
  }
  return log.size();
}

TEST(LinefanRun, EndsWithOneKeyThenABlackPaletteAtARetraceThenMode3) {
  pc::MachineConfig c;
  c.keys = {{0x01, 330, 331}};
  pc::Machine m(c);
  pc::MachineScope scope(m);
  m.StartIoLog();
  linefan::Main();
  const std::vector<pc::IoEvent> log = m.StopIoLog();
  using K = pc::IoEvent::Kind;

  // The text screen is cleared (a blank scroll of the whole screen) before mode 13h.
  const size_t clear = FindInt(log, pc::kVideoBios, 0x0600), mode13 = FindInt(log, pc::kVideoBios, 0x0013);
  EXPECT_LT(clear, mode13);
  ASSERT_LT(mode13, log.size());

  size_t last_port60 = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind == K::In && log[i].port == pc::kKeyboardData) {
      last_port60 = i;
    }
  }
  ASSERT_LT(last_port60, log.size());
  EXPECT_EQ(log[last_port60].value, 1);
  // Then: the key read, the wait for a retrace to begin, 256 black entries, mode 3, nothing else.
  size_t i = last_port60 + 1;
  ASSERT_LT(i, log.size());
  EXPECT_EQ(log[i].kind, K::Int);
  EXPECT_EQ(log[i].port, 0x16);
  EXPECT_EQ(log[i].value >> 8, 0x00);
  ++i;
  uint16_t last_status = 0;
  while (i < log.size() && log[i].kind == K::In && log[i].port == pc::kInputStatus1) {
    last_status = log[i].value;
    ++i;
  }
  EXPECT_NE(last_status & pc::kStatusVerticalRetrace, 0) << "black palette written at the start of a retrace";
  for (int entry = 0; entry < 256; ++entry) {
    ASSERT_LE(i + 4, log.size());
    EXPECT_EQ(log[i], (pc::IoEvent{K::Out, pc::kDacWriteIndex, static_cast<uint16_t>(entry)})) << entry;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(log[i + k], (pc::IoEvent{K::Out, pc::kDacData, 0})) << entry;
    }
    i += 4;
  }
  ASSERT_EQ(i + 1, log.size());
  EXPECT_EQ(log[i].kind, K::Int);
  EXPECT_EQ(log[i].port, pc::kVideoBios);
  EXPECT_EQ(log[i].value, 0x0003);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3);
}

TEST(LinefanRun, KeysTypedDuringTheRunStayBufferedAndTheOldestIsTaken) {
  pc::MachineConfig c;
  // 'a' while the fan is drawn, 'b' while the palette cycles, then Escape.
  c.keys = {{0x1E, 50, 51}, {0x30, 340, 341}, {0x01, 360, 361}};
  pc::Machine m(c);
  pc::MachineScope scope(m);
  linefan::Main();
  ASSERT_EQ(m.keyboard().Count(), 2) << "one key taken of three";
  EXPECT_EQ(m.keyboard().TakeKey(), 0x3062);  // 'b'
  EXPECT_EQ(m.keyboard().TakeKey(), 0x011B);  // Escape
}

TEST(LinefanRun, CapturedFramesShowTheFanAndTheTurningPalette) {
  testing_support::ScratchDir out("linefan");
  constexpr unsigned kEscape = 420;
  const auto r = testing_support::RunProgram(
      "linefan", {{"DEMO_KEYS", "esc@" + std::to_string(kEscape)}, {"DEMO_CAPTURE", out.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  // The last rotation follows the retrace of the Escape refresh; the black
  // palette waits for the next retrace start, and mode 3 follows at once.
  ASSERT_EQ(testing_support::CountFrames(out.path()), kEscape + 2);

  pc::Frame defaults;
  {
    pc::Machine fresh;
    pc::MachineScope scope(fresh);
    linefan::SetMode13h();
    defaults = fresh.Snapshot();
  }
  std::vector<uint8_t> screen(320 * 200, 0);
  int pairs = 0;
  auto draw_pair = [&] {
    ++pairs;
    const auto color = static_cast<uint8_t>(pairs % 199 + 1);
    for (const auto& line : {LinePixels(319, 199, 320 - pairs, 0), LinePixels(0, 0, pairs, 199)}) {
      for (const Pixel& p : line) {
        if (p.first < 320) {
          screen[static_cast<size_t>(p.second * 320 + p.first)] = color;
        }
      }
    }
  };
  for (unsigned n = 0; n <= kEscape + 1; ++n) {
    // One line pair per retrace: capture n shows pairs 1..n+1 and n turns of the palette.
    if (pairs < 320) {
      draw_pair();
    }
    const pc::Frame f = testing_support::LoadFrame(out.path(), n);
    ASSERT_TRUE(testing_support::FrameShows(f, 320, 200, screen, "refresh-" + std::to_string(n)));
    for (int k = 0; k < 256; ++k) {
      pc::Rgb6 want = defaults.palette[static_cast<size_t>(k)];
      if (n >= 1 && k >= 1) {
        want = k <= 200 ? pc::Rgb6{static_cast<uint8_t>((k - static_cast<int>(n % 201) + 201) % 201 % 64), 0, 0}
                        : pc::Rgb6{0, 0, 0};
      }
      ASSERT_EQ(f.palette[static_cast<size_t>(k)], want) << "refresh " << n << " entry " << k;
    }
  }
  // The finished fan: everything drawn but the lower half of the leftmost column.
  const pc::Frame done = testing_support::LoadFrame(out.path(), 319);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(done.At(x, y) == 0, x == 0 && y >= 100) << "(" << x << ", " << y << ")";
    }
  }
  // 201 turns after the first: the palette of refresh 202 is that of refresh 1.
  EXPECT_EQ(testing_support::LoadFrame(out.path(), 202).palette, testing_support::LoadFrame(out.path(), 1).palette);
}

}  // namespace
