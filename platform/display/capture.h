#pragma once
// Frames as PNG files: 8-bit indexed (colour type 3) at the mode's own
// resolution, the DAC's 256 entries expanded to 8 bits in PLTE, and a pHYs
// chunk with the pixel aspect the mode has on a 4:3 monitor. A frame whose
// palette changed while it was drawn (more colours than one DAC) is 8-bit
// truecolour (colour type 2), each row through its own palette.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/frame.h"

namespace pc {

// Writes `frame` to `path` through a temporary file renamed into place, so a
// failed write never leaves a half-written PNG. False with a message on error.
bool WritePng(const Frame& frame, const std::string& path, std::string* error);

// Reads an indexed PNG written by WritePng (tests). False with a message on
// error, a truecolour one included (ReadPngColours reads those).
bool ReadPng(const std::string& path, Frame& frame, std::string* error);

// Reads any PNG written by WritePng as 8-bit red, green, blue a pixel (tests).
bool ReadPngColors(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb, std::string* error);

// The frame with its overscan border around it, as one picture: the border
// lines and columns in the border's index of each line, the palette changes
// moved down by the top border. A frame without a border comes back as it is.
Frame WithBorder(const Frame& frame);

// DEMO_CAPTURE: every refresh (or those of DEMO_CAPTURE_FRAMES) as NNNNNN.png,
// the active picture, or with DEMO_CAPTURE_BORDER=1 the border around it.
class CaptureSink final : public FrameSink {
 public:
  CaptureSink(std::string dir, bool ranged, uint64_t first, uint64_t last, bool border = false)
      : dir_(std::move(dir)), ranged_(ranged), first_(first), last_(last), border_(border) {}
  bool Wants(uint64_t refresh) const override { return !ranged_ || (refresh >= first_ && refresh <= last_); }
  // Throws ProgramEnd with a one-line report when a file cannot be written.
  void Present(const Frame& frame) override;
  // A one-line reason when the directory cannot take captures, else empty.
  static std::string CheckDirectory(const std::string& dir);

 private:
  std::string dir_;
  bool ranged_;
  uint64_t first_, last_;
  bool border_;
};

}  // namespace pc
