#pragma once
// No window: emulated time is virtual and jumps over every wait.

#include "platform/display/display.h"

namespace pc {

class HeadlessDisplay final : public Display {
 public:
  bool Wants(uint64_t) const override { return false; }
  void Present(const Frame&) override {}
  Picos Idle(Picos, Picos until, InputSink&) override { return until; }
  bool RealTime() const override { return false; }
};

}  // namespace pc
