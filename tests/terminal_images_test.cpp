// What the terminal display sends, decoded the way a terminal would and
// compared with the frame: kitty uploads (inflated, pixel for pixel, under
// two numbers in turn, the older deleted after the newer is placed, and
// never left open, however the output is cut off), sixels (read back by two
// independent decoders: the frame's own colours, the image within the
// largest the terminal says it shows), symbols (the set the terminal can
// draw, each row through its own palette, the border in the margin), and
// whole programs on a pseudo-terminal that this test plays.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/terminal/terminal.h"
#include "platform/settings.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/run.h"
#ifdef DEMO_HAVE_CHAFA
#include <chafa.h>

#include "platform/display/terminal/picture.h"
#endif

namespace {

// The DAC's 6-bit value as 8 bits: the top bits repeated below.
int Expand(int v) { return (v << 2) | (v >> 4); }

uint32_t Rgb(pc::Rgb6 c) {
  return static_cast<uint32_t>(Expand(c.r)) << 16 | static_cast<uint32_t>(Expand(c.g)) << 8 |
         static_cast<uint32_t>(Expand(c.b));
}

// The colour pixel (x, y) of `f` shows, worked out here from the fields'
// meaning: the palette of the last change at or above the row.
uint32_t Shown(const pc::Frame& f, int x, int y) {
  const pc::Palette* p = &f.palette;
  for (const pc::PaletteChange& c : f.palette_changes) {
    if (c.row <= y) p = &c.palette;
  }
  return Rgb((*p)[f.pixels[static_cast<size_t>(y) * f.width + static_cast<size_t>(x)]]);
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "#%06X", v);
  return b;
}

pc::Frame Noise(int w, int h, int colors, uint32_t seed) {
  pc::Frame f;
  f.width = static_cast<uint16_t>(w);
  f.height = static_cast<uint16_t>(h);
  std::mt19937 rng(seed);
  f.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(rng() % static_cast<unsigned>(colors));
  for (size_t i = 0; i < 256; ++i) {
    f.palette[i] = {static_cast<uint8_t>(rng() % 64), static_cast<uint8_t>(rng() % 64),
                    static_cast<uint8_t>(rng() % 64)};
  }
  return f;
}

// --- kitty ---------------------------------------------------------------

struct Apc {
  size_t begin = 0, end = 0;  // of the whole sequence, end past its ST
  std::map<std::string, std::string> keys;
  std::string payload;
  bool closed = false;
};

// Every kitty graphics command in `s`; one that never ends has closed false.
std::vector<Apc> KittyCommands(const std::string& s) {
  std::vector<Apc> out;
  for (size_t at = s.find("\x1b_G"); at != std::string::npos; at = s.find("\x1b_G", at + 1)) {
    Apc a;
    a.begin = at;
    const size_t st = s.find("\x1b\\", at);
    a.closed = st != std::string::npos;
    const size_t stop = a.closed ? st : s.size();
    a.end = a.closed ? st + 2 : s.size();
    const std::string body = s.substr(at + 3, stop - at - 3);
    const size_t semi = body.find(';');
    std::istringstream keys(body.substr(0, semi));
    for (std::string kv; std::getline(keys, kv, ',');) {
      const size_t eq = kv.find('=');
      if (eq != std::string::npos) a.keys[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    if (semi != std::string::npos) a.payload = body.substr(semi + 1);
    out.push_back(a);
  }
  return out;
}

std::string Base64Decode(const std::string& in, bool* ok) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  *ok = in.size() % 4 == 0;
  uint32_t v = 0;
  int bits = 0;
  for (const char c : in) {
    if (c == '=') break;
    const size_t d = digits.find(c);
    if (d == std::string::npos) {
      *ok = false;
      break;
    }
    v = v << 6 | static_cast<uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

// One upload: its first command's keys, and its pixels once inflated
// (empty when the upload was abandoned or cannot be read).
struct Upload {
  std::map<std::string, std::string> keys;
  size_t first = 0, last = 0;  // its commands' indices
  size_t end = 0;              // past its last chunk
  bool finished = false;       // its last chunk said m=0
  bool abandoned = false;      // ended by an empty last chunk
  std::vector<uint32_t> rgb;
  std::string problem;
};

std::vector<Upload> Uploads(const std::vector<Apc>& cmds) {
  std::vector<Upload> out;
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (!cmds[i].keys.count("a") || cmds[i].keys.at("a") != "T") continue;
    Upload u;
    u.keys = cmds[i].keys;
    u.first = i;
    std::string payload;
    size_t j = i;
    bool chunk_ok = true;
    for (;; ++j) {
      const Apc& c = cmds[j];
      if (j > i && c.keys.count("a")) {
        u.problem = "a command inside the upload";
        break;
      }
      if (c.keys.count("q") == 0 || c.keys.at("q") != "2") u.problem = "a chunk without q=2";
      if (c.payload.size() > 4096) u.problem = "a chunk over 4096 bytes";
      const bool more = c.keys.count("m") && c.keys.at("m") == "1";
      if (more && c.payload.size() % 4 != 0) chunk_ok = false;
      payload += c.payload;
      if (!more) {
        u.finished = true;
        u.abandoned = j > i && c.payload.empty();
        break;
      }
      if (j + 1 == cmds.size()) break;
    }
    u.last = j;
    u.end = cmds[std::min(j, cmds.size() - 1)].end;
    if (u.finished && !u.abandoned && chunk_ok) {
      bool ok = false;
      const std::string packed = Base64Decode(payload, &ok);
      const size_t w = std::stoul(u.keys["s"]), h = std::stoul(u.keys["v"]);
      std::vector<unsigned char> raw(w * h * 3 + 16);
      uLongf size = raw.size();
      if (ok && uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) == Z_OK &&
          size == w * h * 3) {
        for (size_t p = 0; p < w * h; ++p) {
          u.rgb.push_back(static_cast<uint32_t>(raw[3 * p]) << 16 | static_cast<uint32_t>(raw[3 * p + 1]) << 8 |
                          raw[3 * p + 2]);
        }
      } else {
        u.problem = "the payload does not inflate to s x v RGB pixels";
      }
    }
    out.push_back(u);
    i = j;
  }
  return out;
}

// The pixels a frame shows, row by row.
std::vector<uint32_t> FramePixels(const pc::Frame& f) {
  std::vector<uint32_t> out;
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) out.push_back(Shown(f, x, y));
  }
  return out;
}

