// planes, the example effect: a whole headless run with the border captured,
// every frame compared with a picture worked out here from what the effect
// promises and from the card's documentation, not from its code.
//
// Rings, mode 12h (640x480; with its border 16 pixels on the left, 9 rows
// above and 7 below): pixel (x, y) has colour (isqrt(dx^2 + dy^2) / 16) mod 15
// + 1 of its distance from (320, 240), XORed with 15 inside the disc of
// radius 40 that frame t of the part puts at (80 + walk(3t, 480), 80 +
// walk(2t, 320)); colours show as the BIOS's 16-colour palette values, and
// the border as colour 1 + (t / 20) mod 15's.
//
// Banner, mode 3 in 8-dot characters (640x400; border 16, 8 and 6): the text
// rows in the ROM's 8x16 font, row 12 the message drawn in the same font from
// pixel s of frame s of the part, yellow on blue; a blue border.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios/font_data.h"
#include "tests/support/run.h"

namespace {

// The attribute palette values of the 16 colours in the BIOS's 640x480 and
// colour text modes, and their DAC colours.
constexpr std::array<uint8_t, 16> kPalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

int Walk(int n, int limit) {
  const int t = n % (2 * limit);
  return t <= limit ? t : 2 * limit - t;
}

int FloorSqrt(int n) {
  int r = 0;
  while (r * r <= n) {
    ++r;
  }
  return r - 1;
}

struct Rings {
  std::vector<uint8_t> color = std::vector<uint8_t>(640 * 480);
  Rings() {
    // Distances grow by at most one a pixel along a row: the root follows them.
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const int dx = x - 320, dy = y - 240;
        color[static_cast<size_t>(y * 640 + x)] = static_cast<uint8_t>(FloorSqrt(dx * dx + dy * dy) / 16 % 15 + 1);
      }
    }
  }
};

// Frame t of the rings: the bordered 656x496 picture.
std::vector<uint8_t> RingsFrame(const Rings& rings, int t) {
  const int bx = 80 + Walk(3 * t, 480), by = 80 + Walk(2 * t, 320);
  const uint8_t border = kPalette[static_cast<size_t>(1 + t / 20 % 15)];
  std::vector<uint8_t> f(656 * 496, border);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      uint8_t c = rings.color[static_cast<size_t>(y * 640 + x)];
      if ((x - bx) * (x - bx) + (y - by) * (y - by) <= 40 * 40) {
        c ^= 15;
      }
      f[static_cast<size_t>((y + 9) * 656 + x + 16)] = kPalette[c];
    }
  }
  return f;
}

constexpr std::string_view kMessage =
    "PLANE 2 HOLDS EVERY GLYPH ON THIS SCREEN: THESE 80 ARE WRITTEN AGAIN EACH FRAME, A PIXEL FURTHER ON. *** ";

// Frame s of the banner: the bordered 656x414 picture.
std::vector<uint8_t> BannerFrame(int s) {
  std::vector<uint8_t> f(656 * 414, 0x01);
  auto put = [&](int x, int y, uint8_t v) { f[static_cast<size_t>((y + 8) * 656 + x + 16)] = v; };
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      put(x, y, 0x00);
    }
  }
  auto text = [&](int row, std::string_view t, uint8_t fg) {
    const int col = (80 - static_cast<int>(t.size())) / 2;
    for (size_t i = 0; i < t.size(); ++i) {
      for (int line = 0; line < 16; ++line) {
        const uint8_t bits = pc::kFont8x16[static_cast<uint8_t>(t[i]) * 16 + line];
        for (int b = 0; b < 8; ++b) {
          if (((bits << b) & 0x80) != 0) {
            put((col + static_cast<int>(i)) * 8 + b, row * 16 + line, fg);
          }
        }
      }
    }
  };
  text(4, "PLANES", 0x03);
  text(6, "the ROM font in map 0, the banner in map 1: 512 characters", 0x07);
  text(20, "Escape ends it", 0x07);
  const int length = static_cast<int>(kMessage.size()) * 8;
  for (int line = 0; line < 16; ++line) {
    for (int x = 0; x < 640; ++x) {
      const int u = (s + x) % length;
      const uint8_t bits = pc::kFont8x16[static_cast<uint8_t>(kMessage[static_cast<size_t>(u / 8)]) * 16 + line];
      put(x, 12 * 16 + line, ((bits << (u % 8)) & 0x80) != 0 ? 0x3E : 0x01);
    }
  }
  return f;
}

// Escape at refresh 700: the rings for 280 frames, the banner for 350, the
// rings again; every frame checked, each part's frames counted from its first.
TEST(PlanesRun, EveryFrameShowsTheRingsOrTheBannerWhereTheyShouldBe) {
  testing_support::ScratchDir out("planes");
  const auto r = testing_support::RunProgram(
      "planes", {{"DEMO_KEYS", "esc@700"}, {"DEMO_CAPTURE", out.path()}, {"DEMO_CAPTURE_BORDER", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Rings rings;
  int rings_seen = 0, banners_seen = 0, part_frame = 0;
  bool in_rings = false, started = false;
  for (int n = 0; n <= 700; ++n) {
    const pc::Frame f = testing_support::LoadFrame(out.path(), static_cast<unsigned long long>(n));
    const bool rings_frame = f.height == 496;
    if (!started || rings_frame != in_rings) {
      part_frame = 0;
      in_rings = rings_frame;
      started = true;
      (rings_frame ? rings_seen : banners_seen) += 1;
    }
    const std::string tag = "refresh-" + std::to_string(n);
    if (rings_frame) {
      ASSERT_TRUE(testing_support::FrameShows(f, 656, 496, RingsFrame(rings, part_frame), tag));
      EXPECT_EQ(f.palette[0x3A], (pc::Rgb6{21, 63, 21})) << tag;  // colour 10, light green
    } else {
      ASSERT_TRUE(testing_support::FrameShows(f, 656, 414, BannerFrame(part_frame), tag));
    }
    ++part_frame;
    if (n == 279 || n == 629) {
      EXPECT_EQ(part_frame, n == 279 ? 280 : 350) << "the part ends after its frames";
    }
  }
  EXPECT_EQ(rings_seen, 2);
  EXPECT_EQ(banners_seen, 1);
}

}  // namespace
