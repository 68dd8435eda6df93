// The interrupt controller's registers and its priority: line 0 (the timer)
// first, line 7 last, a line in service holding off itself and every line
// after it until its end of interrupt.

#include "platform/pic.h"

#include "platform/ports.h"

namespace pc {

void Pic::PowerOn() {
  irr_ = isr_ = 0;
  imr_ = static_cast<uint8_t>(~((1u << kIrqTimer) | (1u << kIrqKeyboard)));
  base_ = 0x08;
  read_isr_ = false;
  init_step_ = 0;
}

void Pic::Write(uint16_t port, uint8_t value) {
  if (port == kPicCommand) {
    if ((value & 0x10) != 0) {
      // ICW1: start over; the mask clears, ICW2 (and ICW3, ICW4 as asked) follow at 21h.
      init_step_ = 2;
      need_icw3_ = (value & 0x02) == 0;  // cascaded
      need_icw4_ = (value & 0x01) != 0;
      imr_ = 0;
      isr_ = 0;
      read_isr_ = false;
    } else if ((value & 0x18) == 0x08) {
      // OCW3: which register reads at 20h.
      if ((value & 0x02) != 0) {
        read_isr_ = (value & 0x01) != 0;
      }
    } else {
      // OCW2: end of interrupt, non-specific (001, 101 rotating) or for one line (011, 111).
      const uint8_t op = value >> 5;
      if (op == 1 || op == 5) {
        EndOfInterrupt();
      } else if (op == 3 || op == 7) {
        isr_ &= static_cast<uint8_t>(~(1u << (value & 7)));
      }
    }
    return;
  }
  if (port != kPicMask) {
    return;
  }
  switch (init_step_) {
    case 2:
      base_ = value & 0xF8;
      init_step_ = need_icw3_ ? 3 : need_icw4_ ? 4 : 0;
      break;
    case 3:
      init_step_ = need_icw4_ ? 4 : 0;
      break;
    case 4:
      init_step_ = 0;
      break;
    default:
      imr_ = value;
      break;
  }
}

uint8_t Pic::Read(uint16_t port) const {
  if (port == kPicMask) {
    return imr_;
  }
  return read_isr_ ? isr_ : irr_;
}

int Pic::Pending() const {
  const uint8_t want = irr_ & static_cast<uint8_t>(~imr_);
  for (int irq = 0; irq < 8; ++irq) {
    if ((isr_ & (1u << irq)) != 0) {
      return -1;  // this line and every later one wait for its end of interrupt
    }
    if ((want & (1u << irq)) != 0) {
      return irq;
    }
  }
  return -1;
}

uint8_t Pic::Acknowledge(int irq) {
  irr_ &= static_cast<uint8_t>(~(1u << irq));
  isr_ |= static_cast<uint8_t>(1u << irq);
  return static_cast<uint8_t>(base_ + irq);
}

void Pic::EndOfInterrupt() {
  for (int irq = 0; irq < 8; ++irq) {
    if ((isr_ & (1u << irq)) != 0) {
      isr_ &= static_cast<uint8_t>(~(1u << irq));
      return;
    }
  }
}

}  // namespace pc
