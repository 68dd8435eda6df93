// INT 16h, the keyboard BIOS: a blocking read from the BIOS keyboard buffer.

#include "platform/machine.h"
#include "platform/services.h"

namespace pc {

void Machine::Bios16(Regs& r) {
  ResetSpinCount();
  if (r.AH() == keyboard_bios::kReadKey) {
    WaitForBufferedKey();
    r.ax = keyboard_.TakeKey();
  }
}

}  // namespace pc
