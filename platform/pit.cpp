// The interval timer: counts written through the control word's access mode,
// the count latch, and channel 0's output edges on the emulated clock.

#include "platform/pit.h"

#include <cmath>

#include "platform/clock.h"
#include "platform/ports.h"

namespace pc {

namespace {

uint32_t FromBcd(uint16_t v) {
  return static_cast<uint32_t>((v >> 12) * 1000 + ((v >> 8) & 15) * 100 + ((v >> 4) & 15) * 10 + (v & 15));
}

uint16_t ToBcd(uint32_t v) {
  v %= 10000;
  return static_cast<uint16_t>(((v / 1000) << 12) | (((v / 100) % 10) << 8) | (((v / 10) % 10) << 4) | (v % 10));
}

// Whole clocks of the timer's input from `from` to `to`.
uint64_t ClocksBetween(Picos from, Picos to) {
  return to <= from ? 0 : static_cast<uint64_t>(static_cast<double>(to - from) * 1e-12 * clock::kPitHz);
}

}  // namespace

// As the BIOS tick has always been computed: clocks over the input rate.
Picos PitClocks(uint64_t clocks) {
  return static_cast<Picos>(std::llround(static_cast<double>(clocks) / clock::kPitHz * 1e12));
}

Pit::Pit() {
  for (Counter& c : counters_) {
    c.period = PitClocks(c.count);
  }
}

void Pit::PowerOn(Picos now) {
  Write(kPitControl, kPitLowHigh | kPitMode3, now);
  Write(kPitChannel0, 0, now);
  Write(kPitChannel0, 0, now);
}

void Pit::Write(uint16_t port, uint8_t value, Picos now) {
  if (port == kPitControl) {
    const int channel = value >> 6;
    if (channel == 3) {
      return;  // the 8254's read-back command: not used by the PC's software here
    }
    Counter& c = counters_[static_cast<size_t>(channel)];
    const uint8_t access = (value >> 4) & 3;
    if (access == 0) {
      // Latch: the count of this moment stays readable until read.
      if (!c.latched) {
        c.latched = true;
        c.latch = CountNow(c, now);
        c.read_high = false;
      }
      return;
    }
    // A new control word stops the counter until its count is written.
    uint8_t mode = (value >> 1) & 7;
    c.mode = mode > 5 ? static_cast<uint8_t>(mode - 4) : mode;
    c.access = access;
    c.bcd = (value & 1) != 0;
    c.counting = false;
    c.next_count = 0;
    c.write_high = false;
    c.read_high = false;
    c.latched = false;
    if (channel == 0) {
      Schedule();
    }
    return;
  }
  if (port < kPitChannel0 || port > kPitChannel2) {
    return;
  }
  const int channel = port - kPitChannel0;
  Counter& c = counters_[static_cast<size_t>(channel)];
  switch (c.access) {
    case 1:
      Load(channel, value, now);
      break;
    case 2:
      Load(channel, static_cast<uint32_t>(value) << 8, now);
      break;
    default:
      if (!c.write_high) {
        c.low = value;
        c.write_high = true;
      } else {
        c.write_high = false;
        Load(channel, c.low | (static_cast<uint32_t>(value) << 8), now);
      }
      break;
  }
}

// A whole count written. In modes 2 and 3 a running counter finishes its
// period first and reloads with the new count; otherwise counting starts now.
void Pit::Load(int channel, uint32_t raw, Picos now) {
  Counter& c = counters_[static_cast<size_t>(channel)];
  const uint32_t count = raw == 0 ? (c.bcd ? 10000u : 0x10000u) : (c.bcd ? FromBcd(static_cast<uint16_t>(raw)) : raw);
  if (c.counting && (c.mode == 2 || c.mode == 3)) {
    c.next_count = count;
    return;
  }
  c.count = count;
  c.period = PitClocks(count);
  c.counting = true;
  c.start = now;
  c.next_count = 0;
  if (channel == 0) {
    Schedule();
  }
}

void Pit::Schedule() {
  const Counter& c = counters_[0];
  if (!c.counting) {
    next_edge_ = kNever;
  } else if (c.mode == 2 || c.mode == 3) {
    next_edge_ = c.start + c.period;  // the output rises at the end of every period
  } else if (c.mode == 0 || c.mode == 4) {
    next_edge_ = c.start + c.period;  // once, when the count runs out
  } else {
    next_edge_ = kNever;  // modes 1 and 5 wait for a gate edge that channel 0 never gets
  }
}

void Pit::TakeEdge() {
  Counter& c = counters_[0];
  if (c.mode == 2 || c.mode == 3) {
    c.start += c.period;
    if (c.next_count != 0) {
      c.count = c.next_count;
      c.period = PitClocks(c.count);
      c.next_count = 0;
    }
    next_edge_ = c.start + c.period;
  } else {
    next_edge_ = kNever;
  }
}

// What the counter holds at `now`: modes 2 and 3 count down from the count
// and reload (mode 3 by two a clock, twice a period); modes 0 and 4 count
// down through 0 and go on from FFFFh.
uint16_t Pit::CountNow(const Counter& c, Picos now) const {
  uint32_t v = c.count;
  if (c.counting) {
    const uint64_t elapsed = ClocksBetween(c.start, now);
    switch (c.mode) {
      case 2:
        v = c.count - static_cast<uint32_t>(elapsed % c.count);
        break;
      case 3: {
        const uint32_t half = (c.count + 1) / 2;
        v = c.count - 2 * static_cast<uint32_t>(elapsed % half);
        break;
      }
      case 0:
      case 4:
        v = static_cast<uint32_t>((c.count - elapsed) & 0xFFFF);
        break;
      default:
        break;
    }
  }
  return c.bcd ? ToBcd(v) : static_cast<uint16_t>(v);
}

uint8_t Pit::Read(uint16_t port, Picos now) {
  if (port < kPitChannel0 || port > kPitChannel2) {
    return 0xFF;
  }
  Counter& c = counters_[static_cast<size_t>(port - kPitChannel0)];
  const uint16_t v = c.latched ? c.latch : CountNow(c, now);
  uint8_t byte = 0;
  switch (c.access) {
    case 1:
      byte = static_cast<uint8_t>(v);
      c.latched = false;
      break;
    case 2:
      byte = static_cast<uint8_t>(v >> 8);
      c.latched = false;
      break;
    default:
      byte = c.read_high ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v);
      if (c.read_high) {
        c.latched = false;
      }
      c.read_high = !c.read_high;
      break;
  }
  return byte;
}

Picos Pit::NextClock(Picos now) const {
  const Picos base = counters_[0].start;
  const uint64_t k = ClocksBetween(base, now) + 1;
  Picos at = base + PitClocks(k);
  if (at <= now) {
    at = now + 1;
  }
  return at;
}

}  // namespace pc
