// INT 21h (DOS): the console character services and the time of day. The
// status inquiries are polls: a program that keeps asking moves the clock on
// (see Polled()).

#include "platform/machine.h"

namespace pc {

void Machine::Dos21(Regs& r) {
  switch (r.AH()) {
    case 0x02: {
      Interacted();
      const char c = static_cast<char>(r.DL());
      BiosWriteTeletype(r.DL());
      MirrorConsole(std::string_view(&c, 1));
      break;
    }
    case 0x07:
    case 0x08: {
      // Read a character without echo. An extended key gives 0 first and its
      // scan code on the next call.
      Interacted();
      if (dos_pending_scan_ != 0) {
        r.SetAL(dos_pending_scan_);
        dos_pending_scan_ = 0;
        break;
      }
      WaitForBufferedKey();
      const uint16_t word = keyboard_.TakeKey();
      uint8_t ch = static_cast<uint8_t>(word);
      if (ch == 0 || ch == 0xE0) {
        ch = 0;
        dos_pending_scan_ = static_cast<uint8_t>(word >> 8);
      }
      r.SetAL(ch);
      break;
    }
    case 0x0B: {
      const bool waiting = dos_pending_scan_ != 0 || keyboard_.HasKey();
      r.SetAL(waiting ? 0xFF : 0x00);
      Polled(PollSource::KeyStatusDos, waiting ? 1u : 0u);
      break;
    }
    case 0x0C: {
      // Flush the buffer, then run the input function in AL.
      Interacted();
      dos_pending_scan_ = 0;
      while (keyboard_.HasKey()) {
        keyboard_.TakeKey();
      }
      const uint8_t fn = r.AL();
      if (fn == 0x01 || fn == 0x06 || fn == 0x07 || fn == 0x08 || fn == 0x0A) {
        r.SetAH(fn == 0x01 ? 0x07 : fn);
        Dos21(r);
      }
      break;
    }
    case 0x2A:
      r.cx = 1994;
      r.SetDH(6);
      r.SetDL(15);
      r.SetAL(3);
      break;
    case 0x2C: {
      const TimeOfDay t = DosTime();
      r.SetCH(t.hour);
      r.SetCL(t.minute);
      r.SetDH(t.second);
      r.SetDL(t.hundredths);
      Polled(PollSource::TimeOfDay,
             static_cast<uint32_t>(t.hour << 24 | t.minute << 16 | t.second << 8 | t.hundredths));
      break;
    }
    case 0x30:
      r.ax = 0x0006;  // DOS 6.0
      break;
    case 0x4C:
      throw ProgramEnd{r.AL(), ""};
    default:
      Interacted();
      r.carry = true;
      r.ax = 0x0001;  // invalid function
      break;
  }
}

}  // namespace pc
