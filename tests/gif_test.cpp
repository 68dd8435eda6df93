// The GIF recorder, read back with giflib.
#include "platform/display/gif.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "tests/support/run.h"

// giflib's colour, found by gtest beside the type (the global namespace).
inline void PrintTo(const GifColorType& c, std::ostream* os) {
  *os << "rgb(" << int{c.Red} << "," << int{c.Green} << "," << int{c.Blue} << ")";
}

namespace {

namespace fs = std::filesystem;

pc::Frame MakeFrame(int w, int h, uint64_t refresh, uint8_t fill, double hz = 70.086) {
  pc::Frame f;
  f.width = static_cast<uint16_t>(w);
  f.height = static_cast<uint16_t>(h);
  f.pixels.assign(static_cast<size_t>(w) * h, fill);
  for (int i = 0; i < 256; ++i) {
    f.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>((i >> 2) & 63),
                                         static_cast<uint8_t>(63 - (i & 63))};
  }
  f.refresh = refresh;
  f.refresh_hz = hz;
  return f;
}

class GifTest : public testing::Test {
 protected:
  // A folder of this process's own: the same test run at once from another
  // build tree must not share (and remove) it.
  void SetUp() override {
    scratch_ = std::make_unique<testing_support::ScratchDir>("gif");
    dir_ = scratch_->path();
    path_ = (dir_ / "out.gif").string();
  }
  void TearDown() override { scratch_.reset(); }

  struct Read {
    int width = 0, height = 0, aspect = 0;
    std::vector<int> delays;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<const ColorMapObject*> maps;  // local map, else global
    bool loops = false;
    GifFileType* gif = nullptr;
    ~Read() {
      int err = 0;
      if (gif) {
        DGifCloseFile(gif, &err);
      }
    }
  };

  void ReadBack(Read& r) {
    int err = 0;
    r.gif = DGifOpenFileName(path_.c_str(), &err);
    ASSERT_NE(r.gif, nullptr) << GifErrorString(err);
    ASSERT_EQ(DGifSlurp(r.gif), GIF_OK) << GifErrorString(r.gif->Error);
    r.width = r.gif->SWidth;
    r.height = r.gif->SHeight;
    r.aspect = r.gif->AspectByte;
    for (int i = 0; i < r.gif->ImageCount; ++i) {
      GraphicsControlBlock gcb{};
      ASSERT_EQ(DGifSavedExtensionToGCB(r.gif, i, &gcb), GIF_OK);
      r.delays.push_back(gcb.DelayTime);
      const SavedImage& im = r.gif->SavedImages[i];
      const size_t n = static_cast<size_t>(im.ImageDesc.Width) * im.ImageDesc.Height;
      r.pixels.emplace_back(im.RasterBits, im.RasterBits + n);
      r.maps.push_back(im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : r.gif->SColorMap);
      for (int e = 0; e + 1 < im.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = im.ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(b.Bytes), 11) == "NETSCAPE2.0") {
          r.loops = true;
        }
      }
    }
  }

  // The pictures a viewer shows, image by image: each drawn over what the
  // one before left (its transparent pixels not drawn), then disposed as its
  // control block says. RGB triples, the logical screen's size.
  static std::vector<std::vector<GifColorType>> Shown(const Read& r) {
    const GifColorType background = r.gif->SColorMap->Colors[r.gif->SBackGroundColor];
    std::vector<GifColorType> canvas(static_cast<size_t>(r.width) * r.height, background);
    std::vector<std::vector<GifColorType>> out;
    for (int i = 0; i < r.gif->ImageCount; ++i) {
      const SavedImage& im = r.gif->SavedImages[i];
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(r.gif, i, &gcb);
      const GifImageDesc& d = im.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
          const int v = im.RasterBits[y * d.Width + x];
          if (v != gcb.TransparentColor) {
            canvas[static_cast<size_t>(d.Top + y) * r.width + static_cast<size_t>(d.Left + x)] = r.maps[i]->Colors[v];
          }
        }
      }
      out.push_back(canvas);
      if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
        for (int y = 0; y < d.Height; ++y) {
          for (int x = 0; x < d.Width; ++x) {
            canvas[static_cast<size_t>(d.Top + y) * r.width + static_cast<size_t>(d.Left + x)] = background;
          }
        }
      }
    }
    return out;
  }

  // `f` as RGB on a screen of `w` x `h` (the rest `background`).
  static std::vector<GifColorType> Expected(const pc::Frame& f, int w, int h, GifColorType background) {
    std::vector<GifColorType> out(static_cast<size_t>(w) * h, background);
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const pc::Rgb6 c = f.ColorAt(x, y);
        out[static_cast<size_t>(y) * w + static_cast<size_t>(x)] =
            GifColorType{pc::Expand6(c.r), pc::Expand6(c.g), pc::Expand6(c.b)};
      }
    }
    return out;
  }

  // The first pixel that differs, with its place on a `width`-wide screen and both colours.
  static testing::AssertionResult Same(const std::vector<GifColorType>& got, const std::vector<GifColorType>& want,
                                       int width) {
    return testing_support::SameItems<GifColorType>(got, want, width, [](GifColorType p, GifColorType q) {
      return p.Red == q.Red && p.Green == q.Green && p.Blue == q.Blue;
    });
  }

  std::unique_ptr<testing_support::ScratchDir> scratch_;
  fs::path dir_;
  std::string path_;
};

