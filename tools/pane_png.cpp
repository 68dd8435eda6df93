// A terminal pane's capture as a picture: reads `tmux capture-pane -e -p`
// output on standard input and writes it as an RGB PNG, each cell CELL_W x
// CELL_H pixels with its block or sextant symbol drawn in its colours (other
// characters as a bar of their colour). Makes the README's terminal picture.
//   pane_png COLS ROWS CELL_W CELL_H OUT.png < capture

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pane.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: pane_png COLS ROWS CELL_W CELL_H OUT.png < capture\n");
    return 2;
  }
  const int cols = std::atoi(argv[1]), rows = std::atoi(argv[2]);
  const int cell_w = std::atoi(argv[3]), cell_h = std::atoi(argv[4]);
  if (cols <= 0 || rows <= 0 || cell_w <= 0 || cell_h <= 0 || cols > 1000 || rows > 1000 || cell_w > 64 ||
      cell_h > 64) {
    std::fprintf(stderr, "pane_png: sizes must be positive (at most 1000 cells and 64 pixels a cell)\n");
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const testing_support::Pane pane = testing_support::ParsePane(text, cols, rows);
  const std::vector<uint32_t> rgb = testing_support::RenderPane(pane, cell_w, cell_h);
  const int w = cols * cell_w, h = rows * cell_h;

  FILE* f = std::fopen(argv[5], "wb");
  if (f == nullptr) {
    std::perror(argv[5]);
    return 1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "pane_png: cannot write %s\n", argv[5]);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return 1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v = rgb[static_cast<size_t>(y) * w + x];
      row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(v >> 16);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(v >> 8);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 ? 0 : 1;
}
