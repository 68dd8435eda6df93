#pragma once
// The emulated picture as terminal output: kitty images, sixels, or Unicode
// block (and sextant) symbols in truecolor or the 256-colour palette. The
// picture keeps the 4:3 shape of the CRT in whatever cells the terminal
// has, centred, and the overscan border, when the frame has one, is drawn
// around it in the margin that leaves, as far as it reaches (the picture is
// never made smaller for it). Symbols are converted and sent for the cells
// whose pixels changed only, so a still picture costs nothing; images are
// sent whole, and only when the frame changed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/terminal/colors.h"
#include "platform/display/terminal/kitty.h"
#include "platform/display/terminal/sixel.h"
#include "platform/display/terminal/symbols.h"
#include "platform/display/terminal/tty.h"
#include "platform/frame.h"

struct ChafaTermInfo;

namespace pc::terminal {

enum class Form : uint8_t { Kitty, Sixel, Symbols, Colors256 };
const char* FormName(Form form);

// The cells a picture takes in a terminal of `size` (cell pixels unknown:
// the usual cell of 1 x 2). Sixels keep off the last row, whose image would
// scroll the screen.
scale::Rect PictureCells(const WindowSize& size, Form form);

struct PictureOptions {
  bool sextants = false;  // symbols: the font has the sextants
  // Sixels: the largest image the terminal shows, and its colour registers.
  int graphics_w = 1000, graphics_h = 1000;
  int registers = 256;
};

// A terminal that does not say how big its cells are: the usual cell,
// twice as tall as wide, and the size images are made for.
inline constexpr int kDefaultCellW = 10, kDefaultCellH = 20;

class Picture {
 public:
  // `info`: the terminal's sequences (referenced, not owned).
  Picture(Form form, ChafaTermInfo* info, const PictureOptions& options = {});
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  Form form() const { return form_; }
  // A terminal of this size; the next Draw draws everything.
  void Layout(const WindowSize& size);
  // The 4:3 area, and the cells the last picture covered (a sixel image
  // kept within the terminal's largest may take fewer).
  const scale::Rect& Area() const { return area_; }
  const scale::Rect& Covered() const { return covered_; }
  // The last sixel image's size in pixels.
  int ImageWidth() const { return image_w_; }
  int ImageHeight() const { return image_h_; }
  // The screen was lost (cleared, or the program was continued): the next
  // Draw clears it and draws everything.
  void Forget() { forgotten_ = true; }
  // Appends what brings the screen from what was last drawn to `frame`;
  // appends nothing when nothing the terminal shows changed.
  void Draw(const Frame& frame, std::string& out);
  // Symbol cells chafa converted, and cells sent, in the last Draw.
  size_t LastConverted() const { return last_converted_; }
  size_t LastSent() const { return last_sent_; }

  // Output of the last Draw cut off after `done` bytes: up to where it must
  // still be written (the end of a kitty chunk in flight), and what must
  // follow so that no sequence or upload is left open.
  struct Cut {
    size_t finish_at = 0;
    std::string_view close;
  };
  Cut CutAt(size_t done) const;
  // Whether output cut off after `done` bytes stands inside a string sequence.
  bool InsideString(size_t done) const;
  // What takes the picture's images off the terminal at the end.
  void Farewell(std::string& out) const;

 private:
  void DrawImage(const Frame& frame, std::string& out);
  void DrawBorder(const Frame& frame, std::string& out);
  void Clear(std::string& out);

  Form form_;
  ChafaTermInfo* info_;
  PictureOptions options_;
  WindowSize size_;
  scale::Rect area_, covered_;
  bool forgotten_ = true;
  size_t last_converted_ = 0, last_sent_ = 0;
  int image_w_ = 0, image_h_ = 0;

  RowColors colors_;
  Symbols symbols_;
  KittyEncoder kitty_;
  SixelEncoder sixel_;
  uint32_t shown_id_ = 0;  // the kitty image on the screen, 0: none
  bool used_ids_ = false;
  std::vector<StringSpan> spans_;  // the string sequences of the last Draw's output
  Frame last_;                     // the last image drawn
  bool have_last_ = false;
  std::vector<int32_t> border_;  // the border colour of every cell of the screen, -1: none
};

}  // namespace pc::terminal