TEST_F(GifTest, SeventyHertzHeldByDelaysOfOneAndTwo) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  const int n = 701;  // ten emulated seconds plus one frame
  for (int i = 0; i < n; ++i) {
    rec->Present(MakeFrame(320, 200, static_cast<uint64_t>(i), static_cast<uint8_t>(i % 2)));
  }
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.delays.size(), static_cast<size_t>(n));
  int total = 0;
  for (size_t i = 0; i < r.delays.size(); ++i) {
    ASSERT_TRUE(r.delays[i] == 1 || r.delays[i] == 2) << "frame " << i << " delay " << r.delays[i];
    total += r.delays[i];
    // The running total never strays from the emulated clock by half a hundredth.
    ASSERT_LE(std::abs(total - (static_cast<double>(i) + 1) * 100.0 / 70.086), 0.5) << "frame " << i;
  }
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 200);
  EXPECT_EQ(r.aspect, 38);  // (38 + 15) / 64 = 0.83: a 320x200 pixel is 5:6 on a 4:3 screen
  EXPECT_TRUE(r.loops);
}

TEST_F(GifTest, RepeatedPictureLengthensDelayInsteadOfStoringFrames) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  // 0: fill 1; 1..70: fill 2 (one second); 71: fill 3.
  rec->Present(MakeFrame(320, 200, 0, 1));
  for (uint64_t i = 1; i <= 70; ++i) {
    rec->Present(MakeFrame(320, 200, i, 2));
  }
  rec->Present(MakeFrame(320, 200, 71, 3));
  ASSERT_TRUE(rec->Close());
  EXPECT_EQ(rec->ImagesWritten(), 3u);
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.delays.size(), 3u);
  EXPECT_EQ(r.delays[0], 1);    // round(1.43)
  EXPECT_EQ(r.delays[1], 100);  // round(101.3) - 1
  EXPECT_EQ(r.pixels[1][0], 2);
  EXPECT_EQ(r.pixels[2][0], 3);
}

TEST_F(GifTest, LimitRecordsOnlyItsRefreshes) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  rec->Limit(10, 19);
  EXPECT_FALSE(rec->Wants(9));
  EXPECT_TRUE(rec->Wants(10));
  EXPECT_TRUE(rec->Wants(19));
  EXPECT_FALSE(rec->Wants(20));
  for (uint64_t i = 0; i < 100; ++i) {
    rec->Present(MakeFrame(64, 64, i, static_cast<uint8_t>(i)));  // offered anyway: only 10..19 count
  }
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.pixels.size(), 10u);
  EXPECT_EQ(r.pixels[0][0], 10);
  EXPECT_EQ(r.pixels[9][0], 19);
  int total = 0;
  for (const int d : r.delays) {
    total += d;
  }
  EXPECT_EQ(total, 14);  // ten refreshes at 70.086 Hz: 0.143 s
}

