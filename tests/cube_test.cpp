// cube: the projection examples, the shell's file handling and prompt, the
// title band, and whole runs headless whose captured frames are compared with
// frames worked out here from the rules of the rotation, projection, culling
// and triangle filler (a second, independent evaluation of them).

#include "programs/cube/cube.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoadFrame;
using testing_support::RunProgram;
using testing_support::ScratchDir;

constexpr int kW = 320;
constexpr int kH = 200;
constexpr uint64_t kFirstTitleCapture = 1;  // the prompt's key at refresh 1; mode 13h from then on
constexpr uint64_t kTitleColumns = 595;     // 35 characters x 17 columns
constexpr uint64_t kFirstCubeCapture = kFirstTitleCapture + kTitleColumns;
// The system's own texts, spelt out here so that a slip in the program's copy shows.
constexpr const char* kPromptText = "Hit any key to continue ...";
constexpr std::string_view kTitleText = "THE 3D TEXTURED CUBE IS NOW REALITY";

// ---------------------------------------------------------------------------
// The cube, evaluated independently.

struct Corner {
  int x = 0, y = 0, shade = 0;
};

std::array<Corner, 8> ModelCorners(unsigned frame) {
  static const int kModel[8][3] = {{10, 10, 10},  {-10, 10, 10},  {-10, -10, 10},  {10, -10, 10},
                                   {10, 10, -10}, {-10, 10, -10}, {-10, -10, -10}, {10, -10, -10}};
  auto cr = [](unsigned a) { return std::cos(static_cast<double>(a & 255u) / 40.584510489); };
  auto sr = [](unsigned a) { return std::sin(static_cast<double>(a & 255u) / 40.584510489); };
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
    const double depth = rz + 60;
    out[v] = {static_cast<int>(std::lround(rx * 400 / depth)) + 160,
              static_cast<int>(std::lround(ry * 400 * 0.8333 / depth)) + 100,
              static_cast<int>(std::lround(rz / 1.2)) + 15};
  }
  return out;
}

