// INT 21h (DOS): the console's keyboard input, the time of day and the
// interrupt vectors. The status inquiries are polls: a program that keeps
// asking moves the clock on (see Polled()).

#include "platform/machine.h"
#include "platform/services.h"

namespace pc {

// 07h: read a character without echo. An extended key gives 0 first and its
// scan code on the next call.
void Machine::DosReadNoEcho(Regs& r) {
  if (dos_pending_scan_ != 0) {
    r.SetAL(dos_pending_scan_);
    dos_pending_scan_ = 0;
    return;
  }
  WaitForBufferedKey();
  const uint16_t word = keyboard_.TakeKey();
  uint8_t ch = static_cast<uint8_t>(word);
  if (ch == 0 || ch == 0xE0) {
    ch = 0;
    dos_pending_scan_ = static_cast<uint8_t>(word >> 8);
  }
  r.SetAL(ch);
}

// 2Ch: the time of day from the BIOS tick count.
void Machine::DosTimeOfDay(Regs& r) {
  const TimeOfDay t = DosTime();
  r.SetCH(t.hour);
  r.SetCL(t.minute);
  r.SetDH(t.second);
  r.SetDL(t.hundredths);
  Polled(PollSource::TimeOfDay, static_cast<uint32_t>(t.hour << 24 | t.minute << 16 | t.second << 8 | t.hundredths));
}

// 25h: set the vector AL to DS:DX; 35h: get it into ES:BX.
void Machine::DosVector(Regs& r) {
  if (r.AH() == dos::kSetVector) {
    SetInterruptVector(r.AL(), {r.dx, r.ds});
  } else {
    const FarPtr v = InterruptVector(r.AL());
    r.bx = v.off;
    r.es = v.seg;
  }
}

void Machine::Dos21(Regs& r) {
  switch (r.AH()) {
    case dos::kSetVector:
    case dos::kGetVector:
      ResetSpinCount();
      DosVector(r);
      break;
    case dos::kReadNoEcho:
      ResetSpinCount();
      DosReadNoEcho(r);
      break;
    case dos::kInputStatus: {
      const bool waiting = dos_pending_scan_ != 0 || keyboard_.HasKey();
      r.SetAL(waiting ? 0xFF : 0x00);
      Polled(PollSource::KeyStatusDos, waiting ? 1u : 0u);
      break;
    }
    case dos::kGetTime:
      DosTimeOfDay(r);
      break;
    default:
      ResetSpinCount();
      r.carry = true;
      r.ax = dos::kInvalidFunction;
      break;
  }
}

}  // namespace pc