TEST_F(GifTest, LimitWithAStepHoldsEachRecordedRefreshUntilTheNext) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  rec->Limit(7, 76, 7);  // 7, 14, ... 70: ten pictures a tenth of a second apart
  for (uint64_t i = 0; i < 100; ++i) {
    rec->Present(MakeFrame(64, 64, i, static_cast<uint8_t>(i)));
  }
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.pixels.size(), 10u);
  EXPECT_EQ(r.pixels[1][0], 14);
  EXPECT_EQ(r.pixels[9][0], 70);
  EXPECT_EQ(r.delays, (std::vector<int>{10, 10, 10, 10, 10, 10, 10, 10, 10, 1}));  // the last holds one refresh
}

TEST_F(GifTest, SkippedRefreshesCountInTheDelay) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  rec->Present(MakeFrame(256, 256, 10, 1, 60.0));
  rec->Present(MakeFrame(256, 256, 16, 2, 60.0));  // six refreshes later: 0.1 s
  rec->Present(MakeFrame(256, 256, 22, 3, 60.0));
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  EXPECT_EQ(r.delays, (std::vector<int>{10, 10, 2}));  // the last holds one refresh
  EXPECT_EQ(r.aspect, 70);                             // (70 + 15) / 64 = 1.33: a 256x256 pixel is 4:3
}

TEST_F(GifTest, PaletteIsTheDacExpandedAndFollowsChanges) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  pc::Frame a = MakeFrame(4, 2, 0, 0);
  a.pixels = {0, 1, 2, 255, 63, 64, 128, 7};
  pc::Frame b = a;
  b.refresh = 1;
  b.palette[7] = {63, 32, 1};  // palette cycling: same pixels, other colours
  rec->Present(a);
  rec->Present(b);
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.pixels.size(), 2u);
  EXPECT_EQ(r.pixels[0], a.pixels);
  // Only the pixel whose colour changed is stored again; the viewer shows b whole.
  EXPECT_EQ(r.pixels[1], std::vector<uint8_t>{7});
  const auto shown = Shown(r);
  const GifColorType background = r.gif->SColorMap->Colors[0];
  EXPECT_TRUE(Same(shown[0], Expected(a, 4, 2, background), 4));
  EXPECT_TRUE(Same(shown[1], Expected(b, 4, 2, background), 4));
  for (size_t img = 0; img < 2; ++img) {
    const pc::Frame& f = img == 0 ? a : b;
    ASSERT_NE(r.maps[img], nullptr);
    ASSERT_EQ(r.maps[img]->ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
      const GifColorType c = r.maps[img]->Colors[i];
      const pc::Rgb6 want = f.palette[static_cast<size_t>(i)];
      ASSERT_EQ(c.Red, pc::Expand6(want.r)) << img << ":" << i;
      ASSERT_EQ(c.Green, pc::Expand6(want.g)) << img << ":" << i;
      ASSERT_EQ(c.Blue, pc::Expand6(want.b)) << img << ":" << i;
    }
  }
  EXPECT_EQ(r.maps[1]->Colors[7].Red, 255);
  EXPECT_EQ(r.maps[1]->Colors[7].Green, 130);
}

// Dots that move over a still picture: each image holds the box around what
// changed, with what did not change inside it transparent; the viewer sees
// every frame exactly.
TEST_F(GifTest, OnlyWhatChangedIsStoredAndEveryFrameIsShownExactly) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  std::vector<pc::Frame> frames;
  for (uint64_t n = 0; n < 40; ++n) {
    pc::Frame f = MakeFrame(320, 200, n, 0);
    for (int x = 0; x < 320; ++x) {
      f.pixels[static_cast<size_t>(100 * 320 + x)] = static_cast<uint8_t>(x);  // a still band of every index...
    }
    for (int d = 0; d < 5; ++d) {  // ...and five dots crossing the screen
      const int x = static_cast<int>(n * 7 + static_cast<uint64_t>(d) * 60) % 320, y = 20 + d * 35;
      f.pixels[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(200 + d);
    }
    if (n >= 30) {
      f.palette[3] = {1, 2, 3};  // one entry changes: only the band's pixels of index 3 look different
    }
    frames.push_back(f);
    rec->Present(f);
  }
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.gif->ImageCount, 40);
  const auto shown = Shown(r);
  const GifColorType background = r.gif->SColorMap->Colors[0];
  for (size_t n = 0; n < frames.size(); ++n) {
    EXPECT_TRUE(Same(shown[n], Expected(frames[n], 320, 200, background), 320)) << "frame " << n;
  }
  // After the first, each image draws only the five dots' new places and the
  // five places they left (and at 30 the band's two pixels of index 3, at
  // x = 3 and 259): the rest is transparent.
  for (int n = 1; n < r.gif->ImageCount; ++n) {
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(r.gif, n, &gcb);
    const auto drawn = std::count_if(r.pixels[static_cast<size_t>(n)].begin(), r.pixels[static_cast<size_t>(n)].end(),
                                     [&](uint8_t v) { return v != gcb.TransparentColor; });
    EXPECT_EQ(drawn, n == 30 ? 12 : 10) << "image " << n;
  }
  EXPECT_LT(fs::file_size(path_), 40'000u) << "the still picture was stored again";
}

