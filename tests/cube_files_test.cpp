// The cube's two optional files, "rock.fnt" and "pallette.col", against every
// kind of bad input, each row a whole headless run in a scratch directory:
// the exit code, the one-line report on standard error, the frames shown, and
// that the directory is left exactly as it was. The title is checked against a
// strip built here from the font layout (glyph column c of character ch is 16
// bytes at (ch - 32) * 256 + (c - 1) * 16, each glyph followed by a black
// column) and the palette against the file or the BIOS default of mode 13h.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/services.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoadFrame;
using testing_support::ScratchDir;

constexpr int kFontBytes = 15872;
constexpr int kPaletteBytes = 768;
constexpr const char* kTitle = "THE 3D TEXTURED CUBE IS NOW REALITY";
constexpr int kStripColumns = 35 * 17;  // 595
constexpr unsigned kLastRefresh = 640;  // Escape; the title is over by then

uint8_t FontByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }
uint8_t PaletteByte(size_t i) { return static_cast<uint8_t>(i * 5 + 1); }

void WritePattern(const std::string& path, size_t size, uint8_t (*pattern)(size_t)) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(pattern(i));
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// The 16 x 595 strip that scrolls in: column j, row r.
std::vector<std::array<uint8_t, 16>> ExpectedStrip(bool from_file) {
  std::vector<std::array<uint8_t, 16>> strip;
  for (const char ch : std::string(kTitle)) {
    for (int c = 1; c <= 16; ++c) {
      std::array<uint8_t, 16> col{};
      for (int r = 1; r <= 16; ++r) {
        const size_t at = static_cast<size_t>(ch - 32) * 256 + static_cast<size_t>((c - 1) * 16 + (r - 1));
        col[r - 1] = from_file ? FontByte(at) : static_cast<uint8_t>(c);
      }
      strip.push_back(col);
    }
    strip.push_back({});
  }
  return strip;
}

std::array<pc::Rgb6, 256> DefaultPalette13h() {
  pc::Machine m;
  pc::MachineScope scope(m);
  pc::Regs r;
  r.ax = 0x0013;
  pc::Int(pc::kVideoBios, r);
  std::array<pc::Rgb6, 256> p{};
  for (int i = 0; i < 256; ++i) {
    p[i] = m.vga().Dac(static_cast<uint8_t>(i));
  }
  return p;
}

// Whether the band shows the strip with its first `k` columns entered (the
// newest at x = 319, the older ones to its left, black before the first).
bool ShowsColumns(const pc::Frame& f, const std::vector<std::array<uint8_t, 16>>& strip, int k) {
  for (int x = 0; x < 320; ++x) {
    const int j = k - 320 + x;
    for (int r = 0; r < 16; ++r) {
      if (f.At(x, 100 + r) != (j >= 0 ? strip[static_cast<size_t>(j)][static_cast<size_t>(r)] : 0)) {
        return false;
      }
    }
  }
  return true;
}

