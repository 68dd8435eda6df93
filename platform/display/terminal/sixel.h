#pragma once
// The picture as a sixel image with the frame's own palette: every colour
// the frame shows gets a colour register of its own with the DAC's colour
// (as near as the format's percentages come: within one step of 255), and
// the image is scaled as the window scales it (scale::Place): by whole
// pixels where a multiple fits, else sharp-bilinear.
//
// A sixel image has one palette of at most 256 registers (fewer where the
// terminal says so). A frame drawn with one palette never needs more. A
// frame whose palette changed part-way down can show more colours than
// that: then the colours covering the most pixels keep registers of their
// own, and each of the others is drawn with the nearest of those. The
// blends that sharp-bilinear scaling makes at the seams between pixels take
// the registers left over, the most frequent first; a blend left without
// one is drawn with the nearest register's colour, so seams may come out a
// little harder, never a pixel's own colour changed.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display/scale.h"
#include "platform/display/terminal/colors.h"
#include "platform/frame.h"

namespace pc::terminal {

class SixelEncoder {
 public:
  // Appends `frame` as one sixel image of p.dest.w x p.dest.h pixels, drawn
  // from the cursor, with at most `registers` colour registers (2..256).
  void Append(const Frame& frame, const RowColors& colors, const scale::Placement& p, int registers, std::string& out);
  // Registers the last image defined.
  size_t Registers() const { return palette_.size(); }

 private:
  void ChooseRegisters(const Frame& frame, const RowColors& colors, int registers);
  void Scale(const Frame& frame, const RowColors& colors);
  void GiveBlendsRegisters(int registers);
  void Encode(std::string& out);
  uint16_t Nearest(uint32_t argb) const;

  // An open-addressed table from a blend's colour to its pixel count, then
  // to its register.
  struct Blend {
    uint32_t argb = 0;  // 0: empty slot (every colour is opaque)
    uint32_t count = 0;
    uint16_t reg = 0;
  };
  Blend& Find(uint32_t argb);

  int w_ = 0, h_ = 0, out_w_ = 0, out_h_ = 0;
  scale::Placement placement_;
  std::vector<scale::Tap> tx_, ty_;
  std::vector<uint32_t> palette_;  // each register's colour
  std::vector<uint32_t> counts_;   // pixels of each palette table's index
  std::vector<uint16_t> reg_of_;   // register of each palette table's index
  std::vector<uint32_t> scaled_;   // out_w x out_h: a register, or a blend's colour
  std::vector<uint32_t> row_a_, row_b_;
  std::vector<uint8_t> image_;  // out_w x out_h registers
  std::vector<Blend> blends_;
  size_t blend_count_ = 0;
  std::vector<uint8_t> bits_;  // per colour in a band: one sixel a column
};

}  // namespace pc::terminal
