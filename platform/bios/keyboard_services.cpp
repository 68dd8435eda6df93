// INT 16h, the keyboard BIOS: read, peek and shift state over the BIOS
// keyboard buffer. The status inquiry is a poll: a program that keeps asking
// moves the clock on (see Polled()).

#include "platform/machine.h"

namespace pc {

void Machine::Bios16(Regs& r) {
  switch (r.AH()) {
    case 0x00:
    case 0x10:
      Interacted();
      WaitForBufferedKey();
      r.ax = keyboard_.TakeKey();
      break;
    case 0x01:
    case 0x11: {
      const bool has = keyboard_.HasKey();
      r.zero = !has;
      if (has) {
        r.ax = keyboard_.PeekKey();
      }
      Polled(PollSource::KeyStatusBios, has ? 0x10000u | r.ax : 0u);
      break;
    }
    case 0x02:
      r.SetAL(keyboard_.ShiftFlags());
      break;
    default:
      Interacted();
      break;
  }
}

}  // namespace pc