testing::AssertionResult SamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int width) {
  if (got.size() != want.size()) {
    return testing::AssertionFailure() << got.size() << " pixels, want " << want.size();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return testing::AssertionFailure() << "first difference at (" << i % static_cast<size_t>(width) << ", "
                                         << i / static_cast<size_t>(width) << "): " << Hex(got[i]) << ", want "
                                         << Hex(want[i]);
    }
  }
  return testing::AssertionSuccess();
}

// Whether `s` leaves no string sequence open and has no string terminator
// outside one (a stray ST, which a terminal reports as a bad escape).
testing::AssertionResult StringsClosed(const std::string& s) {
  bool inside = false;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '\x1b') continue;
    const char next = s[i + 1];
    if (next == '_' || next == 'P') {
      if (inside) return testing::AssertionFailure() << "a string sequence begins inside another at " << i;
      inside = true;
    } else if (next == '\\') {
      if (!inside) return testing::AssertionFailure() << "a string terminator outside any sequence at " << i;
      inside = false;
    } else if (inside) {
      return testing::AssertionFailure() << "an escape inside a string sequence at " << i;
    }
  }
  if (inside) return testing::AssertionFailure() << "a string sequence left open at the end";
  return testing::AssertionSuccess();
}

#ifdef DEMO_HAVE_CHAFA

using pc::terminal::Form;
using pc::terminal::Picture;

class TermInfo {
 public:
  TermInfo() : info_(chafa_term_db_get_fallback_info(chafa_term_db_get_default())) {}
  ~TermInfo() { chafa_term_info_unref(info_); }
  ChafaTermInfo* get() const { return info_; }

 private:
  ChafaTermInfo* info_;
};

TEST(TerminalKitty, EachPictureGoesWholeUnderTheOtherNumberAndTheOlderIsDeletedAfterIt) {
  TermInfo info;
  Picture picture(Form::Kitty, info.get());
  picture.Layout({160, 50, 10, 20});
  const pc::scale::Rect cells = picture.Area();
  std::vector<pc::Frame> frames;
  frames.push_back(Noise(320, 200, 30, 1));
  // A palette that took effect at row 120: the rows below show through it.
  pc::Frame changed = Noise(320, 200, 30, 2);
  changed.palette_changes.push_back({120, Noise(1, 1, 1, 3).palette});
  frames.push_back(changed);
  frames.push_back(Noise(720, 400, 16, 4));  // a text mode's rendered pixels
  frames.push_back(Noise(320, 400, 8, 5));   // a frame drawn at every scan line
  uint32_t shown = 0;
  for (size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const pc::Frame& f = frames[n];
    std::string out;
    picture.Draw(f, out);
    EXPECT_TRUE(StringsClosed(out));
    const std::vector<Apc> cmds = KittyCommands(out);
    const std::vector<Upload> ups = Uploads(cmds);
    ASSERT_EQ(ups.size(), 1u);
    const Upload& u = ups[0];
    EXPECT_EQ(u.problem, "");
    EXPECT_EQ(u.keys.at("f"), "24");
    EXPECT_EQ(u.keys.at("o"), "z") << "the payload is zlib-compressed";
    EXPECT_EQ(u.keys.at("s"), std::to_string(f.width)) << "the mode's own width";
    EXPECT_EQ(u.keys.at("v"), std::to_string(f.height));
    EXPECT_EQ(u.keys.at("c"), std::to_string(cells.w)) << "the terminal scales it to the picture's cells";
    EXPECT_EQ(u.keys.at("r"), std::to_string(cells.h));
    EXPECT_EQ(u.keys.at("C"), "1");
    EXPECT_TRUE(SamePixels(u.rgb, FramePixels(f), f.width));
    const uint32_t id = static_cast<uint32_t>(std::stoul(u.keys.at("i")));
    EXPECT_EQ(id, n % 2 == 0 ? 1u : 2u) << "two numbers in turn";
    // After the upload's last chunk (which places it) and nothing before:
    // the deletion of the picture it replaces.
    std::vector<size_t> deletes;
    for (size_t i = 0; i < cmds.size(); ++i) {
      if (cmds[i].keys.count("a") && cmds[i].keys.at("a") == "d") deletes.push_back(i);
    }
    if (shown == 0) {
      EXPECT_TRUE(deletes.empty());
    } else {
      ASSERT_EQ(deletes.size(), 1u);
      EXPECT_GT(deletes[0], u.last);
      EXPECT_EQ(cmds[deletes[0]].keys.at("d"), "I");
      EXPECT_EQ(cmds[deletes[0]].keys.at("i"), std::to_string(shown));
    }
    shown = id;
  }
  std::string again;
  picture.Draw(frames.back(), again);
  EXPECT_EQ(again, "") << "the same picture is not sent again";
  // Compressed: a flat 320x200 picture is a few hundred bytes, not 256,000.
  pc::Frame flat = Noise(320, 200, 1, 6);
  std::string small;
  picture.Draw(flat, small);
  EXPECT_LT(small.size(), 2000u);
  std::string bye;
  picture.Farewell(bye);
  EXPECT_EQ(bye, "\x1b_Ga=d,d=I,i=1,q=2\x1b\\\x1b_Ga=d,d=I,i=2,q=2\x1b\\") << "both pictures go at the end";
}