// Frames drawn through a palette that changed part-way down (a colour bar
// every few lines, a second palette from the middle down): each is stored
// exactly. Fewer than 256 colours in all make one image with a table of
// exactly those; more go out as bands of up to 256 colours, the bands before
// the last shown for no time, so each frame's last image completes it.
TEST_F(GifTest, FramesOfSeveralPalettesAreStoredExactly) {
  struct Case {
    const char* what;
    bool many;  // more than 256 colours in the frame
  };
  for (const Case& c : {Case{"bars", false}, Case{"every row its own 256 colours", true}}) {
    SCOPED_TRACE(c.what);
    auto rec = pc::GifRecorder::Open(path_, nullptr);
    ASSERT_NE(rec, nullptr);
    std::vector<pc::Frame> frames;
    for (uint64_t n = 0; n < 6; ++n) {
      pc::Frame f = MakeFrame(320, 200, n, 0);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          f.pixels[static_cast<size_t>(y * 320 + x)] = c.many ? static_cast<uint8_t>(x) : (x / 40 == 3 ? 9 : 0);
        }
      }
      for (int row = 4; row < 200; row += 4) {
        pc::PaletteChange ch{static_cast<uint16_t>(row), f.palette};
        if (c.many) {
          for (int i = 0; i < 256; ++i) {
            ch.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>((i + row) & 63), static_cast<uint8_t>(row / 4),
                                                  static_cast<uint8_t>(n)};
          }
        } else {
          ch.palette[0] = {static_cast<uint8_t>((row + n) & 63), 0, static_cast<uint8_t>(63 - (row & 63))};
        }
        f.palette_changes.push_back(ch);
      }
      frames.push_back(f);
      rec->Present(f);
    }
    ASSERT_TRUE(rec->Close());
    Read r;
    ReadBack(r);
    const auto shown = Shown(r);
    const GifColorType background = r.gif->SColorMap->Colors[0];
    size_t frame = 0;
    for (int i = 0; i < r.gif->ImageCount; ++i) {
      if (r.delays[static_cast<size_t>(i)] == 0) {
        ASSERT_TRUE(c.many) << "image " << i << " shown for no time";
        continue;  // a band: the frame is whole after its last one
      }
      ASSERT_LT(frame, frames.size());
      EXPECT_TRUE(Same(shown[static_cast<size_t>(i)], Expected(frames[frame], 320, 200, background), 320))
          << "frame " << frame << ", image " << i;
      ++frame;
    }
    EXPECT_EQ(frame, frames.size());
    if (!c.many) {
      EXPECT_EQ(r.gif->ImageCount, 6) << "one image a frame";
    } else {
      EXPECT_GE(r.gif->ImageCount, 6 * 49) << "a band for each palette";
    }
    rec.reset();
  }
}

