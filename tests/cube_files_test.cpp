// The cube's two optional files, "rock.fnt" and "pallette.col": every case of
// them in one table, each row a whole headless run in a scratch directory.
// A row that stops gives a non-zero exit code, exactly the run time's one-line
// report, and no title; a row that runs shows the title and then the cube,
// compared frame by frame with the independent model of tests/support (the
// title with the file's glyphs or the program's own, the file's palette or
// the BIOS default, then the first cube frame in the shading ramp). Either way
// the directory is left exactly as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/cube_model.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using namespace cube_model;  // the independent model of the cube and its title
using testing_support::LoadFrame;
using testing_support::ScratchDir;

constexpr uint64_t kFirstTitleCapture = 1;  // the prompt's key at refresh 1; mode 13h from then on
constexpr uint64_t kFirstCubeCapture = kFirstTitleCapture + kTitleColumns;
constexpr size_t k10MiB = 10u << 20;

// Runs the cube headless in `cwd` up to its first cube frame, as user nobody
// when `as_nobody`, with DOS looking files up in `dos_dir` when it is given.
testing_support::RunResult RunCube(const std::string& cwd, const std::string& capture, bool as_nobody,
                                   const std::optional<std::string>& dos_dir = std::nullopt) {
  testing_support::RunOptions o;
  o.program = "cube";
  o.env = {{"DEMO_KEYS", "space@1,esc@" + std::to_string(kFirstCubeCapture)}, {"DEMO_CAPTURE", capture}};
  if (dos_dir) {
    o.env["DEMO_DOS_DIR"] = *dos_dir;
  }
  o.cwd = cwd;
  o.as_nobody = as_nobody;
  o.timeout_seconds = 60;
  return testing_support::RunProgram(o);
}

// Names, kinds, sizes and modification times: what "writes nowhere" compares.
std::map<std::string, std::string> Listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    out[e.path().filename().string()] = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size) + "/" +
                                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

enum class Kind { Absent, Bytes, ReadOnly, Directory, Unreadable, DanglingLink, Fifo };
enum class Expect { Title, StopInTextMode, StopInMode13h };

struct FileSetup {
  Kind kind = Kind::Absent;
  size_t size = 0;  // Bytes: the file's length (the fixture's bytes, then its tail)
};

