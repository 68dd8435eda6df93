// The PNG capture: indexed frames with the expanded DAC and the pixel aspect,
// written whole or not at all.

#include "platform/display/capture.h"

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

TEST(Capture, PngIsIndexedWithTheExpandedDacAndThePixelAspect) {
  testing_support::ScratchDir dir("png");
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, 0);
  f.pixels[199 * 320 + 319] = 7;
  f.palette[7] = {63, 32, 1};
  const std::string path = dir.File("f.png");
  std::string error;
  ASSERT_TRUE(pc::WritePng(f, path, &error)) << error;

  FILE* fp = std::fopen(path.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_read_info(png, info);
  EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_PALETTE);
  png_colorp pal = nullptr;
  int n = 0;
  png_get_PLTE(png, info, &pal, &n);
  EXPECT_EQ(n, 256);
  EXPECT_EQ(pal[7].red, 255);
  EXPECT_EQ(pal[7].green, (32 << 2) | (32 >> 4));
  EXPECT_EQ(pal[7].blue, 4);
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  ASSERT_TRUE(png_get_pHYs(png, info, &xppu, &yppu, &unit));
  EXPECT_EQ(xppu, 6u);  // 320x200 on a 4:3 screen: pixels 6:5 tall
  EXPECT_EQ(yppu, 5u);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(fp);

  pc::Frame back;
  ASSERT_TRUE(pc::ReadPng(path, back, &error));
  EXPECT_TRUE(testing_support::FramesMatch(back, f, "read-back", testing_support::Palette::Compare));
  EXPECT_EQ(back.palette[7], f.palette[7]);
}

// An 8-bit indexed PNG of `width` x `height` pixels of index 1, written with
// libpng itself, so that its sides can be what no frame is.
void WriteIndexedPng(const std::string& path, png_uint_32 width, png_uint_32 height) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, fp);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colors[2] = {{0, 0, 0}, {252, 0, 0}};
  png_set_PLTE(png, info, colors, 2);
  png_write_info(png, info);
  std::vector<png_byte> row(width, 1);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(fp);
}

// A frame whose palette changed part-way down has more colours than one
// PLTE: it is written truecolour, each row through the palette it was drawn
// with, expanded as the DAC's 6 bits are everywhere ((v << 2) | (v >> 4)).
TEST(Capture, APaletteChangedPartWayDownIsWrittenInTruecolor) {
  testing_support::ScratchDir dir("png-rgb");
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, 5);
  f.palette[5] = {63, 0, 0};
  pc::PaletteChange half{100, f.palette};
  half.palette[5] = {0, 32, 1};
  f.palette_changes.push_back(half);
  const std::string path = dir.File("f.png");
  std::string error;
  ASSERT_TRUE(pc::WritePng(f, path, &error)) << error;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(pc::ReadPngColors(path, w, h, rgb, &error)) << error;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 320 + static_cast<size_t>(x)) * 3;
    return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  EXPECT_EQ(at(0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(319, 99), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(0, 100), (std::array<int, 3>{0, 130, 4}));
  EXPECT_EQ(at(319, 199), (std::array<int, 3>{0, 130, 4}));
  pc::Frame indexed;
  EXPECT_FALSE(pc::ReadPng(path, indexed, &error)) << "an indexed reader takes it";
  // The same frame with one palette stays indexed.
  f.palette_changes.clear();
  ASSERT_TRUE(pc::WritePng(f, path, &error)) << error;
  ASSERT_TRUE(pc::ReadPng(path, indexed, &error)) << error;
  EXPECT_EQ(indexed.At(0, 150), 5);
}

TEST(Capture, ReadingAPictureLargerThanAFrameIsRefusedNotCutTo16Bits) {
  testing_support::ScratchDir dir("png-sides");
  struct Case {
    png_uint_32 width, height;
    bool fits;
  };
  for (const Case c : {Case{65535, 1, true}, Case{65536, 1, false}, Case{1, 65536, false}, Case{65537, 2, false}}) {
    const std::string path = dir.File(std::to_string(c.width) + "x" + std::to_string(c.height) + ".png");
    WriteIndexedPng(path, c.width, c.height);
    pc::Frame back;
    std::string error;
    if (c.fits) {
      ASSERT_TRUE(pc::ReadPng(path, back, &error)) << error;
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      EXPECT_EQ(std::count(back.pixels.begin(), back.pixels.end(), 1), static_cast<long>(c.width * c.height));
      EXPECT_EQ(back.palette[1], (pc::Rgb6{63, 0, 0}));
    } else {
      EXPECT_FALSE(pc::ReadPng(path, back, &error)) << path;
      // A plain path short enough to be shown whole, between quotes.
      ASSERT_LT(path.size(), 120u);
      EXPECT_EQ(error, "'" + path + "': " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                           " is larger than a frame");
    }
  }
}