// A mode drawn at every scan line now and then (320x400 frames among its
// 320x200 ones, when something changed inside a scan-doubled row): every
// picture fills the 320x400 screen, the row frames with each row twice,
// those recorded before the first such frame too.
TEST_F(GifTest, ScanLineFramesAmongRowFramesFillOneScreen) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  std::vector<pc::Frame> frames;
  for (uint64_t n = 0; n < 6; ++n) {
    const bool lines = n == 2 || n == 4;
    pc::Frame f = MakeFrame(320, lines ? 400 : 200, n, 0);
    for (size_t i = 0; i < f.pixels.size(); ++i) {
      f.pixels[i] = static_cast<uint8_t>((i / 320) * 3 + n);  // every line its own colour
    }
    frames.push_back(f);
    rec->Present(f);
  }
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 400);
  ASSERT_EQ(r.gif->ImageCount, 6);
  const auto shown = Shown(r);
  const GifColorType background = r.gif->SColorMap->Colors[0];
  for (size_t n = 0; n < frames.size(); ++n) {
    pc::Frame want = frames[n];
    if (want.height == 200) {
      want.height = 400;
      want.pixels.resize(320 * 400);
      for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 320; ++x) {
          want.pixels[static_cast<size_t>(y * 320 + x)] = frames[n].At(x, y / 2);
        }
      }
    }
    EXPECT_TRUE(Same(shown[n], Expected(want, 320, 400, background), 320)) << "frame " << n;
  }
}

// A raster effect started from the text screen (copper: 720x400, then its
// 320x200 and 320x400 frames): the row frame's image, padded to the text
// screen at the change of mode, is doubled at the end like any row frame,
// and what it padded stays black.
TEST_F(GifTest, RowFramesAfterTextModeAreDoubledWithBlackAround) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  rec->Present(MakeFrame(720, 400, 0, 7));
  pc::Frame rows = MakeFrame(320, 200, 1, 0);
  for (size_t i = 0; i < rows.pixels.size(); ++i) {
    rows.pixels[i] = static_cast<uint8_t>(i / 320);  // every row its own colour
  }
  rec->Present(rows);
  const pc::Frame lines = MakeFrame(320, 400, 2, 11);
  rec->Present(lines);
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  ASSERT_EQ(r.width, 720);
  ASSERT_EQ(r.height, 400);
  const auto shown = Shown(r);
  ASSERT_EQ(shown.size(), 3u);
  pc::Frame doubled = MakeFrame(320, 400, 1, 0);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 320; ++x) {
      doubled.pixels[static_cast<size_t>(y * 320 + x)] = rows.At(x, y / 2);
    }
  }
  EXPECT_TRUE(Same(shown[1], Expected(doubled, 720, 400, GifColorType{0, 0, 0}), 720));
  EXPECT_TRUE(Same(shown[2], Expected(lines, 720, 400, GifColorType{0, 0, 0}), 720));
}

TEST_F(GifTest, ModeChangeKeepsBothPicturesOnLargestScreen) {
  auto rec = pc::GifRecorder::Open(path_, nullptr);
  ASSERT_NE(rec, nullptr);
  rec->Present(MakeFrame(720, 400, 0, 7));  // text mode first, then mode 13h
  rec->Present(MakeFrame(320, 200, 1, 9));
  ASSERT_TRUE(rec->Close());
  Read r;
  ReadBack(r);
  EXPECT_EQ(r.width, 720);
  EXPECT_EQ(r.height, 400);
  ASSERT_EQ(r.pixels.size(), 2u);
  EXPECT_EQ(r.aspect, 0);  // mixed modes: no single pixel aspect
  // The text screen is cleared before the smaller picture: no text left
  // around it, but black, as the tube around a picture that does not fill it.
  const auto shown = Shown(r);
  const GifColorType black{0, 0, 0};
  EXPECT_TRUE(Same(shown[1], Expected(MakeFrame(320, 200, 1, 9), 720, 400, black), 720));
}

// The picture before a change of mode was stored as only the box that changed
// (a dot moving over rings): clearing that box alone left the rest of the
// old mode under the smaller picture that followed. Both with one palette
// and with one that changed part-way down. The rest of the screen is black.
TEST_F(GifTest, ModeChangeAfterAPartialPictureLeavesNothingOfTheOldMode) {
  for (const bool bands : {false, true}) {
    SCOPED_TRACE(bands ? "a frame of several palettes before the change" : "a frame of one palette");
    auto rec = pc::GifRecorder::Open(path_, nullptr);
    ASSERT_NE(rec, nullptr);
    rec->Present(MakeFrame(640, 480, 0, 7));  // the rings' mode, then one dot moves
    pc::Frame moved = MakeFrame(640, 480, 1, 7);
    moved.pixels[static_cast<size_t>(100) * 640 + 100] = 8;
    if (bands) {
      // Only the dot's own entry changes below row 90: still only its box looks different.
      moved.palette_changes.push_back({90, moved.palette});
      moved.palette_changes.back().palette[8] = {1, 2, 3};
    }
    rec->Present(moved);
    const pc::Frame text = MakeFrame(640, 400, 2, 9);  // then the text mode's 400 lines
    rec->Present(text);
    ASSERT_TRUE(rec->Close());
    Read r;
    ReadBack(r);
    ASSERT_EQ(r.width, 640);
    ASSERT_EQ(r.height, 480);
    const auto shown = Shown(r);
    EXPECT_TRUE(Same(shown.back(), Expected(text, 640, 480, GifColorType{0, 0, 0}), 640));
  }
}

