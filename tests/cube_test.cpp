// cube: the projection examples, the shell's file handling and prompt, the
// title band, and whole runs headless whose captured frames are compared with
// frames worked out here from the rules of the rotation, projection, culling
// and triangle filler (a second, independent evaluation of them).

#include "programs/cube/cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/demolib.h"
#include "lib/gfx13.h"
#include "lib/testing.h"
#include "platform/bios_data.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/support/cube_model.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoadFrame;
using testing_support::RunProgram;
using testing_support::ScratchDir;

using namespace cube_model;  // the independent model of the cube and its title

constexpr uint64_t kFirstTitleCapture = 1;  // the prompt's key at refresh 1; mode 13h from then on
constexpr uint64_t kFirstCubeCapture = kFirstTitleCapture + kTitleColumns;
// The system's own text, spelt out here so that a slip in the program's copy shows.
constexpr const char* kPromptText = "Hit any key to continue ...";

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
  EXPECT_TRUE(testing_support::FrameShows(testing_support::Mode13hScreen(), kW, kH, ExpectedCubeFrame(0)));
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
  const pc::Frame shown = testing_support::Mode13hScreen();
  EXPECT_TRUE(testing_support::FrameShows(shown, kW, kH, ExpectedTitleFrame(kTitleColumns, FallbackGlyph)));
  EXPECT_EQ(shown.At(319, 100), 0) << "ends with the gap column";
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

  const auto bios = testing_support::BiosPalette13h();
  EXPECT_NE(LoadFrame(out.path(), 0).width, kW) << "the prompt is on the text screen";
  for (uint64_t k = kFirstTitleCapture; k < kFirstCubeCapture; ++k) {
    const pc::Frame f = LoadFrame(out.path(), k);
    EXPECT_TRUE(testing_support::FrameShows(f, kW, kH, ExpectedTitleFrame(k - kFirstTitleCapture, FallbackGlyph),
                                            "refresh-" + std::to_string(k)));
    ASSERT_EQ(f.palette, bios) << "title palette, refresh " << k;
  }

  const auto ramp = CubePalette();
  EXPECT_EQ(ramp[32], (pc::Rgb6{0, 0, 63}));
  for (uint64_t k = kFirstCubeCapture; k <= last; ++k) {
    const pc::Frame f = LoadFrame(out.path(), k);
    const unsigned frame = static_cast<unsigned>(k - kFirstCubeCapture);
    EXPECT_TRUE(testing_support::FrameShows(f, kW, kH, ExpectedCubeFrame(frame), "frame-" + std::to_string(frame)));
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
  EXPECT_TRUE(testing_support::FrameShows(LoadFrame(out.path(), kFirstCubeCapture), kW, kH, want, "first"));
}

// Where a capture taken while frame `next` was copied to the screen shows it:
// the beam had drawn the lines down to the tear from the frame before, the
// lines below it show the new one (in a frame of all 400 scan lines when the
// copy came between the two scan lines of a row, line y showing row y / 2).
// -1 when the capture is no such picture.
int TearLine(const pc::Frame& f, const std::vector<uint8_t>& before, const std::vector<uint8_t>& next) {
  if (f.width != kW || (f.height != kH && f.height != 2 * kH)) {
    return -1;
  }
  const int per_row = f.height / kH;
  const auto line = [&](const std::vector<uint8_t>& screen, int y) {
    const auto row = screen.begin() + (y / per_row) * kW;
    return std::equal(row, row + kW, f.pixels.begin() + y * kW);
  };
  int tear = 0;
  while (tear < f.height && line(before, tear)) {
    ++tear;
  }
  for (int y = tear; y < f.height; ++y) {
    if (!line(next, y)) {
      return -1;
    }
  }
  return tear;
}

// Flat out with virtual time, each frame of the render loop costs a fixed
// emulated time just over one refresh, so the moment the cube copies its
// frame to the screen creeps down the refresh: a capture shows one frame, or
// the frame before above the beam and the new one below it (the tearing of a
// loop that never waits for the retrace). Two runs with the same keys show
// the same pictures, and no refresh shows more than one new frame.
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
  unsigned frame = 0, torn = 0;
  for (uint64_t k = kFirstCubeCapture; k <= last; ++k) {
    const pc::Frame a = LoadFrame(first.path(), k), b = LoadFrame(second.path(), k);
    ASSERT_TRUE(testing_support::FramesMatch(b, a, "refresh-" + std::to_string(k), testing_support::Palette::Compare))
        << "the second run against the first";
    if (a.height == kH && a.pixels == ExpectedCubeFrame(frame)) {
      continue;  // the same frame as the refresh before
    }
    // The next frame, whole or from the beam's line down.
    const int tear = TearLine(a, ExpectedCubeFrame(frame), ExpectedCubeFrame(frame + 1));
    if (tear < 0) {
      EXPECT_TRUE(testing_support::FrameShows(a, kW, kH, ExpectedCubeFrame(frame + 1), "max-" + std::to_string(k)))
          << "neither frame " << frame << " nor " << frame + 1 << ", nor the one above the other";
      return;
    }
    torn += tear > 0 ? 1 : 0;
    ++frame;
  }
  EXPECT_GT(frame, 290u) << "a frame about every refresh";
  EXPECT_GT(torn, 100u) << "the copy lands in the display period most of the time";
}

}  // namespace
