// A program for the page test alone: one frame built by hand, as the machine
// gives it when the DAC changed part-way down the picture and the attribute
// controller's overscan colour frames it, handed straight to the page's
// display, which holds it (the page asks with frame=0). The test works the
// expected picture out from the same description:
//   pixels  index (x / 10 + y / 25) % 64
//   rows 0-49 through a red ramp (entry i: r = i), rows 50-119 green
//   (g = i), rows 120-199 blue (b = i)
//   border  8 pixels left, 6 right, 5 rows above, 7 below; line l (0 at the
//           top border's first) in index (3 * l) % 64, through the palette
//           of the nearest row
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/display/web/web_display.h"
#include "platform/frame.h"

int main() {
  // The page hands every program its settings as the environment (and the
  // loader keeps the environment only for a program that reads it).
  if (std::getenv("DEMO_DISPLAY") != nullptr) {
    std::fprintf(stderr, "probe: takes no settings\n");
  }
  std::string error;
  pc::WebOptions options;
  options.program = "probe";
  options.real_time = false;
  auto display = pc::MakeWebDisplay(options, &error);
  if (!display) {
    std::fprintf(stderr, "probe: %s\n", error.c_str());
    return 1;
  }
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = static_cast<uint8_t>((x / 10 + y / 25) % 64);
    }
  }
  pc::Palette green{}, blue{};
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i & 63);
    f.palette[static_cast<size_t>(i)] = {v, 0, 0};
    green[static_cast<size_t>(i)] = {0, v, 0};
    blue[static_cast<size_t>(i)] = {0, 0, v};
  }
  f.palette_changes = {{50, green}, {120, blue}};
  f.border.left = 8;
  f.border.right = 6;
  f.border.top = 5;
  f.border.bottom = 7;
  for (int line = 0; line < 5 + 200 + 7; ++line) {
    f.border.index.push_back(static_cast<uint8_t>((3 * line) % 64));
  }
  f.refresh = 0;
  f.refresh_hz = 70.086;
  display->Present(f);  // held there by the page
  return 0;
}
