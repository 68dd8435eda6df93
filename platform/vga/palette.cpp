// The BIOS's default DAC palettes, built from the rules that generate them.

#include "platform/vga/palette.h"

#include <cstdint>

namespace pc::vga_palette {

namespace {

// EGA colour bits: 0 blue, 1 green, 2 red at 2/3 intensity (2Ah); 3 blue,
// 4 green, 5 red at 1/3 (15h).
Rgb6 EgaColor(int i) {
  auto level = [i](int primary, int secondary) {
    return static_cast<uint8_t>(((i >> primary) & 1 ? 0x2A : 0) + ((i >> secondary) & 1 ? 0x15 : 0));
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

// The text palette's 16 attribute colours: 6 is brown (14h), 8..15 the
// bright set (38h..3Fh).
constexpr std::array<uint8_t, 16> kTextAttributePalette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

constexpr std::array<uint8_t, 16> kGreyRamp = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                               0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};

// Five levels from the low to the high end of one wheel: rows are the
// intensities (high, medium, low), columns the saturations (high, moderate, low).
constexpr uint8_t kWheelLevels[3][3][5] = {
    {{0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F}},
    {{0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C}},
    {{0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}},
};

// The hue wheel as level indices (r, g, b): blue, to magenta, red, yellow,
// green, cyan and back towards blue.
constexpr uint8_t kWheel[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

std::array<Rgb6, 256> BuildDefault256() {
  std::array<Rgb6, 256> p{};
  for (int i = 0; i < 16; ++i) {
    p[static_cast<size_t>(i)] = EgaColor(kTextAttributePalette[static_cast<size_t>(i)]);
    const uint8_t g = kGreyRamp[static_cast<size_t>(i)];
    p[static_cast<size_t>(16 + i)] = {g, g, g};
  }
  size_t n = 32;
  for (const auto& intensity : kWheelLevels) {
    for (const auto& levels : intensity) {
      for (const auto& hue : kWheel) {
        p[n++] = {levels[hue[0]], levels[hue[1]], levels[hue[2]]};
      }
    }
  }
  return p;  // 248..255 stay black
}

std::array<Rgb6, 256> BuildEga64() {
  std::array<Rgb6, 256> p{};
  for (int i = 0; i < 64; ++i) {
    p[static_cast<size_t>(i)] = EgaColor(i);
  }
  return p;
}

std::array<Rgb6, 256> BuildCga200() {
  std::array<Rgb6, 256> p{};
  for (int i = 0; i < 64; ++i) {
    const int c = i & 7;
    const uint8_t bright = (i & 0x10) != 0 ? 0x15 : 0;
    auto level = [&](int bit) { return static_cast<uint8_t>(((c >> bit) & 1 ? 0x2A : 0) + bright); };
    Rgb6 v{level(2), level(1), level(0)};
    if (c == 6 && bright == 0) {
      v.g = 0x15;  // brown
    }
    p[static_cast<size_t>(i)] = v;
  }
  return p;
}

std::array<Rgb6, 256> BuildMono() {
  std::array<Rgb6, 256> p{};
  for (int i = 0; i < 64; ++i) {
    const auto v = static_cast<uint8_t>((i & 0x08 ? 0x2A : 0) + (i & 0x10 ? 0x15 : 0));
    p[static_cast<size_t>(i)] = {v, v, v};
  }
  return p;
}

}  // namespace

const std::array<Rgb6, 256>& Default256() {
  static const std::array<Rgb6, 256> kPalette = BuildDefault256();
  return kPalette;
}

const std::array<Rgb6, 256>& Ega64() {
  static const std::array<Rgb6, 256> kPalette = BuildEga64();
  return kPalette;
}

const std::array<Rgb6, 256>& Cga200() {
  static const std::array<Rgb6, 256> kPalette = BuildCga200();
  return kPalette;
}

const std::array<Rgb6, 256>& Mono() {
  static const std::array<Rgb6, 256> kPalette = BuildMono();
  return kPalette;
}

}  // namespace pc::vga_palette