// Output cut off anywhere (a slow link at the end of the run) is finished
// to the end of the chunk it stands in, and an upload left open is ended by
// an empty last chunk: nothing is left for the sequences that follow.
TEST(TerminalKitty, OutputCutOffAnywhereEndsWithNothingOpen) {
  TermInfo info;
  Picture picture(Form::Kitty, info.get());
  picture.Layout({160, 50, 10, 20});
  std::string out;
  picture.Draw(Noise(320, 200, 1, 7), out);  // first: no older one to delete
  out.clear();
  picture.Draw(Noise(320, 200, 256, 8), out);  // noise packs badly: many chunks
  const std::vector<Apc> cmds = KittyCommands(out);
  ASSERT_GE(cmds.size(), 4u);
  std::vector<size_t> cuts = {0,
                              1,
                              cmds[0].begin + 2,
                              cmds[0].begin + 10,
                              cmds[0].end - 1,
                              cmds[0].end,
                              cmds[1].begin + 100,
                              cmds[2].end,
                              cmds[cmds.size() - 2].end - 3,
                              cmds.back().begin + 5,
                              out.size()};
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(out.size()));
    const Picture::Cut c = picture.CutAt(cut);
    ASSERT_GE(c.finish_at, cut);
    ASSERT_LE(c.finish_at, out.size());
    const bool inside =
        std::any_of(cmds.begin(), cmds.end(), [&](const Apc& a) { return cut > a.begin && cut < a.end; });
    EXPECT_EQ(picture.InsideString(cut), inside);
    const std::string sent = out.substr(0, c.finish_at) + std::string(c.close);
    EXPECT_TRUE(StringsClosed(sent));
    for (const Upload& u : Uploads(KittyCommands(sent))) {
      EXPECT_TRUE(u.finished) << "an upload left open";
      EXPECT_EQ(u.problem, "");
      if (!u.abandoned) {
        EXPECT_FALSE(u.rgb.empty()) << "an upload ended part-way that is not abandoned";
      }
    }
  }
}

// --- sixel ---------------------------------------------------------------

struct Rgb8Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const {
    return px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
  }
};

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

Rgb8Image ReadPpm(const std::string& data) {
  Rgb8Image img;
  std::istringstream in(data);
  std::string magic;
  int max = 0;
  in >> magic >> img.w >> img.h >> max;
  in.get();
  if (magic != "P6" || max != 255) return {};
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rest.size() < static_cast<size_t>(img.w) * static_cast<size_t>(img.h) * 3) return {};
  for (size_t i = 0; i < static_cast<size_t>(img.w) * static_cast<size_t>(img.h); ++i) {
    img.px.push_back(static_cast<uint32_t>(static_cast<unsigned char>(rest[3 * i])) << 16 |
                     static_cast<uint32_t>(static_cast<unsigned char>(rest[3 * i + 1])) << 8 |
                     static_cast<unsigned char>(rest[3 * i + 2]));
  }
  return img;
}

bool HaveDecoders() {
  return std::system("command -v sixel2png >/dev/null 2>&1 && command -v convert >/dev/null 2>&1") == 0;
}

// The image of one sixel sequence as each decoder reads it: libsixel's
// sixel2png and ImageMagick (through PNG: its PPM writer loses the palette).
std::vector<Rgb8Image> DecodeSixel(const std::string& dcs, const std::string& tag) {
  testing_support::ScratchDir dir("sixel-" + tag);
  const std::string file = dir.File("image.six");
  std::ofstream(file, std::ios::binary) << dcs;
  return {ReadPpm(Run("sixel2png -i " + file + " -o " + dir.File("a.png") + " && convert " + dir.File("a.png") +
                      " -depth 8 ppm:-")),
          ReadPpm(Run("convert sixel:" + file + " png:" + dir.File("b.png") + " && convert " + dir.File("b.png") +
                      " -depth 8 ppm:-"))};
}

std::string OnlySixel(const std::string& out) {
  const size_t a = out.find("\x1bP");
  const size_t b = out.find("\x1b\\", a);
  return a == std::string::npos || b == std::string::npos ? std::string() : out.substr(a, b + 2 - a);
}

// Each channel within one step of 255: the nearest a sixel's percentages come.
bool Near(uint32_t a, uint32_t b, int tolerance = 1) {
  for (int s = 0; s <= 16; s += 8) {
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > tolerance) return false;
  }
  return true;
}

// Compares a decoded image with the frame at the middle of every source
// pixel whose neighbours show its colour too (where scaling blends nothing,
// even below twice the size), and collects the colours found there.
testing::AssertionResult ShowsFrame(const Rgb8Image& img, const pc::Frame& f, std::set<uint32_t>* colors) {
  if (img.w == 0) return testing::AssertionFailure() << "the decoder read no image";
  for (int y = 1; y + 1 < f.height; ++y) {
    for (int x = 1; x + 1 < f.width; ++x) {
      const uint32_t want = Shown(f, x, y);
      bool uniform = true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) uniform = uniform && Shown(f, x + dx, y + dy) == want;
      }
      if (!uniform) continue;
      const int ix = static_cast<int>((x + 0.5) * img.w / f.width), iy = static_cast<int>((y + 0.5) * img.h / f.height);
      const uint32_t got = img.At(ix, iy);
      if (!Near(got, want)) {
        return testing::AssertionFailure() << "source pixel (" << x << ", " << y << ") at (" << ix << ", " << iy
                                           << "): " << Hex(got) << ", want " << Hex(want);
      }
      if (colors) colors->insert(want);
    }
  }
  return testing::AssertionSuccess();
}

int Registers(const std::string& dcs) {
  std::set<int> regs;
  for (size_t at = dcs.find('#'); at != std::string::npos; at = dcs.find('#', at + 1)) {
    int r = 0, kind = 0;
    if (std::sscanf(dcs.c_str() + at, "#%d;%d;", &r, &kind) == 2 && kind == 2) regs.insert(r);
  }
  return static_cast<int>(regs.size());
}