// The stepper of the filler: D - 1 or D steps spread over H advances.
struct Stepper {
  int value = 0, step = 0, d = 0, h = 0, acc = 0;
  Stepper(int from, int to, int advances)
      : value(from), step(to >= from ? 1 : -1), d(std::abs(to - from) + 1), h(advances), acc(advances) {}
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
  for (int pass = 0; pass < 2; ++pass) {
    order(p2, p3);
    order(p1, p2);
    order(p1, p3);
  }
  const int start = p1.y * kW + p1.x;
  Stepper lx(start, start + (p3.x - p1.x), p3.y - p1.y + 1), lc(p1.shade, p3.shade, p3.y - p1.y + 1);
  Stepper sx(start, start + (p2.x - p1.x), p2.y - p1.y + 1), sc(p1.shade, p2.shade, p2.y - p1.y + 1);
  auto rows = [&](int count) {
    for (int i = 0; i < count; ++i) {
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
  rows(p2.y - p1.y + 1);
  sx = Stepper(sx.value, sx.value + (p3.x - p2.x), p3.y - p2.y + 1);
  sc = Stepper(p2.shade, p3.shade, p3.y - p2.y + 1);
  rows(p3.y - p2.y + 1);
}

std::vector<uint8_t> ExpectedCubeFrame(unsigned frame) {
  static const int kFaces[12][3] = {{1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7},
                                    {4, 1, 5}, {4, 5, 8}, {3, 2, 1}, {3, 1, 4}, {5, 6, 7}, {5, 7, 8}};
  const auto v = ModelCorners(frame);
  Raster r = BlankRaster();
  for (const auto& f : kFaces) {
    const Corner &a = v[f[0] - 1], &b = v[f[1] - 1], &c = v[f[2] - 1];
    const int w = (c.x - a.x) * (b.y - a.y) - (b.x - a.x) * (c.y - a.y);
    if (w <= 0) {  // clockwise or degenerate on the screen: it faces the eye
      RefFill(r, a, b, c);
    }
  }
  r.resize(static_cast<size_t>(kW) * kH);  // rows 200 and 201 are never shown
  return r;
}

// ---------------------------------------------------------------------------
// The title, evaluated independently.

using Font = std::function<uint8_t(int glyph, int column, int row)>;  // 0-based
uint8_t FallbackGlyph(int, int column, int) { return static_cast<uint8_t>(column + 1); }
uint8_t FixtureGlyph(int glyph, int column, int row) {
  return static_cast<uint8_t>(glyph * 37 + column * 11 + row * 3 + 1);
}

// Screen after `n` title columns have entered at x = 319.
std::vector<uint8_t> ExpectedTitleFrame(uint64_t n, const Font& font) {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH, 0);
  for (int x = 0; x < kW; ++x) {
    const int64_t j = static_cast<int64_t>(n) - kW + x;  // strip column at x
    if (j < 0) {
      continue;
    }
    const int glyph = static_cast<uint8_t>(kTitleText[static_cast<size_t>(j / 17)]) - 32;
    const int column = static_cast<int>(j % 17);
    for (int row = 0; row < 16; ++row) {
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
    s[i] = static_cast<char>(k == 2 ? raw | 0xC0 : raw);
  }
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The mode-13h BIOS palette, from a fresh machine.
std::array<pc::Rgb6, 256> DefaultPalette13h() {
  pc::Machine m;
  pc::MachineScope scope(m);
  cube::SetMode13h();
  std::array<pc::Rgb6, 256> p{};
  for (int i = 0; i < 256; ++i) {
    p[i] = m.vga().Dac(static_cast<uint8_t>(i));
  }
  return p;
}

std::array<pc::Rgb6, 256> CubePalette() {
  auto p = DefaultPalette13h();
  for (int i = 1; i <= 31; ++i) {
    p[i] = {static_cast<uint8_t>(8 - i / 4), static_cast<uint8_t>(16 - i / 2), static_cast<uint8_t>(32 - i)};
  }
  return p;
}

void ExpectPixels(const pc::Frame& f, const std::vector<uint8_t>& want, const std::string& tag) {
  EXPECT_TRUE(testing_support::FrameShows(f, kW, kH, want, tag));
}

// In-process runs in a directory of their own: the program's files are
// looked up in the current directory.
class InDir {
 public:
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path old_;
};

struct Rig {
  explicit Rig(pc::MachineConfig c = pc::MachineConfig::VgaColor()) : machine(WithName(c)), scope(machine) {
    demolib::ResetForTest();
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
  }
  static pc::MachineConfig WithName(pc::MachineConfig c) {
    c.program = "cube";
    return c;
  }
  // Runs cube::Main; the exit code and the run time's report.
  pc::ProgramEnd Run() {
    try {
      cube::Main();
      return {};
    } catch (const pc::ProgramEnd& e) {
      return e;
    }
  }
  std::string TextRow(int row) const {
    std::string s;
    for (int col = 0; col < 80; ++col) {
      s += static_cast<char>(pc::Peek(0xB800, static_cast<uint16_t>((row * 80 + col) * 2)));
    }
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  pc::Machine machine;
  pc::MachineScope scope;
};

// ---------------------------------------------------------------------------
// Projection.

TEST(CubeProjection, FirstAndSecondFrameCorners) {
  struct Case {
    uint8_t x, y, z;
    std::array<std::array<int16_t, 3>, 8> want;
  };
  const Case cases[] = {
      {0,
       0,
       0,
       {{{217, 148, 23},
         {103, 148, 23},
         {103, 52, 23},
         {217, 52, 23},
         {240, 167, 7},
         {80, 167, 7},
         {80, 33, 7},
         {240, 33, 7}}}},
      {1,
       2,
       253,
       {{{211, 151, 24},
         {97, 147, 23},
         {103, 51, 23},
         {216, 56, 24},
         {239, 168, 7},
         {79, 163, 6},
         {88, 28, 6},
         {246, 36, 7}}}},
  };
  Rig rig;
  for (const Case& c : cases) {
    cube::ProjectVertices(c.x, c.y, c.z);
    for (int v = 0; v < 8; ++v) {
      EXPECT_EQ((std::array<int16_t, 3>{cube::ScreenX[v], cube::ScreenY[v], cube::VertexShade[v]}), c.want[v])
          << "angles " << int{c.x} << "," << int{c.y} << "," << int{c.z} << " vertex " << v + 1;
    }
  }
}

TEST(CubeProjection, WholeCycleStaysInTheRangesTheBufferIsSizedFor) {
  Rig rig;
  for (unsigned f = 0; f < 256; ++f) {
    cube::ProjectVertices(static_cast<uint8_t>(f), static_cast<uint8_t>(2 * f), static_cast<uint8_t>(-3 * f));
    const auto want = ModelCorners(f);
    for (int v = 0; v < 8; ++v) {
      ASSERT_EQ(cube::ScreenX[v], want[v].x) << "frame " << f << " vertex " << v + 1;
      ASSERT_EQ(cube::ScreenY[v], want[v].y) << "frame " << f << " vertex " << v + 1;
      ASSERT_EQ(cube::VertexShade[v], want[v].shade) << "frame " << f << " vertex " << v + 1;
      EXPECT_GE(cube::ScreenY[v], 0);
      EXPECT_LE(cube::ScreenY[v], 200);  // rows 200 and 201 land in the spare rows
      EXPECT_GE(cube::VertexShade[v], 1);
      EXPECT_LE(cube::VertexShade[v], 29);
    }
  }
}

// ---------------------------------------------------------------------------
// The render loop in-process.

TEST(CubeSpin, EscapeHeldAtTheStartStillShowsTheFirstFrameAndFreesTheBuffer) {
  pc::MachineConfig c;
  c.keys = {{0x01, 0, 50}};
  Rig rig(c);
  gfx13::SetVideoMode(0x13);
  const size_t blocks = rig.machine.heap().LiveBlocks();
  cube::SpinCube();
  std::vector<uint8_t> shown(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < shown.size(); ++i) {
    shown[i] = pc::Peek(0xA000, static_cast<uint16_t>(i));
  }
  EXPECT_EQ(shown, ExpectedCubeFrame(0));
  EXPECT_EQ(rig.machine.heap().LiveBlocks(), blocks);
  EXPECT_EQ(cube::BackBuffer, pc::FarPtr{});
}

TEST(CubeSpin, BottomRowsOfTheFillerStayInsideTheBackBuffersOwnBlock) {
  // Frames whose lowest corner sits on row 199 or 200 write rows 200/201:
  // the filler's last byte (one row below, one column right of the corners)
  // must lie inside the block the loop allocates.
  int deep_frames = 0;
  for (unsigned f = 0; f < 256; ++f) {
    const auto v = ModelCorners(f);
    int lowest = 0, right = 0;
    for (const Corner& k : v) {
      lowest = std::max(lowest, k.y);
      right = std::max(right, k.x);
    }
    deep_frames += lowest >= 199 ? 1 : 0;
    EXPECT_LT((lowest + 1) * kW + right + 1, cube::kBackBufferBlock) << "frame " << f;
  }
  EXPECT_GT(deep_frames, 0) << "the cycle reaches the bottom row";
}

// ---------------------------------------------------------------------------
// Files and the prompt, in-process.

TEST(CubeFiles, FileExistsOpensReadOnly) {
  ScratchDir dir("cube-exists");
  WriteFile(dir.File("plain"), "x");
  WriteFile(dir.File("locked"), "x");
  fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir.File("folder"));
  InDir in(dir.path());
  pc::Machine m;
  pc::MachineScope scope(m);
  EXPECT_TRUE(cube::FileExists("plain"));
  EXPECT_TRUE(cube::FileExists("locked")) << "mode 0444 may be read";
  // A directory cannot be opened as a file, as on DOS: no file of that name.
  EXPECT_FALSE(cube::FileExists("folder"));
  EXPECT_FALSE(cube::FileExists("missing"));
  EXPECT_FALSE(cube::FileExists(""));
}

TEST(CubeFiles, PromptLinesOnTheTextScreenWithAndWithoutThePalette) {
  for (const bool with_palette : {false, true}) {
    ScratchDir dir("cube-prompt");
    if (with_palette) {
      WriteFile(dir.File("pallette.col"), PaletteFileBytes(768));
    }
    InDir in(dir.path());
    Rig rig;  // no key comes: the run ends waiting at the prompt, text still up
    pc::Poke(0xB800, 0, 'Z');
    const pc::ProgramEnd end = rig.Run();
    EXPECT_NE(end.code, 0);
    const int prompt_row = with_palette ? 1 : 2;
    for (int row = 0; row < 25; ++row) {
      EXPECT_EQ(rig.TextRow(row), row == prompt_row ? std::string(kPromptText) : "")
          << "row " << row << (with_palette ? " with" : " without") << " pallette.col";
    }
    EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3) << "still in text mode at the prompt";
  }
}

struct Broken {
  const char* what;
  std::function<void(const ScratchDir&)> make;
  std::string report;
  uint8_t mode_after;
};

TEST(CubeFiles, UnreadableFilesStopWithTheRunTimesReport) {
  const Broken cases[] = {
      {"short font", [](const ScratchDir& d) { WriteFile(d.File("rock.fnt"), FontFileBytes(15871)); },
       "cube: rock.fnt: 15871 bytes, 15872 needed (file too short)", 3},
      {"empty font", [](const ScratchDir& d) { WriteFile(d.File("rock.fnt"), ""); },
       "cube: rock.fnt: 0 bytes, 15872 needed (file too short)", 3},
      {"short palette", [](const ScratchDir& d) { WriteFile(d.File("pallette.col"), PaletteFileBytes(767)); },
       "cube: pallette.col: 767 bytes, 768 needed (file too short)", 0x13},
  };
  for (const Broken& c : cases) {
    ScratchDir dir("cube-broken");
    c.make(dir);
    InDir in(dir.path());
    pc::MachineConfig cfg;
    cfg.keys = {{0x39, 1, 2}};
    Rig rig(cfg);
    const pc::ProgramEnd end = rig.Run();
    EXPECT_NE(end.code, 0) << c.what;
    EXPECT_EQ(end.message, c.report) << c.what;
    EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), c.mode_after) << c.what;
    EXPECT_LE(rig.machine.Refresh(), 2u) << c.what << ": stopped before the title";
  }
}