struct Row {
  const char* name;
  FileSetup font;
  FileSetup palette;
  Expect expect;
  const char* report = "";  // a stop's report after "cube: "
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

void Prepare(const FileSetup& setup, const std::string& path, bool font) {
  const size_t whole = font ? kFontFileBytes : kPaletteFileBytes;
  auto bytes = [font](size_t n) { return font ? FontFileBytes(n) : PaletteFileBytes(n); };
  switch (setup.kind) {
    case Kind::Absent:
      break;
    case Kind::Bytes:
      WriteFile(path, bytes(setup.size));
      break;
    case Kind::ReadOnly:
      WriteFile(path, bytes(whole));
      fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      break;
    case Kind::Directory:
      fs::create_directory(path);
      break;
    case Kind::Unreadable:
      WriteFile(path, bytes(whole));
      fs::permissions(path, fs::perms::none);
      break;
    case Kind::DanglingLink:
      fs::create_symlink(path + ".nowhere", path);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
  }
}

constexpr FileSetup Bytes(size_t n) { return {Kind::Bytes, n}; }
constexpr FileSetup kNone{};
constexpr FileSetup kFont = Bytes(kFontFileBytes);
constexpr FileSetup kPalette = Bytes(kPaletteFileBytes);

const Row kRows[] = {
    {"NoFiles", kNone, kNone, Expect::Title},
    {"BothFiles", kFont, kPalette, Expect::Title},
    {"BothFilesReadOnly", {Kind::ReadOnly}, {Kind::ReadOnly}, Expect::Title},
    {"BothLongerTailsIgnored", Bytes(15872 + 999), Bytes(768 + 33), Expect::Title},
    {"Font0Bytes", Bytes(0), kNone, Expect::StopInTextMode, "rock.fnt: 0 bytes, 15872 needed (file too short)"},
    {"Font1Byte", Bytes(1), kNone, Expect::StopInTextMode, "rock.fnt: 1 bytes, 15872 needed (file too short)"},
    {"Font767Bytes", Bytes(767), kNone, Expect::StopInTextMode, "rock.fnt: 767 bytes, 15872 needed (file too short)"},
    {"Font768Bytes", Bytes(768), kNone, Expect::StopInTextMode, "rock.fnt: 768 bytes, 15872 needed (file too short)"},
    {"Font15871Bytes", Bytes(15871), kNone, Expect::StopInTextMode,
     "rock.fnt: 15871 bytes, 15872 needed (file too short)"},
    {"Font15872Bytes", kFont, kNone, Expect::Title},
    {"Font15873Bytes", Bytes(15873), kNone, Expect::Title},
    {"Font10MiB", Bytes(k10MiB), kNone, Expect::Title},
    // A directory is no file, as on DOS, where it cannot be opened as one: the fallback.
    {"FontDirectory", {Kind::Directory}, kNone, Expect::Title},
    {"FontUnreadable", {Kind::Unreadable}, kNone, Expect::Title},
    {"FontDanglingSymlink", {Kind::DanglingLink}, kNone, Expect::Title},
    {"FontFifo", {Kind::Fifo}, kNone, Expect::StopInTextMode, "rock.fnt: 0 bytes, 15872 needed (file too short)"},
    {"Palette0Bytes", kNone, Bytes(0), Expect::StopInMode13h, "pallette.col: 0 bytes, 768 needed (file too short)"},
    {"Palette1Byte", kNone, Bytes(1), Expect::StopInMode13h, "pallette.col: 1 bytes, 768 needed (file too short)"},
    {"Palette767Bytes", kNone, Bytes(767), Expect::StopInMode13h,
     "pallette.col: 767 bytes, 768 needed (file too short)"},
    {"Palette768Bytes", kNone, kPalette, Expect::Title},
    {"Palette769Bytes", kNone, Bytes(769), Expect::Title},
    {"Palette15871Bytes", kNone, Bytes(15871), Expect::Title},
    {"Palette15872Bytes", kNone, Bytes(15872), Expect::Title},
    {"Palette15873Bytes", kNone, Bytes(15873), Expect::Title},
    {"Palette10MiB", kNone, Bytes(k10MiB), Expect::Title},
    {"PaletteDirectory", kNone, {Kind::Directory}, Expect::Title},
    {"PaletteUnreadable", kNone, {Kind::Unreadable}, Expect::Title},
    {"PaletteDanglingSymlink", kNone, {Kind::DanglingLink}, Expect::Title},
    {"PaletteFifo", kNone, {Kind::Fifo}, Expect::StopInMode13h, "pallette.col: 0 bytes, 768 needed (file too short)"},
};

class CubeFileCases : public testing::TestWithParam<Row> {};

TEST_P(CubeFileCases, ExitReportFramesAndNothingWritten) {
  const Row& row = GetParam();
  ScratchDir cwd(std::string("cube-files-") + row.name);
  ScratchDir capture(std::string("cube-files-capture-") + row.name);
  Prepare(row.font, cwd.File("rock.fnt"), true);
  Prepare(row.palette, cwd.File("pallette.col"), false);
  // Root reads a mode-000 file regardless; run that row as nobody instead.
  const bool as_nobody =
      (row.font.kind == Kind::Unreadable || row.palette.kind == Kind::Unreadable) && ::geteuid() == 0;
  if (as_nobody) {
    fs::permissions(capture.path(), fs::perms::all);
  }
  const auto before = Listing(cwd.path());
  const testing_support::RunResult o = RunCube(cwd.path(), capture.path(), as_nobody);
  ASSERT_FALSE(o.timed_out) << "the cube hung (killed after 60 s)";
  EXPECT_EQ(Listing(cwd.path()), before) << "the run changed its directory";

  const size_t frames = testing_support::CountFrames(capture.path());
  if (row.expect != Expect::Title) {
    EXPECT_NE(o.exit_code, 0);
    EXPECT_NE(o.exit_code, pc::exit_code::kStuckRunning)
        << "stopped by the stuck-run guard, not the run time's error stop";
    EXPECT_EQ(o.err, std::string("cube: ") + row.report + "\n");
    // The font is read before the first retrace, so no frame is shown at all;
    // the palette after the prompt's key and the switch to mode 13h, but before
    // the next retrace, so the prompt's text screen is the last frame shown.
    if (row.expect == Expect::StopInMode13h) {
      EXPECT_GE(frames, 1u) << "the prompt was shown while it waited for its key";
    } else {
      EXPECT_EQ(frames, 0u);
    }
    for (size_t n = 0; n < frames; ++n) {
      ASSERT_NE(LoadFrame(capture.path(), n).width, kW) << "refresh " << n << ": no title after a failed read";
    }
    return;
  }

  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(frames, kFirstCubeCapture + 1);
  const bool font_read = row.font.kind == Kind::Bytes || row.font.kind == Kind::ReadOnly;
  const bool palette_read = row.palette.kind == Kind::Bytes || row.palette.kind == Kind::ReadOnly;
  const Font font = font_read ? Font(FixtureGlyph) : Font(FallbackGlyph);
  std::array<pc::Rgb6, 256> title_palette = testing_support::BiosPalette13h();
  if (palette_read) {
    for (int i = 0; i < 256; ++i) {
      title_palette[i] = FixturePaletteEntry(i);
    }
  }
  EXPECT_NE(LoadFrame(capture.path(), 0).width, kW) << "the prompt is on the text screen";
  // Column n of the strip enters at x = 319 in the retrace of capture 1 + n.
  for (const uint64_t n : {1ull, 2ull, 16ull, 17ull, 18ull, 300ull, 594ull}) {
    pc::Frame want;
    want.width = kW;
    want.height = kH;
    want.pixels = ExpectedTitleFrame(n, font);
    want.palette = title_palette;
    EXPECT_TRUE(testing_support::FramesMatch(LoadFrame(capture.path(), kFirstTitleCapture + n), want,
                                             "title-" + std::to_string(n), testing_support::Palette::Compare));
  }
  pc::Frame cube;
  cube.width = kW;
  cube.height = kH;
  cube.pixels = ExpectedCubeFrame(0);
  cube.palette = CubePalette();  // whatever the palette file held: the title's palette never reaches the cube
  EXPECT_TRUE(testing_support::FramesMatch(LoadFrame(capture.path(), kFirstCubeCapture), cube, "cube",
                                           testing_support::Palette::Compare));
}

INSTANTIATE_TEST_SUITE_P(Table, CubeFileCases, testing::ValuesIn(kRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// The title files the project ships, found through DEMO_DOS_DIR while the
// capture directory and the run's own directory stay the host's.

std::string ShippedFile(const char* name) { return std::string(DEMO_SOURCE_DIR) + "/programs/cube/files/" + name; }

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CubeShippedTitle, FilesHaveTheFormatsTheCubeReads) {
  const std::string font = FileBytes(ShippedFile("rock.fnt"));
  const std::string pal = FileBytes(ShippedFile("pallette.col"));
  ASSERT_EQ(font.size(), kFontFileBytes);
  ASSERT_EQ(pal.size(), kPaletteFileBytes);
  for (const char c : pal) {
    EXPECT_LT(static_cast<uint8_t>(c), 64) << "a DAC value has six bits";
  }
  // Every letter of the title has ink; the space has none; the background is black.
  for (const char ch : kTitleText) {
    const std::string glyph = font.substr(static_cast<size_t>(ch - 32) * 256, 256);
    const size_t ink = static_cast<size_t>(std::count_if(glyph.begin(), glyph.end(), [](char b) { return b != 0; }));
    if (ch == ' ') {
      EXPECT_EQ(ink, 0u);
    } else {
      EXPECT_GT(ink, 20u) << "'" << ch << "' is nearly empty";
      EXPECT_LT(ink, 200u) << "'" << ch << "' is nearly a solid block";
    }
    for (const char b : glyph) {
      const int i = static_cast<uint8_t>(b);
      const bool lit = pal[3 * i] != 0 || pal[3 * i + 1] != 0 || pal[3 * i + 2] != 0;
      EXPECT_TRUE(i == 0 || lit) << "'" << ch << "' uses index " << i << ", black in the palette";
    }
  }
  EXPECT_EQ(pal.substr(0, 3), std::string(3, '\0')) << "entry 0, the background, is black";
}

TEST(CubeShippedTitle, TitleShowsTheShippedGlyphsInTheShippedPalette) {
  // The run's own directory holds a font of its own, which DEMO_DOS_DIR puts out of DOS's sight.
  ScratchDir cwd("cube-shipped");
  WriteFile(cwd.File("rock.fnt"), FontFileBytes(kFontFileBytes));
  fs::create_directory(cwd.File("frames"));
  const testing_support::RunResult o =
      RunCube(cwd.path(), "frames", false, std::string(DEMO_SOURCE_DIR) + "/programs/cube/files");
  ASSERT_FALSE(o.timed_out);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::string capture = cwd.File("frames");  // relative to the run's directory, not DOS's

  const std::string font = FileBytes(ShippedFile("rock.fnt"));
  const std::string pal = FileBytes(ShippedFile("pallette.col"));
  pc::Frame want;
  want.width = kW;
  want.height = kH;
  for (int i = 0; i < 256; ++i) {
    want.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(pal[3 * i]), static_cast<uint8_t>(pal[3 * i + 1]),
                                            static_cast<uint8_t>(pal[3 * i + 2])};
  }
  // Each glyph column is 16 bytes of the file, top row first.
  const Font shipped = [&font](int glyph, int column, int row) {
    return static_cast<uint8_t>(font[static_cast<size_t>(glyph * 256 + column * 16 + row)]);
  };
  for (const uint64_t n : {uint64_t{300}, kTitleColumns - 1}) {
    want.pixels = ExpectedTitleFrame(n, shipped);
    EXPECT_TRUE(testing_support::FramesMatch(LoadFrame(capture, kFirstTitleCapture + n), want,
                                             "title-" + std::to_string(n), testing_support::Palette::Compare));
  }
}

TEST(CubeShippedTitle, DosDirectoryThatIsNotOneIsRefused) {
  ScratchDir cwd("cube-dos-dir");
  std::ofstream(cwd.File("plain")) << "x";
  for (const std::string& dir : {cwd.File("missing"), cwd.File("plain")}) {
    const testing_support::RunResult o = RunCube(cwd.path(), cwd.path(), false, dir);
    EXPECT_EQ(o.exit_code, pc::exit_code::kBadSetting) << o.err;
    EXPECT_EQ(o.err.rfind("cube: DEMO_DOS_DIR: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(testing_support::CountFrames(cwd.path()), 0u) << "nothing ran";
  }
}

}  // namespace