TEST(TerminalSixel, TheFramesOwnColorsWithinTheLargestImage) {
  if (!HaveDecoders()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert (imagemagick) is not installed";
  TermInfo info;
  // 28 shades of one colour, like the starfield's depth: blocks of 8 x 8
  // so that every source pixel's middle lies inside one colour.
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320u * 200u);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      f.pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] = static_cast<uint8_t>(((x / 8) + (y / 8)) % 28);
  }
  for (uint8_t i = 0; i < 28; ++i) f.palette[i] = {0, static_cast<uint8_t>(8 + 2 * i), static_cast<uint8_t>(i)};
  struct Case {
    pc::terminal::WindowSize size;
    int limit_w, limit_h;
    int image_w, image_h;  // worked out by hand below
  };
  const Case cases[] = {
      // 49 rows (the last is kept free) of 8 x 16 cells: 131 x 49 cells, 1048 x 784
      // pixels; within 1000 x 1000 the largest 4:3 picture is 1000 x 750.
      {{160, 50, 8, 16}, 1000, 1000, 1000, 750},
      // A terminal that says 640 x 480: exactly that.
      {{160, 50, 8, 16}, 640, 480, 640, 480},
      // 80 x 24 of 8 x 16: 23 rows are 368 pixels, 4:3 of that 490.7 -> 491 x 368
      // in 61 cells (488 pixels) -> Fit4x3(488, 368) = 488 x 366.
      {{80, 24, 8, 16}, 1000, 1000, 488, 366},
      // Room for the exact multiple 5 x 6 (1600 x 1200) and a limit that allows it.
      {{260, 80, 8, 16}, 2000, 2000, 1600, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows) + " within " +
                 std::to_string(c.limit_w) + "x" + std::to_string(c.limit_h));
    pc::terminal::PictureOptions o;
    o.graphics_w = c.limit_w;
    o.graphics_h = c.limit_h;
    Picture picture(Form::Sixel, info.get(), o);
    picture.Layout(c.size);
    std::string out;
    picture.Draw(f, out);
    EXPECT_TRUE(StringsClosed(out));
    const std::string dcs = OnlySixel(out);
    ASSERT_FALSE(dcs.empty());
    char raster[64];
    std::snprintf(raster, sizeof raster, "\"1;1;%d;%d", c.image_w, c.image_h);
    EXPECT_NE(dcs.find(raster), std::string::npos) << "the raster attributes say " << dcs.substr(0, 40);
    if (c.image_w == 1600) {
      EXPECT_EQ(Registers(dcs), 28) << "an exact multiple blends nothing: one register a colour";
    }
    EXPECT_LE(Registers(dcs), 256);
    for (const Rgb8Image& img : DecodeSixel(dcs, "case")) {
      EXPECT_EQ(img.w, c.image_w);
      EXPECT_EQ(img.h, c.image_h);
      std::set<uint32_t> colors;
      EXPECT_TRUE(ShowsFrame(img, f, &colors));
      EXPECT_EQ(colors.size(), 28u) << "every shade kept apart";
    }
  }
}

// A frame whose palette changed on every row shows more colours than a
// sixel's 256 registers: the colours covering the most pixels are exact,
// each of the others is drawn with the nearest of those.
TEST(TerminalSixel, MoreColorsThanRegistersKeepTheCommonestExact) {
  if (!HaveDecoders()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert (imagemagick) is not installed";
  TermInfo info;
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320u * 200u);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Black (index 0), then 30 columns of index 3, 10 of index 4, the rest index 1.
      f.pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] = x < 10 ? 0 : x < 40 ? 3 : x < 50 ? 4 : 1;
    }
  }
  // Every row its own palette: index 1 one of 200 colours (270 pixels
  // each), index 3 one of 55 in the top rows (30 pixels each): with black,
  // the 256 commonest. Index 4 one of 100 rare ones (10 pixels each) in the
  // bottom rows, one DAC step from that row's index 1.
  for (uint16_t y = 0; y < 200; ++y) {
    pc::PaletteChange c{y, {}};
    c.palette[1] = {static_cast<uint8_t>(y % 64), static_cast<uint8_t>(y / 64 * 16), 20};
    c.palette[3] = y < 55 ? pc::Rgb6{63, static_cast<uint8_t>(y), 63} : pc::Rgb6{};
    c.palette[4] =
        y >= 100 ? pc::Rgb6{static_cast<uint8_t>(y % 64), static_cast<uint8_t>(y / 64 * 16), 21} : pc::Rgb6{};
    f.palette_changes.push_back(c);
  }
  std::set<uint32_t> kept;
  for (int y = 0; y < 200; ++y) {
    kept.insert(Shown(f, 0, y));
    kept.insert(Shown(f, 100, y));
    kept.insert(Shown(f, 20, y));
  }
  ASSERT_EQ(kept.size(), 256u);
  pc::terminal::PictureOptions o;
  o.graphics_w = o.graphics_h = 2000;
  Picture picture(Form::Sixel, info.get(), o);
  picture.Layout({260, 80, 8, 16});  // room for 1600 x 1200, 5 x 6 a pixel: no blends
  std::string out;
  picture.Draw(f, out);
  const std::string dcs = OnlySixel(out);
  EXPECT_EQ(Registers(dcs), 256);
  const auto nearest = [&](uint32_t c) {
    uint32_t best = 0;
    long best_d = -1;
    for (const uint32_t k : kept) {
      long d = 0;
      for (int s = 0; s <= 16; s += 8) {
        const long e = static_cast<long>((c >> s) & 0xFF) - static_cast<long>((k >> s) & 0xFF);
        d += e * e;
      }
      if (best_d < 0 || d < best_d) {
        best_d = d;
        best = k;
      }
    }
    return best;
  };
  for (const Rgb8Image& img : DecodeSixel(dcs, "many")) {
    ASSERT_EQ(img.w, 1600);
    for (int y = 0; y < 200; ++y) {
      for (const int x : {5, 25, 45, 200}) {
        const uint32_t want = Shown(f, x, y);
        const uint32_t drawn = kept.count(want) ? want : nearest(want);
        EXPECT_TRUE(Near(img.At(5 * x + 2, 6 * y + 3), drawn))
            << "(" << x << ", " << y << "): " << Hex(img.At(5 * x + 2, 6 * y + 3)) << ", want " << Hex(drawn);
      }
    }
  }
}

