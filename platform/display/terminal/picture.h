#pragma once
// The emulated picture as terminal output, made by libchafa: kitty images,
// sixels, or Unicode block and sextant symbols in truecolor or the 256-colour
// palette. The picture keeps the 4:3 shape of the CRT in whatever cells the
// terminal has, centred. Symbols are converted and sent for the cells whose
// pixels changed only, so a still picture costs nothing; images are sent
// whole, and only when the frame changed.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/terminal/tty.h"
#include "platform/frame.h"

struct ChafaCanvas;
struct ChafaTermInfo;

namespace pc::terminal {

enum class Form : uint8_t { Kitty, Sixel, Symbols, Colors256 };
const char* FormName(Form form);

// The cells a picture takes in a terminal of `size` (cell pixels unknown:
// the usual cell of 1 x 2). Sixels keep off the last row, whose image would
// scroll the screen.
scale::Rect PictureCells(const WindowSize& size, Form form);

class Picture {
 public:
  // `info`: the terminal's sequences (referenced, not owned).
  Picture(Form form, ChafaTermInfo* info);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  Form form() const { return form_; }
  // A terminal of this size; the next Draw draws everything.
  void Layout(const WindowSize& size);
  const scale::Rect& Area() const { return area_; }
  // The screen was lost (cleared, or the program was continued): the next
  // Draw clears it and draws everything.
  void Forget() { forgotten_ = true; }
  // Appends what brings the screen from what was last drawn to `frame`;
  // appends nothing when nothing the terminal shows changed.
  void Draw(const Frame& frame, std::string& out);
  // Symbol cells chafa converted in the last Draw (the costly part).
  size_t LastConverted() const { return last_converted_; }

 private:
  struct Cell {
    uint32_t ch = 0;
    int32_t fg = -1, bg = -1;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  void Reset();
  // Marks the cells whose pixels differ from the last frame drawn.
  void FindDirty(const Frame& frame);
  void Convert(const Frame& frame);
  void EmitSymbols(std::string& out);
  void DrawImage(const Frame& frame, std::string& out);
  ChafaCanvas* Canvas(int cells);          // a one-row canvas of `cells` cells
  using Block = std::array<uint32_t, 64>;  // a cell's 8 x 8 canvas pixels
  static uint64_t Hash(const Block& b);

  Form form_;
  ChafaTermInfo* info_;
  WindowSize size_;
  scale::Rect area_;
  bool forgotten_ = true;
  size_t last_converted_ = 0;

  // What was last drawn: the frame, and for symbols the screen's cells.
  Frame last_;
  bool have_last_ = false;
  std::vector<Cell> screen_;
  std::vector<uint8_t> dirty_;
  // Source pixel of each canvas pixel column/row (8 a cell), and the cells
  // each source column/row reaches, for the frame size of the tables.
  int table_w_ = 0, table_h_ = 0;
  std::vector<uint16_t> src_x_, src_y_;
  std::vector<std::array<int, 2>> cells_of_x_, cells_of_y_;
  std::vector<uint8_t> batch_;  // RGBA of the cells to convert, side by side
  std::vector<int> batch_cells_;
  std::vector<uint64_t> batch_hashes_;
  std::vector<ChafaCanvas*> canvases_;  // by width in cells
  // Cells chafa has drawn, by their pixels: a picture shows the same few
  // cells over and over (flat colour, a star on black), and chafa draws a
  // cell from its own pixels alone.
  struct Known {
    Block block;
    Cell cell;
  };
  std::unordered_map<uint64_t, Known> known_;
  ChafaCanvas* image_ = nullptr;  // sixel/kitty
  std::vector<int> changed_;
};

}  // namespace pc::terminal
