// Port dispatch and the spin detection that lets a polling program wait
// without burning time: input status 1, the keyboard port, and the polls of
// the BIOS and DOS services.

#include <algorithm>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {

// Polls that see the same value this many times in a row mean a spin loop.
constexpr int kSpinPolls = 3;

}  // namespace

uint8_t Machine::In(uint16_t port) {
  uint8_t value = 0xFF;
  const bool colour = (vga_.Misc() & 0x01) != 0;
  if (port == kKeyboardData) {
    value = ReadKeyboardPort();
  } else if (port == (colour ? kInputStatus1 : kInputStatus1Mono)) {
    value = InputStatus();
  } else if (IsVgaPort(port)) {
    ResetSpinCount();
    value = vga_.In(port);
  } else {
    ResetSpinCount();
  }
  Log(IoEvent::Kind::In, port, value);
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  Log(IoEvent::Kind::Out, port, value);
  ResetSpinCount();
  if (IsVgaPort(port)) {
    vga_.Out(port, value);
  }
}

void Machine::OutW(uint16_t port, uint16_t value) {
  Log(IoEvent::Kind::OutW, port, value);
  const bool was = logging_;
  logging_ = false;
  Out(port, static_cast<uint8_t>(value));
  Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
  logging_ = was;
}
uint8_t Machine::InputStatus() {
  auto sample = [this] {
    uint8_t v = 0;
    const Picos into = now_ - frame_start_;
    const int line = line_ps_ > 0 ? static_cast<int>(into / line_ps_) : 0;
    if (now_ >= retrace_start_ && now_ < retrace_end_) {
      v |= kStatusVerticalRetrace | kStatusDisplayDisabled;
    } else if (line >= display_lines_) {
      v |= kStatusDisplayDisabled;
    } else if (line_ps_ > 0 && (into % line_ps_) * line_dots_ >= line_ps_ * display_dots_) {
      v |= kStatusDisplayDisabled;  // past the horizontal display end of the line
    }
    return v;
  };
  vga_.ResetAttributeFlipFlop();
  uint8_t v = sample();
  if (Spinning(PollSource::Status, v)) {
    // Only a retrace edge changes what this port shows: go straight there.
    AdvanceTo(NextRetraceEdge());
    v = sample();
    last_poll_[static_cast<int>(PollSource::Status)] = v;
  }
  return v;
}

bool Machine::Spinning(PollSource source, uint32_t value) {
  const int i = static_cast<int>(source);
  const bool same = poll_seen_[i] && last_poll_[i] == value;
  poll_seen_[i] = true;
  last_poll_[i] = value;
  if (!same) {
    idle_polls_ = 0;
    return false;
  }
  if (++idle_polls_ < kSpinPolls) {
    return false;
  }
  idle_polls_ = 0;
  return true;
}

void Machine::Polled(PollSource source, uint32_t value) {
  if (Spinning(source, value)) {
    Idle();
  }
}

// Reading the keyboard port is the one input a loop that never waits still
// touches. When nothing new has been shown since the previous read (or since
// the mode was set), such a loop is drawing frames no display would ever show:
// paced, the read waits for the next retrace start, so the loop shows one
// frame per refresh. Flat out in a window, emulated time follows the host's:
// it moves to where the host clock has got to since the last read, which is
// no further than the wall clock when the program waited in between. Flat out
// anywhere else time stays virtual: each such frame costs the fixed
// kFlatOutFrame (or one refresh, in a mode slower than 70 Hz), so a run is the
// same on every run and never draws more frames than a paced one.
uint8_t Machine::ReadKeyboardPort() {
  ++frames_drawn_;  // one pass of the program's loop
  if (retraces_ == retraces_at_key_read_) {
    if (config_.speed == Speed::Paced) {
      const uint64_t mark = retraces_;
      while (retraces_ == mark) {
        Idle();
      }
    } else {
      const int64_t elapsed = std::max<int64_t>(0, clock::HostNanos() - host_ns_at_keyport_);
      ++flat_out_frames_;
      flat_out_host_ns_ += elapsed;
      if (display_ != nullptr && display_->RealTime()) {
        AdvanceTo(std::max(now_, emulated_at_keyport_ + elapsed * 1000));
      } else {
        AdvanceTo(now_ + std::max(clock::kFlatOutFrame, frame_end_ - frame_start_));
      }
    }
  }
  MarkLoopStart();
  return keyboard_.Port60();
}

// Where a loop that reads the keyboard port starts again: at each read and at
// each mode set, which begins a new phase of a program. Flat out, the next
// read measures the host's time from here.
void Machine::MarkLoopStart() {
  retraces_at_key_read_ = retraces_;
  emulated_at_keyport_ = now_;
  if (config_.speed == Speed::Max) {
    host_ns_at_keyport_ = clock::HostNanos();
  }
}

}  // namespace pc