// --- symbols -------------------------------------------------------------

struct Cell {
  char32_t ch = U' ';
  int32_t fg = -1, bg = -1;
};

// A small terminal: the sequences the symbol forms send (cursor placement
// and moves, colours, clearing, UTF-8 text), with wrap off.
class Screen {
 public:
  Screen(int cols, int rows) : cols_(cols), rows_(rows), cells_(static_cast<size_t>(cols * rows)) {}
  void Feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0x1b && i + 1 < s.size() && (s[i + 1] == '_' || s[i + 1] == 'P')) {
        const size_t st = s.find("\x1b\\", i);  // an image: it draws no text
        i = st == std::string::npos ? s.size() : st + 2;
        continue;
      }
      if (c == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';' || s[j] == '?')) ++j;
        Csi(s.substr(i + 2, j - i - 2), s[j]);
        i = j + 1;
        continue;
      }
      char32_t ch = c;
      size_t len = 1;
      if (c >= 0xF0) {
        ch = c & 0x07, len = 4;
      } else if (c >= 0xE0) {
        ch = c & 0x0F, len = 3;
      } else if (c >= 0xC0) {
        ch = c & 0x1F, len = 2;
      }
      for (size_t k = 1; k < len; ++k) ch = ch << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += len;
      if (x_ < cols_ && y_ < rows_) cells_[static_cast<size_t>(y_ * cols_ + x_)] = {ch, fg_, bg_};
      if (x_ < cols_ - 1) ++x_;
    }
  }
  const Cell& At(int x, int y) const { return cells_[static_cast<size_t>(y * cols_ + x)]; }
  // The colour a cell shows over most of it.
  int32_t Color(int x, int y) const {
    const Cell& c = At(x, y);
    return c.ch == U' ' ? c.bg : c.ch == U'\u2588' ? c.fg : -2;
  }

 private:
  void Csi(const std::string& p, char final) {
    std::vector<int> n;
    std::istringstream in(p);
    for (std::string v; std::getline(in, v, ';');) n.push_back(v.empty() ? 0 : std::atoi(v.c_str()));
    if (final == 'H') {
      y_ = (n.size() > 0 && n[0] > 0 ? n[0] : 1) - 1;
      x_ = (n.size() > 1 && n[1] > 0 ? n[1] : 1) - 1;
    } else if (final == 'C') {
      x_ = std::min(cols_ - 1, x_ + (n.empty() || n[0] == 0 ? 1 : n[0]));
    } else if (final == 'J') {
      std::fill(cells_.begin(), cells_.end(), Cell{U' ', -1, bg_});
    } else if (final == 'm') {
      for (size_t i = 0; i < n.size() || i == 0; ++i) {
        const int v = n.empty() ? 0 : n[i];
        if (v == 0) {
          fg_ = bg_ = -1;
        } else if ((v == 38 || v == 48) && i + 4 < n.size() && n[i + 1] == 2) {
          (v == 38 ? fg_ : bg_) = n[i + 2] << 16 | n[i + 3] << 8 | n[i + 4];
          i += 4;
        } else if ((v == 38 || v == 48) && i + 2 < n.size() && n[i + 1] == 5) {
          (v == 38 ? fg_ : bg_) = 0x1000000 | n[i + 2];  // a pen
          i += 2;
        } else if (v == 39) {
          fg_ = -1;
        } else if (v == 49) {
          bg_ = -1;
        }
        if (n.empty()) break;
      }
    }
  }
  int cols_, rows_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  int32_t fg_ = -1, bg_ = -1;
};