// What a directory holds: names and contents.
std::map<std::string, std::string> Contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Writes a 64x64 capture of noise to `path` in a child process whose files may
// not grow past `limit` bytes, which fails a write as a full disk does, for
// root too. The child's exit: 0 when WritePng reported the failure with its
// cause, 1 when it claimed success, 2 when the report was wrong.
int WritePngWithFileSizeLimit(const std::string& path, rlim_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    pc::Frame f;
    f.width = 64;
    f.height = 64;
    for (int i = 0; i < 64 * 64; ++i) {
      f.pixels.push_back(static_cast<uint8_t>(i * 2654435761u >> 24));
    }
    std::string error;
    if (pc::WritePng(f, path, &error)) {
      _exit(1);
    }
    _exit(path.size() < 120 && error == "cannot write '" + path + "': File too large" ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Capture, FailedWriteLeavesNoHalfFile) {
  testing_support::ScratchDir dir("capture-fails");
  // Without a file of that name, and over an old one that must stay whole.
  EXPECT_EQ(WritePngWithFileSizeLimit(dir.File("new.png"), 100), 0);
  EXPECT_TRUE(Contents(dir.path()).empty()) << "a half-written or temporary file was left";
  std::ofstream(dir.File("old.png")) << "the old picture";
  EXPECT_EQ(WritePngWithFileSizeLimit(dir.File("old.png"), 100), 0);
  EXPECT_EQ(Contents(dir.path()), (std::map<std::string, std::string>{{"old.png", "the old picture"}}));
  // The same write with room enough succeeds, so the limit was what failed it.
  EXPECT_EQ(WritePngWithFileSizeLimit(dir.File("old.png"), 1 << 20), 1);
}

TEST(Capture, LinksPlantedAtTheTargetOrItsOldTemporaryNameAreNeverWrittenThrough) {
  testing_support::ScratchDir dir("capture-links");
  const std::string victim = dir.File("victim");
  std::ofstream(victim) << "not yours";
  const std::string target = dir.File("f.png");
  ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (target + ".part").c_str()), 0);
  pc::Frame f;
  f.width = 8;
  f.height = 8;
  f.pixels.assign(64, 3);
  std::string error;
  ASSERT_TRUE(pc::WritePng(f, target, &error)) << error;
  EXPECT_EQ(Contents(dir.path())["victim"], "not yours");
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the capture replaces the link with a file of its own";
  pc::Frame back;
  ASSERT_TRUE(pc::ReadPng(target, back, &error)) << error;
  EXPECT_TRUE(testing_support::FramesMatch(back, f, "read-back", testing_support::Palette::Compare));
  EXPECT_EQ(Contents(dir.path()).size(), 3u) << "no temporary file left";
}

// The bordered picture: the border's index of each line across the border
// lines and beside the picture, the picture shifted by the left and top
// borders, the palettes that change lower down moved down with it.
TEST(Capture, WithBorderPutsTheBorderAroundThePicture) {
  pc::Frame f;
  f.width = 3;
  f.height = 2;
  f.pixels = {1, 2, 3, 4, 5, 6};
  f.palette[9] = {1, 2, 3};
  pc::PaletteChange change;
  change.row = 1;
  change.palette[9] = {4, 5, 6};
  f.palette_changes = {change};
  f.border.left = 1;
  f.border.right = 2;
  f.border.top = 1;
  f.border.bottom = 1;
  f.border.index = {7, 8, 9, 10};
  const pc::Frame b = pc::WithBorder(f);
  ASSERT_EQ(b.width, 6);
  ASSERT_EQ(b.height, 4);
  EXPECT_EQ(b.pixels, (std::vector<uint8_t>{7,  7,  7,  7,  7,  7,  //
                                            8,  1,  2,  3,  8,  8,  //
                                            9,  4,  5,  6,  9,  9,  //
                                            10, 10, 10, 10, 10, 10}));
  ASSERT_EQ(b.palette_changes.size(), 1u);
  EXPECT_EQ(b.palette_changes[0].row, 2);
  EXPECT_TRUE(b.border.index.empty());
  EXPECT_EQ(b.ColorAt(0, 3), f.BorderColor(3));  // the bottom border through the last row's palette
  pc::Frame plain = f;
  plain.border = {};
  EXPECT_TRUE(pc::SamePicture(pc::WithBorder(plain), plain)) << "no border: the frame as it is";
}

// DEMO_CAPTURE_BORDER=1: the captures hold the border (in mode 13h 8 pixels
// on the left, 4 rows above and 3 below, in the overscan colour, 0 after the
// mode set) around the same picture; without it they are the picture alone.
TEST(Capture, BorderSettingPutsTheOverscanAroundEachCapture) {
  testing_support::ScratchDir plain("capture-plain"), bordered("capture-border");
  const std::map<std::string, std::string> keys = {{"DEMO_KEYS", "esc@40"}, {"DEMO_CAPTURE_FRAMES", "30..30"}};
  auto with = [&](const std::string& dir, const char* border) {
    std::map<std::string, std::string> env = keys;
    env["DEMO_CAPTURE"] = dir;
    env["DEMO_CAPTURE_BORDER"] = border;
    return testing_support::RunProgram("starfield", env);
  };
  ASSERT_EQ(with(plain.path(), "0").exit_code, 0);
  const auto r = with(bordered.path(), "1");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const pc::Frame p = testing_support::LoadFrame(plain.path(), 30);
  const pc::Frame b = testing_support::LoadFrame(bordered.path(), 30);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 200);
  ASSERT_EQ(b.width, 328);
  ASSERT_EQ(b.height, 207);
  EXPECT_EQ(b.palette, p.palette);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const bool inside = x >= 8 && y >= 4 && y < 204;
      ASSERT_EQ(b.At(x, y), inside ? p.At(x - 8, y - 4) : 0) << x << "," << y;
    }
  }
}

}  // namespace
