// line_poll: a benchmark program, not one of the effects. It does what a
// raster effect's timing loop does and nothing else: from the end of each
// vertical retrace it waits for every scan line's display period and then its
// horizontal blanking on input status 1 bit 0, to the next retrace, counts
// the lines, and ends on Escape read once a frame. The emulated PC's cost of
// a frame polled line by line is what it measures (bench/line_poll.sh).

#include "platform/pc.h"
#include "platform/ports.h"

namespace {

void SetMode13h() {
  pc::Regs r;
  r.ax = 0x0013;
  pc::Int(0x10, r);
}

int CountLinesToTheRetrace() {
  int lines = 0;
  for (;;) {
    uint8_t v = 0;
    while (((v = pc::In(pc::kInputStatus1)) & pc::kStatusDisplayDisabled) != 0 &&
           (v & pc::kStatusVerticalRetrace) == 0) {
    }
    if ((v & pc::kStatusVerticalRetrace) != 0) {
      return lines;
    }
    while ((pc::In(pc::kInputStatus1) & pc::kStatusDisplayDisabled) == 0) {
    }
    ++lines;
  }
}

void Main() {
  SetMode13h();
  for (;;) {
    while ((pc::In(pc::kInputStatus1) & pc::kStatusVerticalRetrace) != 0) {
    }
    if (CountLinesToTheRetrace() != 400) {
      pc::RunError(1, "a frame of mode 13h without its 400 lines");
    }
    if (pc::In(pc::kKeyboardData) == 1) {
      break;
    }
  }
  pc::Regs r;
  r.ax = 0x0003;
  pc::Int(0x10, r);
}

}  // namespace

int main(int argc, char** argv) { return pc::Run("line_poll", argc, argv, Main); }