TEST(TerminalSymbols, SextantsOnlyWhereTheTerminalDrawsThemOrWhenAsked) {
  TermInfo info;
  const pc::Frame f = Noise(320, 200, 2, 9);  // two colours in every shape
  for (const bool sextants : {false, true}) {
    pc::terminal::PictureOptions o;
    o.sextants = sextants;
    Picture picture(Form::Symbols, info.get(), o);
    picture.Layout({160, 50, 0, 0});
    std::string out;
    picture.Draw(f, out);
    // U+1FB00..1FB3B in UTF-8: F0 9F AC 80 .. F0 9F AC BB.
    EXPECT_EQ(out.find("\xF0\x9F\xAC") != std::string::npos, sextants);
  }
  struct Env {
    std::map<std::string, std::string> vars;
    bool sextants;
  };
  for (const Env& e :
       {Env{{{"TERM", "xterm-kitty"}}, true}, Env{{{"TERM", "foot"}}, true}, Env{{{"TERM", "foot-extra"}}, true},
        Env{{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "WezTerm"}}, true},
        Env{{{"TERM", "tmux-256color"}, {"KITTY_WINDOW_ID", "1"}}, true}, Env{{{"TERM", "xterm-256color"}}, false},
        Env{{{"TERM", "tmux-256color"}}, false}, Env{{{"TERM", "linux"}}, false}, Env{{}, false}}) {
    const bool got = pc::TerminalDrawsSextants([&](const char* name) -> const char* {
      const auto it = e.vars.find(name);
      return it == e.vars.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(got, e.sextants) << (e.vars.count("TERM") ? e.vars.at("TERM") : "no TERM");
  }
}

TEST(TerminalSymbols, AComplementShowsTheSameCellWithItsColorsSwapped) {
  using pc::terminal::SymbolCell;
  struct Case {
    uint32_t ch, complement;
  };
  for (const Case& c :
       {Case{0x2580, 0x2584}, Case{0x258C, 0x2590}, Case{0x2598, 0x259F}, Case{0x259D, 0x2599}, Case{0x2596, 0x259C},
        Case{0x2597, 0x259B}, Case{0x259A, 0x259E}, Case{0x2594, 0x2587}, Case{0x2595, 0x2589}, Case{0x20, 0x2588},
        // Sextant 1 (top left) and 62 (all but it); 20 (middle and bottom
        // left) and 43, U+1FB00 + 43 - 3 past the two halves left out.
        Case{0x1FB00, 0x1FB3B}, Case{0x1FB13, 0x1FB28}, Case{0x2581, 0}}) {
    const SymbolCell cell{c.ch, 0x111111, 0x222222};
    const SymbolCell other = pc::terminal::Complement(cell);
    EXPECT_EQ(other.ch, c.complement) << std::hex << c.ch;
    if (c.complement != 0) {
      EXPECT_EQ(other.fg, 0x222222);
      EXPECT_EQ(other.bg, 0x111111);
      EXPECT_EQ(pc::terminal::Complement(other).ch, c.ch);
      EXPECT_EQ(pc::terminal::Canonical(cell), pc::terminal::Canonical(other));
    }
  }
  // Flat cells, however written, are one.
  EXPECT_EQ(pc::terminal::Canonical({0x2588, 5, 9}), (SymbolCell{0x20, 5, 5}));
  EXPECT_EQ(pc::terminal::Canonical({0x2580, 7, 7}), (SymbolCell{0x20, 7, 7}));
}

// One flat colour, index 5, shown through the frame's palette above row 100
// and another from there down: the cells show each exactly.
TEST(TerminalSymbols, EachRowThroughItsOwnPalette) {
  TermInfo info;
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320u * 200u, 5);
  f.palette[5] = {63, 32, 0};
  f.palette_changes.push_back({100, f.palette});
  f.palette_changes.back().palette[5] = {0, 16, 48};
  Picture picture(Form::Symbols, info.get());
  picture.Layout({160, 50, 0, 0});  // 133 x 50 cells from column 13: 4 source rows a cell row
  std::string out;
  picture.Draw(f, out);
  Screen screen(160, 50);
  screen.Feed(out);
  for (int y = 0; y < 50; ++y) {
    for (int x = 13; x < 146; ++x) {
      ASSERT_EQ(screen.Color(x, y), static_cast<int32_t>(y < 25 ? 0xFF8200 : 0x0041C3)) << x << "," << y;
    }
  }
  // The palette of the lower half changes alone: only its cells are sent.
  f.palette_changes.back().palette[5] = {63, 63, 63};
  std::string next;
  picture.Draw(f, next);
  screen.Feed(next);
  EXPECT_EQ(picture.LastSent(), 133u * 25u);
  EXPECT_EQ(screen.Color(20, 10), 0xFF8200);
  EXPECT_EQ(screen.Color(20, 40), 0xFFFFFF);
}

// The overscan border in the margin the 4:3 picture leaves, at the
// picture's own scale, only as far as the margin reaches; each cell row in
// the colour of the line of the bordered picture at its middle.
TEST(TerminalSymbols, TheBorderFillsTheMarginAsFarAsItReaches) {
  TermInfo info;
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320u * 200u, 0);
  f.palette[0] = {0, 0, 0};
  f.palette[7] = {63, 0, 0};   // the border's colour in the top half
  f.palette[9] = {0, 63, 63};  // and below
  f.border.left = f.border.right = 8;
  f.border.top = f.border.bottom = 40;
  f.border.index.assign(40 + 200 + 40, 7);
  std::fill(f.border.index.begin() + 40 + 100, f.border.index.end(), 9);
  struct Case {
    pc::terminal::WindowSize size;
    Form form;
    pc::scale::Rect area;  // the picture's cells, as the layout test has them
    int side, top;         // border cells each side and above/below, by hand
    int32_t upper, lower;  // the border's colours as the cells show them
  };
  const Case cases[] = {
      // 133 x 50 from column 13: 8 of 320 pixels is 3.3 of 133 cells -> 3 a
      // side; no rows above or below to draw in.
      {{160, 50, 0, 0}, Form::Symbols, {13, 0, 133, 50}, 3, 0, 0xFF0000, 0x00FFFF},
      // Only 2 columns a side are free: as far as that.
      {{137, 50, 0, 0}, Form::Symbols, {2, 0, 133, 50}, 2, 0, 0xFF0000, 0x00FFFF},
      // 40 x 15 from row 17 of a narrow pane: no columns free; 40 of 200 lines
      // is 3 of 15 rows above and below.
      {{40, 50, 0, 0}, Form::Symbols, {0, 17, 40, 15}, 0, 3, 0xFF0000, 0x00FFFF},
      // 256 colours: the nearest pens, red (196) and cyan (51).
      {{160, 50, 0, 0}, Form::Colors256, {13, 0, 133, 50}, 3, 0, 0x1000000 | 196, 0x1000000 | 51},
      // A kitty picture takes the same cells; its border is the same.
      {{160, 50, 10, 20}, Form::Kitty, {13, 0, 133, 50}, 3, 0, 0xFF0000, 0x00FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.cols) + "x" + std::to_string(c.size.rows) + " " +
                 pc::terminal::FormName(c.form));
    Picture picture(c.form, info.get());
    picture.Layout(c.size);
    ASSERT_EQ(picture.Area(), c.area);
    std::string out;
    picture.Draw(f, out);
    Screen screen(c.size.cols, c.size.rows);
    screen.Feed(out);
    const pc::scale::Rect& a = c.area;
    for (int y = 0; y < c.size.rows; ++y) {
      for (int x = 0; x < c.size.cols; ++x) {
        if (x >= a.x && x < a.x + a.w && y >= a.y && y < a.y + a.h) continue;
        const bool border = x >= a.x - c.side && x < a.x + a.w + c.side && y >= a.y - c.top && y < a.y + a.h + c.top;
        // The line at the middle of cell row y: above the picture's middle
        // (line 140 of 280) the upper colour.
        const double line = 40 + (y - a.y + 0.5) * 200.0 / a.h;
        const int32_t want = !border ? -1 : line < 140 ? c.upper : c.lower;
        ASSERT_EQ(screen.At(x, y).ch, U' ') << x << "," << y;
        ASSERT_EQ(screen.At(x, y).bg, want) << x << "," << y;
      }
    }
    // Without a border the margin is left as it is: nothing more is sent there.
    pc::Frame plain = f;
    plain.border = {};
    std::string next;
    picture.Draw(plain, next);
    screen.Feed(next);
    EXPECT_EQ(screen.At(a.x - 1 >= 0 ? a.x - 1 : 0, a.y > 0 ? a.y - 1 : 0).bg, -1) << "the border taken away";
  }
}