bool OutsideBandBlack(const pc::Frame& f) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; y < 100 || y > 115 ? x < 320 : false; ++x) {
      if (f.At(x, y) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool IsShadeRamp(const pc::Frame& f) {
  for (int i = 1; i <= 31; ++i) {
    if (!(f.palette[i] ==
          pc::Rgb6{static_cast<uint8_t>(8 - i / 4), static_cast<uint8_t>(16 - i / 2), static_cast<uint8_t>(32 - i)})) {
      return false;
    }
  }
  return true;
}

// Runs the cube headless in `cwd`, as user nobody when `as_nobody`, with DOS
// looking files up in `dos_dir` when it is given.
testing_support::RunResult RunCube(const std::string& cwd, const std::string& capture, bool as_nobody,
                                   const std::optional<std::string>& dos_dir = std::nullopt) {
  testing_support::RunOptions o;
  o.program = "cube";
  o.env = {{"DEMO_KEYS", "space@2,esc@" + std::to_string(kLastRefresh)}, {"DEMO_CAPTURE", capture}};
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

enum class Kind { Absent, Pattern, Directory, Unreadable, DanglingLink, Fifo };
enum class Expect { Title, StopInTextMode, StopInMode13h };

struct Row {
  const char* name;
  const char* file;  // "rock.fnt" or "pallette.col"
  Kind kind;
  size_t size;
  Expect expect;
};

void Prepare(const Row& row, const std::string& dir) {
  const std::string path = dir + "/" + row.file;
  const bool font = std::string(row.file) == "rock.fnt";
  switch (row.kind) {
    case Kind::Absent:
      break;
    case Kind::Pattern:
      WritePattern(path, row.size, font ? FontByte : PaletteByte);
      break;
    case Kind::Directory:
      fs::create_directory(path);
      break;
    case Kind::Unreadable:
      WritePattern(path, font ? kFontBytes : kPaletteBytes, font ? FontByte : PaletteByte);
      fs::permissions(path, fs::perms::none);
      break;
    case Kind::DanglingLink:
      fs::create_symlink(dir + "/nowhere", path);
      break;
    case Kind::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
      break;
  }
}

constexpr size_t k10MiB = 10u << 20;

const Row kRows[] = {
    {"NoFiles", "rock.fnt", Kind::Absent, 0, Expect::Title},
    {"Font0Bytes", "rock.fnt", Kind::Pattern, 0, Expect::StopInTextMode},
    {"Font1Byte", "rock.fnt", Kind::Pattern, 1, Expect::StopInTextMode},
    {"Font767Bytes", "rock.fnt", Kind::Pattern, 767, Expect::StopInTextMode},
    {"Font768Bytes", "rock.fnt", Kind::Pattern, 768, Expect::StopInTextMode},
    {"Font769Bytes", "rock.fnt", Kind::Pattern, 769, Expect::StopInTextMode},
    {"Font15871Bytes", "rock.fnt", Kind::Pattern, 15871, Expect::StopInTextMode},
    {"Font15872Bytes", "rock.fnt", Kind::Pattern, 15872, Expect::Title},
    {"Font15873Bytes", "rock.fnt", Kind::Pattern, 15873, Expect::Title},
    {"Font10MiB", "rock.fnt", Kind::Pattern, k10MiB, Expect::Title},
    // A directory is no file, as on DOS, where it cannot be opened as one: the fallback.
    {"FontDirectory", "rock.fnt", Kind::Directory, 0, Expect::Title},
    {"FontUnreadable", "rock.fnt", Kind::Unreadable, 0, Expect::Title},
    {"FontDanglingSymlink", "rock.fnt", Kind::DanglingLink, 0, Expect::Title},
    {"FontFifo", "rock.fnt", Kind::Fifo, 0, Expect::StopInTextMode},
    {"Palette0Bytes", "pallette.col", Kind::Pattern, 0, Expect::StopInMode13h},
    {"Palette1Byte", "pallette.col", Kind::Pattern, 1, Expect::StopInMode13h},
    {"Palette767Bytes", "pallette.col", Kind::Pattern, 767, Expect::StopInMode13h},
    {"Palette768Bytes", "pallette.col", Kind::Pattern, 768, Expect::Title},
    {"Palette769Bytes", "pallette.col", Kind::Pattern, 769, Expect::Title},
    {"Palette15871Bytes", "pallette.col", Kind::Pattern, 15871, Expect::Title},
    {"Palette15872Bytes", "pallette.col", Kind::Pattern, 15872, Expect::Title},
    {"Palette15873Bytes", "pallette.col", Kind::Pattern, 15873, Expect::Title},
    {"Palette10MiB", "pallette.col", Kind::Pattern, k10MiB, Expect::Title},
    {"PaletteDirectory", "pallette.col", Kind::Directory, 0, Expect::Title},
    {"PaletteUnreadable", "pallette.col", Kind::Unreadable, 0, Expect::Title},
    {"PaletteDanglingSymlink", "pallette.col", Kind::DanglingLink, 0, Expect::Title},
    {"PaletteFifo", "pallette.col", Kind::Fifo, 0, Expect::StopInMode13h},
};

class CubeFiles : public testing::TestWithParam<Row> {};

TEST_P(CubeFiles, ExitReportFramesAndNothingWritten) {
  const Row& row = GetParam();
  ScratchDir cwd(std::string("cube-files-") + row.name);
  ScratchDir capture(std::string("cube-files-capture-") + row.name);
  Prepare(row, cwd.path());
  const bool font = std::string(row.file) == "rock.fnt";
  // Root reads a mode-000 file regardless; run that row as nobody instead.
  const bool as_nobody = row.kind == Kind::Unreadable && ::geteuid() == 0;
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
    EXPECT_EQ(o.err.rfind(std::string("cube: ") + row.file + ": ", 0), 0u) << o.err;
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    // The font is read before the first retrace, so no frame is shown at all;
    // the palette after the prompt's key and the switch to mode 13h, but before
    // the next retrace, so the prompt's text screen is the last frame shown.
    if (row.expect == Expect::StopInMode13h) {
      EXPECT_GE(frames, 2u) << "the prompt was shown while it waited for its key";
    }
    for (size_t n = 0; n < frames; ++n) {
      ASSERT_NE(LoadFrame(capture.path(), n).width, 320) << "refresh " << n << ": no title after a failed read";
    }
    return;
  }

  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  const bool font_from_file = font && row.kind == Kind::Pattern;
  const bool palette_from_file = !font && row.kind == Kind::Pattern;
  const auto strip = ExpectedStrip(font_from_file);
  std::array<pc::Rgb6, 256> palette = DefaultPalette13h();
  if (palette_from_file) {
    for (int i = 0; i < 256; ++i) {
      palette[i] = {static_cast<uint8_t>(PaletteByte(3 * i) & 63), static_cast<uint8_t>(PaletteByte(3 * i + 1) & 63),
                    static_cast<uint8_t>(PaletteByte(3 * i + 2) & 63)};
    }
  }
  // The last title frame: the last mode-13h frame before the shading ramp.
  std::optional<unsigned> last_title;
  for (unsigned n = 0; n < frames; ++n) {
    const pc::Frame f = LoadFrame(capture.path(), n);
    if (f.width == 320 && f.height == 200 && IsShadeRamp(f)) {
      break;
    }
    if (f.width == 320) {
      last_title = n;
    }
  }
  ASSERT_TRUE(last_title.has_value()) << "no title frame";
  ASSERT_GT(*last_title, 300u);
  const pc::Frame end = LoadFrame(capture.path(), *last_title);
  const pc::Frame mid = LoadFrame(capture.path(), *last_title - 300);
  for (const pc::Frame* f : {&end, &mid}) {
    EXPECT_TRUE(OutsideBandBlack(*f)) << "refresh " << f->refresh;
    EXPECT_EQ(f->palette, palette) << "refresh " << f->refresh;
  }
  // The title's last column is drawn just before the switch to text mode, so
  // the last title frame shows all but it (or all, were the switch late).
  const int k_end = ShowsColumns(end, strip, kStripColumns - 1) ? kStripColumns - 1 : kStripColumns;
  EXPECT_TRUE(ShowsColumns(end, strip, k_end)) << "refresh " << end.refresh << " does not show the whole strip";
  EXPECT_TRUE(ShowsColumns(mid, strip, k_end - 300))
      << "refresh " << mid.refresh << " does not show the strip 300 columns earlier (one per retrace)";
  const pc::Frame cube = LoadFrame(capture.path(), frames - 1);
  EXPECT_TRUE(IsShadeRamp(cube)) << "the cube is drawn in the shading ramp whatever the palette file held";
}

INSTANTIATE_TEST_SUITE_P(Table, CubeFiles, testing::ValuesIn(kRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// The title files the project ships, found through DEMO_DOS_DIR while the
// capture directory and the run's own directory stay the host's.

std::string ShippedFile(const char* name) { return std::string(DEMO_SOURCE_DIR) + "/programs/cube/files/" + name; }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The index of the last title frame (the last 320-wide frame before the shading ramp).
std::optional<unsigned> LastTitleFrame(const std::string& capture) {
  std::optional<unsigned> last;
  const size_t frames = testing_support::CountFrames(capture);
  for (unsigned n = 0; n < frames; ++n) {
    const pc::Frame f = LoadFrame(capture, n);
    if (f.width == 320 && IsShadeRamp(f)) {
      break;
    }
    if (f.width == 320) {
      last = n;
    }
  }
  return last;
}

TEST(CubeShippedTitle, FilesHaveTheFormatsTheCubeReads) {
  const std::string font = Bytes(ShippedFile("rock.fnt"));
  const std::string pal = Bytes(ShippedFile("pallette.col"));
  ASSERT_EQ(font.size(), static_cast<size_t>(kFontBytes));
  ASSERT_EQ(pal.size(), static_cast<size_t>(kPaletteBytes));
  for (const char c : pal) {
    EXPECT_LT(static_cast<uint8_t>(c), 64) << "a DAC value has six bits";
  }
  // Every letter of the title has ink; the space has none; the background is black.
  for (const char ch : std::string(kTitle)) {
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
  WritePattern(cwd.File("rock.fnt"), kFontBytes, FontByte);
  fs::create_directory(cwd.File("frames"));
  const testing_support::RunResult o =
      RunCube(cwd.path(), "frames", false, std::string(DEMO_SOURCE_DIR) + "/programs/cube/files");
  ASSERT_FALSE(o.timed_out);
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::string capture = cwd.File("frames");  // relative to the run's directory, not DOS's
  const std::optional<unsigned> last = LastTitleFrame(capture);
  ASSERT_TRUE(last.has_value()) << "no title frame";
  const pc::Frame end = LoadFrame(capture, *last);

  const std::string font = Bytes(ShippedFile("rock.fnt"));
  const std::string pal = Bytes(ShippedFile("pallette.col"));
  // The last title frame shows all of the strip but its final gap column (the
  // switch to text mode follows that column's retrace), so the title's last
  // letter, 'Y', strip columns 578..593, stands at x = 304..319; each of its
  // columns is 16 bytes of the file, top row first.
  const size_t glyph = static_cast<size_t>('Y' - 32) * 256;
  const int y_first_x = 578 + 320 - (kStripColumns - 1);
  for (int c = 0; c < 16; ++c) {
    for (int r = 0; r < 16; ++r) {
      EXPECT_EQ(end.At(y_first_x + c, 100 + r), static_cast<uint8_t>(font[glyph + static_cast<size_t>(c * 16 + r)]))
          << "glyph 'Y' column " << c + 1 << " row " << r + 1;
    }
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(end.palette[i], (pc::Rgb6{static_cast<uint8_t>(pal[3 * i]), static_cast<uint8_t>(pal[3 * i + 1]),
                                        static_cast<uint8_t>(pal[3 * i + 2])}))
        << "entry " << i;
  }
  EXPECT_TRUE(OutsideBandBlack(end));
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
