// Interrupts: the vector table in low memory, the BIOS's and DOS's entries
// in it, the program's own handlers (functions of the program standing at far
// addresses of their own), hardware interrupts from the timer and the
// keyboard through the interrupt controller, and the BIOS's INT 08h and
// INT 09h.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/bios/bda.h"
#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

// The BIOS's entry points, where the PC's BIOS has them; DOS's is its own.
constexpr FarPtr kIret{0xFF53, 0xF000};  // the BIOS's dummy handler: an IRET
constexpr FarPtr kBiosTimerEntry{0xFEA5, 0xF000};
constexpr FarPtr kBiosKeyboardEntry{0xE987, 0xF000};
constexpr FarPtr kBiosVideoEntry{0xF065, 0xF000};
constexpr FarPtr kBiosKeyboardServicesEntry{0xE82E, 0xF000};
constexpr FarPtr kDosEntry{0x0100, 0x0070};

// The program's handlers stand in its code segment, 16 bytes apart.
constexpr uint16_t kHandlerSegment = 0x1000;
constexpr uint16_t kFirstHandler = 0x0100;
constexpr size_t kMaxHandlers = 0x0F00 / 16;

// Functions are the program's code, the same in every machine the process
// makes: one table for the process.
std::vector<Handler>& Handlers() {
  static std::vector<Handler> handlers;
  return handlers;
}

Handler HandlerAt(FarPtr p) {
  if (p.seg != kHandlerSegment || p.off < kFirstHandler || (p.off - kFirstHandler) % 16 != 0) {
    return nullptr;
  }
  const size_t i = static_cast<size_t>(p.off - kFirstHandler) / 16;
  return i < Handlers().size() ? Handlers()[i] : nullptr;
}

char Hex(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
std::string Hex4(uint16_t v) { return {Hex(v >> 12), Hex(v >> 8), Hex(v >> 4), Hex(v)}; }
std::string Hex2(uint8_t v) { return {Hex(v >> 4), Hex(v)}; }

}  // namespace

FarPtr HandlerAddress(Handler handler) {
  std::vector<Handler>& handlers = Handlers();
  auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it == handlers.end()) {
    if (handler == nullptr || handlers.size() >= kMaxHandlers) {
      RunError(exit_code::kBadVector, handler == nullptr ? "no function given as an interrupt handler"
                                                         : "more interrupt handlers than the code segment holds");
    }
    it = handlers.insert(handlers.end(), handler);
  }
  return {static_cast<uint16_t>(kFirstHandler + 16 * (it - handlers.begin())), kHandlerSegment};
}

void CallFar(FarPtr handler) { Current().CallFar(handler); }

// ---------------------------------------------------------------------------

// At power-on every vector points at an IRET except those of the BIOS's and
// DOS's services and the BIOS's hardware handlers; the timer counts at its
// 18.2 Hz and the controller passes the timer and the keyboard.
void Machine::InitInterrupts() {
  for (int v = 0; v < 256; ++v) {
    SetInterruptVector(static_cast<uint8_t>(v), kIret);
  }
  SetInterruptVector(kTimerInterrupt, kBiosTimerEntry);
  SetInterruptVector(kKeyboardInterrupt, kBiosKeyboardEntry);
  SetInterruptVector(kVideoBios, kBiosVideoEntry);
  SetInterruptVector(kKeyboardBios, kBiosKeyboardServicesEntry);
  SetInterruptVector(kDos, kDosEntry);
  pic_.PowerOn();
  pit_.PowerOn(0);
}

FarPtr Machine::InterruptVector(uint8_t vector) const {
  const uint8_t* p = ram_.data() + vector * 4;
  return {static_cast<uint16_t>(p[0] | (p[1] << 8)), static_cast<uint16_t>(p[2] | (p[3] << 8))};
}

void Machine::SetInterruptVector(uint8_t vector, FarPtr target) {
  uint8_t* p = ram_.data() + vector * 4;
  p[0] = static_cast<uint8_t>(target.off);
  p[1] = static_cast<uint8_t>(target.off >> 8);
  p[2] = static_cast<uint8_t>(target.seg);
  p[3] = static_cast<uint8_t>(target.seg >> 8);
}

void Machine::Dispatch(FarPtr target, Regs& r, uint8_t vector) {
  if (target == kDosEntry) {
    Dos21(r);
  } else if (target == kBiosVideoEntry) {
    ResetSpinCount();
    Bios10(r);
  } else if (target == kBiosKeyboardServicesEntry) {
    Bios16(r);
  } else if (target == kBiosTimerEntry) {
    ResetSpinCount();
    BiosTimer();
  } else if (target == kBiosKeyboardEntry) {
    ResetSpinCount();
    BiosKeyboard();
  } else if (target == kIret) {
    ResetSpinCount();
  } else if (const Handler h = HandlerAt(target); h != nullptr) {
    ResetSpinCount();
    ++program_runs_;  // the program's code runs: what the beam shows may change
    h();
  } else {
    // A PC would run whatever bytes stand there; this one says where it went.
    throw ProgramEnd{exit_code::kBadVector, config_.program + ": INT " + Hex2(vector) + "h went to " +
                                                Hex4(target.seg) + ":" + Hex4(target.off) +
                                                ", where no handler is (the vector was set to nothing)"};
  }
}

void Machine::CallFar(FarPtr target) {
  Regs r;
  Dispatch(target, r, 0);
}

// An edge on an interrupt line: taken at once when the CPU takes interrupts
// and nothing of higher priority is in service, else when that ends.
void Machine::RaiseIrq(int irq) {
  pic_.Raise(irq);
  DeliverInterrupts();
}

void Machine::DeliverInterrupts() {
  while (interrupts_enabled_) {
    const int irq = pic_.Pending();
    if (irq < 0) {
      return;
    }
    HardwareInterrupt(pic_.Acknowledge(irq));
  }
}

// The CPU clears its interrupt flag on the way in and the handler's IRET
// restores it.
void Machine::HardwareInterrupt(uint8_t vector) {
  interrupts_enabled_ = false;
  ++in_interrupt_;
  Regs r;
  try {
    Dispatch(InterruptVector(vector), r, vector);
  } catch (...) {
    --in_interrupt_;
    interrupts_enabled_ = true;
    throw;
  }
  --in_interrupt_;
  interrupts_enabled_ = true;
}

void Machine::KeyEvent() { RaiseIrq(kIrqKeyboard); }

// INT 08h: count the tick (the day rolls over at 1800B0h), call INT 1Ch
// through its vector, then end the interrupt.
void Machine::BiosTimer() {
  ++ticks_;
  SyncBdaTicks();
  Regs r;
  Dispatch(InterruptVector(kUserTick), r, kUserTick);
  pic_.EndOfInterrupt();
}

// INT 09h: the code on port 60h into the BIOS's keyboard buffer.
void Machine::BiosKeyboard() {
  keyboard_.BiosInterrupt();
  pic_.EndOfInterrupt();
}

}  // namespace pc