#endif  // DEMO_HAVE_CHAFA

TEST(TerminalSettings, SymbolSetsAndTheirRefusal) {
  struct Case {
    const char* value;
    bool ok;
    pc::TerminalSymbols symbols;
  };
  for (const Case& c :
       {Case{"blocks", true, pc::TerminalSymbols::Blocks}, Case{"sextants", true, pc::TerminalSymbols::Sextants},
        Case{"sextant", false, {}}, Case{"", false, {}}, Case{"Blocks", false, {}}}) {
    pc::Settings s;
    std::string error;
    const bool ok = pc::ParseSettings(
        [&](const char* name) -> const char* {
          return std::string(name) == "DEMO_TERMINAL_SYMBOLS" ? c.value : nullptr;
        },
        s, error);
    EXPECT_EQ(ok, c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(s.terminal_symbols, c.symbols);
    } else {
      EXPECT_EQ(error.rfind("DEMO_TERMINAL_SYMBOLS: ", 0), 0u) << error;
      EXPECT_NE(error.find("blocks or sextants"), std::string::npos) << error;
    }
  }
}

}  // namespace

namespace {

#ifdef DEMO_HAVE_CHAFA

using testing_support::FakeTerminal;
using testing_support::FakeTerminalOptions;
using testing_support::FakeTerminalRun;

// Everything the display sends to give the terminal back, and nothing before it.
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

std::vector<std::vector<uint32_t>> HeadlessFrames(const std::string& program, const std::string& keys,
                                                  const std::string& frames, std::vector<pc::Frame>* out = nullptr) {
  testing_support::ScratchDir ref("fake-terminal-ref-" + program);
  const testing_support::RunResult r = testing_support::RunProgram(
      program, {{"DEMO_KEYS", keys}, {"DEMO_CAPTURE", ref.path()}, {"DEMO_CAPTURE_FRAMES", frames}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::vector<uint32_t>> all;
  for (unsigned long long f = 0; f < 100000 && all.size() < testing_support::CountFrames(ref.path()); ++f) {
    if (!testing_support::HasFrame(ref.path(), f)) continue;
    const pc::Frame frame = testing_support::LoadFrame(ref.path(), f);
    all.push_back(FramePixels(frame));
    if (out) out->push_back(frame);
  }
  return all;
}

TEST(TerminalKittyRun, EveryPictureIsAFrameOfTheProgramAndOneIsAlwaysShown) {
  FakeTerminalOptions o;
  o.program = "starfield";
  o.env = {{"DEMO_TERMINAL", "kitty"}, {"DEMO_KEYS", "esc@140"}};
  o.terminal.cell_w = 10;
  o.terminal.cell_h = 20;
  const FakeTerminalRun r = testing_support::RunOnFakeTerminal(o);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.queries, "u c") << "no graphics queries for a terminal that is not drawing sixels";
  EXPECT_TRUE(StringsClosed(r.output));
  ASSERT_GE(r.output.size(), kLeave.size());
  EXPECT_EQ(r.output.substr(r.output.size() - kLeave.size()), kLeave) << "the end: the terminal given back, last";
  const std::vector<std::vector<uint32_t>> frames = HeadlessFrames("starfield", "esc@140", "0..140");
  const std::vector<Apc> cmds = KittyCommands(r.output);
  const std::vector<Upload> ups = Uploads(cmds);
  ASSERT_GE(ups.size(), 20u);
  for (const Upload& u : ups) {
    EXPECT_EQ(u.problem, "");
    ASSERT_TRUE(u.finished && !u.abandoned);
    EXPECT_EQ(u.keys.at("s"), "320");
    EXPECT_EQ(u.keys.at("v"), u.keys.at("s") == "320" ? "200" : u.keys.at("v"));
    EXPECT_NE(std::find(frames.begin(), frames.end(), u.rgb), frames.end())
        << "an upload (" << u.keys.at("s") << "x" << u.keys.at("v") << ") that is no frame of the program";
  }
  // The images placed, command by command: a deletion never leaves the
  // screen without one, but for the last two, which take both away at the end.
  std::set<std::string> placed;
  size_t deletes = 0, next_upload = 0;
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (next_upload < ups.size() && i == ups[next_upload].last) {
      placed.insert(ups[next_upload].keys.at("i"));
      ++next_upload;
    }
    if (cmds[i].keys.count("a") && cmds[i].keys.at("a") == "d") {
      ++deletes;
      const bool farewell = i + 2 >= cmds.size();
      if (!farewell) {
        EXPECT_GE(placed.size(), 2u) << "deletion " << deletes << " leaves the screen without a picture";
      }
      placed.erase(cmds[i].keys.at("i"));
    }
  }
  EXPECT_TRUE(placed.empty()) << "the pictures are taken away at the end";
  EXPECT_EQ(deletes, ups.size() + 1) << "each picture but the first deletes the one before, and two at the end";
}

TEST(TerminalSixelRun, TheImageKeepsWithinTheLargestTheTerminalSays) {
  if (!HaveDecoders()) GTEST_SKIP() << "sixel2png (libsixel-bin) or convert (imagemagick) is not installed";
  struct Case {
    FakeTerminal terminal;
    int image_w, image_h;  // worked out as in the unit test
    const char* queries;
    const char* says;  // in the statistics line
  };
  FakeTerminal small;
  small.cell_w = 8;
  small.cell_h = 16;
  small.device_attributes = "\x1b[?62;4;22c";
  small.graphics_geometry = "\x1b[?2;0;640;480S";
  small.graphics_registers = "\x1b[?1;0;256S";
  FakeTerminal silent;  // 200 x 60 cells of a size it does not say, and no answer
  silent.cols = 200;
  silent.rows = 60;
  silent.device_attributes = "\x1b[?62;4;22c";
  const Case cases[] = {
      {small, 640, 480, "u c S1 S2 c", "cells of 8x16 pixels"},
      // 59 rows of 10 x 20 pixels: 157 x 59 cells, 1570 x 1180; within the
      // 1000 x 1000 a terminal may be taken to show, 1000 x 750.
      {silent, 1000, 750, "u c S1 S2 c", "cells of a size it does not say (taken as 1:2)"},
  };
  std::vector<pc::Frame> frames;
  HeadlessFrames("starfield", "esc@100", "0..100", &frames);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image_w) + "x" + std::to_string(c.image_h));
    FakeTerminalOptions o;
    o.program = "starfield";
    o.env = {{"DEMO_KEYS", "esc@100"}, {"DEMO_STATS", "1"}};
    o.terminal = c.terminal;
    const FakeTerminalRun r = testing_support::RunOnFakeTerminal(o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.queries, c.queries);
    EXPECT_TRUE(StringsClosed(r.output));
    EXPECT_NE(r.err.find(std::string("terminal: sixel in ") + std::to_string(c.terminal.cols) + "x" +
                         std::to_string(c.terminal.rows) + " " + c.says),
              std::string::npos)
        << r.err;
    char raster[64];
    std::snprintf(raster, sizeof raster, "\"1;1;%d;%d", c.image_w, c.image_h);
    size_t images = 0;
    std::string last;
    for (size_t at = r.output.find("\x1bP"); at != std::string::npos; at = r.output.find("\x1bP", at + 1)) {
      const std::string dcs = r.output.substr(at, r.output.find("\x1b\\", at) + 2 - at);
      EXPECT_NE(dcs.find(raster), std::string::npos) << dcs.substr(0, 30);
      EXPECT_LE(Registers(dcs), 256);
      last = dcs;
      ++images;
    }
    ASSERT_GE(images, 5u);
    // The last image is one of the program's frames, decoded by both.
    for (const Rgb8Image& img : DecodeSixel(last, "run")) {
      ASSERT_EQ(img.w, c.image_w);
      ASSERT_EQ(img.h, c.image_h);
      const bool shown = std::any_of(frames.begin(), frames.end(),
                                     [&](const pc::Frame& f) { return f.width == 320 && ShowsFrame(img, f, nullptr); });
      EXPECT_TRUE(shown) << "the last image is none of the program's frames";
    }
  }
}