// ---------------------------------------------------------------------------
// The title in-process.

TEST(CubeTitle, BandAfterTheLastRetraceShowsTheLastColumnsOfTheStrip) {
  Rig rig;
  cube::SetMode13h();
  cube::TitleFont = pc::Alloc(cube::kTitleFontBytes);
  cube::FillFallbackFont();
  EXPECT_EQ(cube::kTitle, kTitleText);
  const uint64_t before = rig.machine.Retraces();
  cube::ScrollTitle(cube::kTitle);
  EXPECT_EQ(rig.machine.Retraces() - before, kTitleColumns);
  std::vector<uint8_t> shown(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < shown.size(); ++i) {
    shown[i] = pc::Peek(0xA000, static_cast<uint16_t>(i));
  }
  EXPECT_EQ(shown, ExpectedTitleFrame(kTitleColumns, FallbackGlyph));
  EXPECT_EQ(shown[static_cast<size_t>(100 * kW + 319)], 0) << "ends with the gap column";
  pc::Free(cube::TitleFont, cube::kTitleFontBytes);
  cube::TitleFont = {};
}

TEST(CubeTitle, EmptyTextWaitsForNothing) {
  Rig rig;
  cube::SetMode13h();
  const uint64_t before = rig.machine.Retraces();
  cube::ScrollTitle("");
  EXPECT_EQ(rig.machine.Retraces(), before);
}

