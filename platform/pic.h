#pragma once
// The programmable interrupt controller (8259), the PC's one for IRQ 0..7:
// an edge on a line sets its request bit; the highest-priority request that
// is not masked (21h) and not behind one in service goes to the CPU, which
// takes it as interrupt `base + line` (08h..0Fh as the BIOS sets it up); the
// handler ends it with an end of interrupt (20h at 20h). The initialisation
// words (ICW1..ICW4) and the register select for reading 20h are taken too.
// Internal to platform/.

#include <cstdint>

namespace pc {

class Pic {
 public:
  // As the BIOS leaves it: vector base 08h, the timer and the keyboard unmasked.
  void PowerOn();

  void Write(uint16_t port, uint8_t value);
  uint8_t Read(uint16_t port) const;

  // An edge on line `irq`.
  void Raise(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
  // The line the CPU would be interrupted by now, or -1.
  int Pending() const;
  // The CPU takes line `irq`: it goes from requested to in service. Returns the vector.
  uint8_t Acknowledge(int irq);
  void EndOfInterrupt();  // non-specific: the highest-priority line in service

  uint8_t Mask() const { return imr_; }
  uint8_t InService() const { return isr_; }
  uint8_t Requests() const { return irr_; }

 private:
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xFF;
  uint8_t base_ = 0x08;
  bool read_isr_ = false;  // OCW3: 20h reads the in-service register, else the requests
  int init_step_ = 0;      // ICW2.. still to come after an ICW1
  bool need_icw3_ = false, need_icw4_ = false;
};

}  // namespace pc
