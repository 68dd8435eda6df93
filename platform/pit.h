#pragma once
// The programmable interval timer (8253/8254): three 16-bit down-counters
// fed at 1,193,182 Hz, programmed through a control word at 43h and their
// count registers at 40h..42h. Channel 0's output drives IRQ 0: in modes 2
// (rate generator) and 3 (square wave) it rises once every `count` clocks, in
// modes 0 and 4 once when the count runs out. A count of 0 is 65,536 (10,000
// in BCD). Time is the machine's emulated clock; the timer keeps no host time.
// Internal to platform/.

#include <array>
#include <cstdint>

namespace pc {

using Picos = int64_t;

class Pit {
 public:
  static constexpr Picos kNever = INT64_MAX;

  Pit();
  // The BIOS at power-on: channel 0 in mode 3 with a count of 0 (65,536),
  // counting from `now`: IRQ 0 about 18.2 times a second.
  void PowerOn(Picos now);

  void Write(uint16_t port, uint8_t value, Picos now);
  uint8_t Read(uint16_t port, Picos now);

  // When channel 0's output next rises (IRQ 0), or kNever.
  Picos NextEdge() const { return next_edge_; }
  // The edge at NextEdge() has been taken: the next one is scheduled.
  void TakeEdge();
  // The next moment any counter's value changes (a clock of 1,193,182 Hz).
  Picos NextClock(Picos now) const;

 private:
  struct Counter {
    uint8_t mode = 0;
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    bool bcd = false;
    uint32_t count = 0x10000;  // the count in clocks (0 written = 65,536)
    bool counting = false;
    Picos start = 0;          // when the present count began
    Picos period = 0;         // `count` clocks in picoseconds (modes 2, 3)
    uint32_t next_count = 0;  // a count written while counting in modes 2/3: taken at the next reload
    bool write_high = false;  // the next byte written is the high one
    uint8_t low = 0;          // the low byte written, waiting for the high one
    bool read_high = false;
    bool latched = false;
    uint16_t latch = 0;
  };
  void Load(int channel, uint32_t raw, Picos now);
  uint16_t CountNow(const Counter& c, Picos now) const;
  void Schedule();

  std::array<Counter, 3> counters_{};
  Picos next_edge_ = kNever;
};

// The timer's input clock in picoseconds.
Picos PitClocks(uint64_t clocks);

}  // namespace pc