TEST_F(GifTest, UncreatableFileIsRefusedWithPathAndCause) {
  std::string error;
  const std::string bad = (dir_ / "missing" / "x.gif").string();
  EXPECT_EQ(pc::MakeGifRecorder(bad, &error), nullptr);
  EXPECT_NE(error.find(bad), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(GifTest, DestroyingRecorderCompletesFile) {
  {
    auto rec = pc::MakeGifRecorder(path_, nullptr);
    ASSERT_NE(rec, nullptr);
    rec->Present(MakeFrame(320, 200, 0, 1));
    rec->Present(MakeFrame(320, 200, 1, 2));
  }
  Read r;
  ReadBack(r);
  EXPECT_EQ(r.delays.size(), 2u);
}

// Runs `record` in a child whose files may not grow past `limit` bytes, as on
// a full disk (for root too); its exit code is what `record` returns.
int InChildWithFileSizeLimit(rlim_t limit, const std::function<int()>& record) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    _exit(record());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

// Shift+F12's numbered recording on a full disk: a failed recording leaves no
// file at all, not even the empty one that reserved its name.
TEST_F(GifTest, FailedNumberedRecordingLeavesNoFile) {
  const std::string stem = (dir_ / "prog").string();
  for (const rlim_t limit : {rlim_t{0}, rlim_t{2000}}) {
    const int rc = InChildWithFileSizeLimit(limit, [&] {
      std::string error;
      auto rec = pc::GifRecorder::OpenNumbered(stem, &error);
      if (!rec) {
        return 3;  // could not even start: fine, as long as nothing is left
      }
      for (uint64_t n = 0; n < 20; ++n) {
        pc::Frame f = MakeFrame(320, 200, n, 0);
        for (size_t i = 0; i < f.pixels.size(); ++i) {
          f.pixels[i] = static_cast<uint8_t>((i * 2654435761u + n) >> 13);
        }
        rec->Present(f);
      }
      return rec->Close(&error) ? 1 : error.find("File too large") != std::string::npos ? 0 : 2;
    });
    EXPECT_TRUE(rc == 0 || rc == 3) << "limit " << limit << ": exit " << rc;
    EXPECT_EQ(Names(dir_), std::vector<std::string>{}) << "limit " << limit;
  }
  // With room, the same recording takes the first number.
  EXPECT_EQ(InChildWithFileSizeLimit(RLIM_INFINITY,
                                     [&] {
                                       std::string error;
                                       auto rec = pc::GifRecorder::OpenNumbered(stem, &error);
                                       rec->Present(MakeFrame(320, 200, 0, 1));
                                       return rec->Close(&error) ? 1 : 0;
                                     }),
            1);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"prog-0001.gif"});
}

TEST_F(GifTest, FailedRecordingKeepsTheOldFile) {
  std::ofstream(path_) << "old";
  const int rc = InChildWithFileSizeLimit(1000, [&] {
    auto rec = pc::GifRecorder::Open(path_, nullptr);
    for (uint64_t n = 0; n < 5; ++n) {
      pc::Frame f = MakeFrame(320, 200, n, 0);
      for (size_t i = 0; i < f.pixels.size(); ++i) {
        f.pixels[i] = static_cast<uint8_t>((i * 2654435761u + n) >> 13);
      }
      rec->Present(f);
    }
    return rec->Close(nullptr) ? 1 : 0;
  });
  EXPECT_EQ(rc, 0);
  std::ifstream in(path_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"out.gif"});
}

}  // namespace