// A terminal that takes nothing (a dead link): a signal ends the program
// at once, though what it would write at its end (the picture in flight,
// the sequences that give the terminal back, the cube's console text) can
// never go out.
TEST(TerminalEnd, ATerminalThatTakesNothingNeverHoldsTheEnd) {
  for (const char* form : {"symbols", "kitty"}) {
    SCOPED_TRACE(form);
    FakeTerminalOptions o;
    o.program = "cube";
    // Past the prompt to the title, which changes every refresh: output
    // enough to fill what the pseudo-terminal holds.
    o.env = {{"DEMO_TERMINAL", form}, {"DEMO_KEYS", "space@2"}};
    o.terminal.stop_after = 0;
    o.signal = SIGTERM;
    o.signal_after_ms = 3000;
    o.timeout_seconds = 20;
    const FakeTerminalRun r = testing_support::RunOnFakeTerminal(o);
    EXPECT_FALSE(r.timed_out) << "the program waited for ever for the terminal at its end";
    EXPECT_EQ(r.exit_code, 143) << r.err;
    // The picture in flight, the sequences that give the terminal back and
    // the console text each wait a moment at most: about a second in all.
    EXPECT_LT(r.seconds, 3 + 2.5) << "ended within the bounded waits of its end";
    if (std::getenv("DEMO_TEST_VERBOSE")) {
      std::fprintf(stderr, "%s: ended %.2f s after the signal\n", form, r.seconds - 3);
    }
  }
}

// A slow link at the end: the kitty upload in flight is finished, or ended
// so that the terminal drops it; nothing is left open before the sequences
// that give the terminal back.
TEST(TerminalEnd, AnUploadInFlightIsFinishedOrAbandoned) {
  size_t abandoned = 0;
  for (const int after : {1200, 1700, 2300}) {
    SCOPED_TRACE("SIGTERM after " + std::to_string(after) + " ms");
    FakeTerminalOptions o;
    o.program = "linefan";
    o.env = {{"DEMO_TERMINAL", "kitty"}};
    o.terminal.cell_w = 10;
    o.terminal.cell_h = 20;
    o.terminal.bytes_per_second = 20000;
    o.signal = SIGTERM;
    o.signal_after_ms = after;
    const FakeTerminalRun r = testing_support::RunOnFakeTerminal(o);
    ASSERT_EQ(r.exit_code, 143) << r.err;
    EXPECT_TRUE(StringsClosed(r.output));
    ASSERT_GE(r.output.size(), kLeave.size());
    EXPECT_EQ(r.output.substr(r.output.size() - kLeave.size()), kLeave);
    for (const Upload& u : Uploads(KittyCommands(r.output))) {
      EXPECT_TRUE(u.finished) << "an upload left open";
      EXPECT_EQ(u.problem, "");
      abandoned += u.abandoned ? 1 : 0;
    }
  }
  if (std::getenv("DEMO_TEST_VERBOSE")) std::fprintf(stderr, "%zu uploads abandoned\n", abandoned);
}

#endif  // DEMO_HAVE_CHAFA

}  // namespace
