#pragma once
// The clock's constants and the host's monotonic clock, shared by the
// machine's parts (construction, the event timeline, the flat-out keyboard
// poll). Internal to platform/.

#include <cstdint>

namespace pc::clock {

// The PIT's input clock: 1.193182 MHz; the BIOS tick divides it by 65536.
constexpr double kPitHz = 1'193'182.0;
constexpr double kTickSeconds = 65536.0 / kPitHz;
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the BIOS's midnight roll-over

// What one frame of a loop that never waits costs in emulated time when it
// runs flat out with virtual time (headless), in picoseconds: 1/70 s, just
// longer than a refresh of the 70 Hz modes.
constexpr int64_t kFlatOutFrame = 14'285'714'286;

// Nanoseconds on the host's steady clock.
int64_t HostNanos();

}  // namespace pc::clock