TEST(CubeShell, WholeRunFreesEveryBlockAndRestoresTheFiftyRowScreen) {
  pc::MachineConfig c;
  c.start_rows = 50;
  c.keys = {{0x39, 1, 2}, {0x01, kFirstCubeCapture + 3, kFirstCubeCapture + 4}};
  ScratchDir dir("cube-shell");
  InDir in(dir.path());
  Rig rig(c);
  const size_t blocks = rig.machine.heap().LiveBlocks();
  const pc::ProgramEnd end = rig.Run();
  EXPECT_EQ(end.code, 0) << end.message;
  EXPECT_EQ(rig.machine.heap().LiveBlocks(), blocks);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kVideoMode), 3);
  EXPECT_EQ(pc::Peek(pc::bda::kSegment, pc::bda::kRowsMinusOne), 49);
}

// ---------------------------------------------------------------------------
// Whole runs headless.

TEST(CubeRun, TitleThenCubeFrameByFrameWithoutFiles) {
  ScratchDir cwd("cube-nofiles"), out("cube-cap");
  const uint64_t last = kFirstCubeCapture + 300;  // frames 0..300 of the cube
  const auto r = RunProgram(
      "cube", {{"DEMO_KEYS", "space@1,esc@" + std::to_string(last)}, {"DEMO_CAPTURE", out.path()}}, cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\r\n\r\n" + std::string(kPromptText));
  EXPECT_EQ(testing_support::CountFrames(out.path()), last + 1);

  const auto bios = DefaultPalette13h();
  EXPECT_NE(LoadFrame(out.path(), 0).width, kW) << "the prompt is on the text screen";
  for (uint64_t k = kFirstTitleCapture; k < kFirstCubeCapture; ++k) {
    const pc::Frame f = LoadFrame(out.path(), k);
    ExpectPixels(f, ExpectedTitleFrame(k - kFirstTitleCapture, FallbackGlyph), "refresh-" + std::to_string(k));
    ASSERT_EQ(f.palette, bios) << "title palette, refresh " << k;
  }

  const auto ramp = CubePalette();
  EXPECT_EQ(ramp[32], (pc::Rgb6{0, 0, 63}));
  for (uint64_t k = kFirstCubeCapture; k <= last; ++k) {
    const pc::Frame f = LoadFrame(out.path(), k);
    const unsigned frame = static_cast<unsigned>(k - kFirstCubeCapture);
    ExpectPixels(f, ExpectedCubeFrame(frame), "frame-" + std::to_string(frame));
    ASSERT_EQ(f.palette, ramp) << "cube palette, frame " << frame;
    if (frame + 256 <= last - kFirstCubeCapture) {
      EXPECT_TRUE(
          testing_support::FramesMatch(LoadFrame(out.path(), k + 256), f,
                                       "frame-" + std::to_string(frame + 256) + "-repeats-" + std::to_string(frame)));
    }
  }
}

TEST(CubeRun, FirstCubeFrameIsTheTwoFrontTriangles) {
  ScratchDir cwd("cube-first"), out("cube-cap1");
  const auto r = RunProgram(
      "cube",
      {{"DEMO_KEYS", "space@1,esc@" + std::to_string(kFirstCubeCapture)},
       {"DEMO_CAPTURE", out.path()},
       {"DEMO_CAPTURE_FRAMES", std::to_string(kFirstCubeCapture) + ".." + std::to_string(kFirstCubeCapture)}},
      cwd.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Row 33 the top corner alone; the square in shade 7; the filler's extra
  // row 168 with the long edges' overshoot in shade 8.
  std::vector<uint8_t> want(static_cast<size_t>(kW) * kH, 0);
  auto put = [&](int x, int y, uint8_t c) { want[static_cast<size_t>(y * kW + x)] = c; };
  put(80, 33, 7);
  for (int y = 34; y <= 167; ++y) {
    for (int x = 80; x <= 240; ++x) {
      put(x, y, 7);
    }
  }
  for (int x = 81; x <= 240; ++x) {
    put(x, 168, (x <= 160 || x == 240) ? 8 : 7);
  }
  ExpectPixels(LoadFrame(out.path(), kFirstCubeCapture), want, "first");
}

// Flat out with virtual time, each frame of the render loop costs a fixed
// emulated time just over one refresh: two runs with the same keys show the
// same pictures, and no refresh shows more than one new frame.
TEST(CubeRun, FlatOutHeadlessRunsAreTheSameOnEveryRunAndNeverSkipAFrame) {
  const uint64_t last = kFirstCubeCapture + 300;
  const std::string frames = std::to_string(kFirstCubeCapture) + ".." + std::to_string(last);
  ScratchDir cwd("cube-max"), first("cube-max-1"), second("cube-max-2");
  for (const ScratchDir* out : {&first, &second}) {
    const auto r = RunProgram("cube",
                              {{"DEMO_KEYS", "space@1,esc@" + std::to_string(last + 2)},
                               {"DEMO_SPEED", "max"},
                               {"DEMO_CAPTURE", out->path()},
                               {"DEMO_CAPTURE_FRAMES", frames}},
                              cwd.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  unsigned frame = 0;
  for (uint64_t k = kFirstCubeCapture; k <= last; ++k) {
    const pc::Frame a = LoadFrame(first.path(), k), b = LoadFrame(second.path(), k);
    ASSERT_EQ(a.pixels, b.pixels) << "refresh " << k;
    ASSERT_EQ(a.palette, b.palette) << "refresh " << k;
    // The same frame as the refresh before, or the next one.
    if (a.pixels != ExpectedCubeFrame(frame)) {
      ++frame;
      ExpectPixels(a, ExpectedCubeFrame(frame), "cube-max-" + std::to_string(k));
    }
  }
  EXPECT_GT(frame, 290u) << "a frame about every refresh";
}

struct FileCase {
  const char* what;
  size_t font_bytes;  // 0: no file
  size_t palette_bytes;
  bool read_only;
};

class CubeRunWithFiles : public ::testing::TestWithParam<FileCase> {};

TEST_P(CubeRunWithFiles, FontColumnsInStoredOrderPaletteOnlyForTheTitle) {
  const FileCase& c = GetParam();
  ScratchDir cwd("cube-files"), out("cube-cap-files");
  if (c.font_bytes > 0) {
    WriteFile(cwd.File("rock.fnt"), FontFileBytes(c.font_bytes));
  }
  if (c.palette_bytes > 0) {
    WriteFile(cwd.File("pallette.col"), PaletteFileBytes(c.palette_bytes));
  }
  if (c.read_only) {
    for (const char* name : {"rock.fnt", "pallette.col"}) {
      if (fs::exists(cwd.File(name))) {
        fs::permissions(cwd.File(name), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      }
    }
  }
  const auto r = RunProgram(
      "cube", {{"DEMO_KEYS", "space@1,esc@" + std::to_string(kFirstCubeCapture)}, {"DEMO_CAPTURE", out.path()}},
      cwd.path());
  ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
  EXPECT_EQ(r.out, (c.palette_bytes > 0 ? "\r\n" : "\r\n\r\n") + std::string(kPromptText)) << c.what;

  std::array<pc::Rgb6, 256> title_palette = DefaultPalette13h();
  if (c.palette_bytes > 0) {
    for (int i = 0; i < 256; ++i) {
      title_palette[i] = FixturePaletteEntry(i);
    }
  }
  const Font font = c.font_bytes > 0 ? Font(FixtureGlyph) : Font(FallbackGlyph);
  for (const uint64_t n : {1ull, 2ull, 16ull, 17ull, 18ull, 300ull, 594ull}) {
    const pc::Frame f = LoadFrame(out.path(), kFirstTitleCapture + n);
    ExpectPixels(f, ExpectedTitleFrame(n, font), "title-" + std::to_string(n));
    EXPECT_EQ(f.palette, title_palette) << c.what << ", title after " << n << " columns";
  }
  const pc::Frame cube_frame = LoadFrame(out.path(), kFirstCubeCapture);
  ExpectPixels(cube_frame, ExpectedCubeFrame(0), "cube");
  EXPECT_EQ(cube_frame.palette, CubePalette()) << c.what << ": the title palette must not reach the cube";
}

INSTANTIATE_TEST_SUITE_P(Cases, CubeRunWithFiles,
                         ::testing::Values(FileCase{"both files", 15872, 768, false},
                                           FileCase{"longer files, tails ignored", 15872 + 999, 768 + 33, false},
                                           FileCase{"read-only files", 15872, 768, true},
                                           FileCase{"font only", 15872, 0, false},
                                           FileCase{"palette only", 0, 768, false}));

}  // namespace
