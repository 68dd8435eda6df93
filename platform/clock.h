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

// Nanoseconds on the host's steady clock.
int64_t HostNanos();

}  // namespace pc::clock
