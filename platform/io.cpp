// Port dispatch and the spin detection that lets a polling program wait
// without burning time: input status 1, the keyboard port, the timer's
// counters, and the polls of the BIOS and DOS services.

#include <algorithm>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {

// Polls that see the same value this many times in a row mean a spin loop.
constexpr int kSpinPolls = 3;

}  // namespace

uint8_t Machine::In(uint16_t port, ReadSite site) {
  uint8_t value = 0xFF;
  const bool color = (vga_.Misc() & 0x01) != 0;
  if (port == kKeyboardData) {
    value = ReadKeyboardPort();
  } else if (port == (color ? kInputStatus1 : kInputStatus1Mono)) {
    value = InputStatus(site);
  } else if (IsVgaPort(port)) {
    ResetSpinCount();
    value = vga_.In(port);
  } else if (port >= kPitChannel0 && port <= kPitControl) {
    // A loop that reads a counter until it has counted far enough: the
    // count changes with every clock of the timer.
    value = pit_.Read(port, now_);
    if (port != kPitControl && Spinning(PollSource::Timer, value)) {
      AdvanceTo(pit_.NextClock(now_));
    }
  } else if (port == kPicCommand || port == kPicMask) {
    ResetSpinCount();
    value = pic_.Read(port);
  } else if (port == kKeyboardControl) {
    ResetSpinCount();
    value = port61_;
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
  } else if (port >= kPitChannel0 && port <= kPitControl) {
    pit_.Write(port, value, now_);
  } else if (port == kPicCommand || port == kPicMask) {
    // An end of interrupt or an unmasked line may let a waiting request in.
    pic_.Write(port, value);
    DeliverInterrupts();
  } else if (port == kKeyboardControl) {
    port61_ = value;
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
// Bit 0 is set while the display is disabled: from the horizontal display
// end of each scan line to the start of the next, and on every line below the
// vertical display end; bit 3 from the retrace start line to its end line.
Machine::Status Machine::StatusAt(Picos t) const {
  if (t >= retrace_start_ && t < retrace_end_) {
    return {static_cast<uint8_t>(kStatusVerticalRetrace | kStatusDisplayDisabled), retrace_end_};
  }
  const Picos blank_until = t < retrace_start_ ? retrace_start_ : frame_end_;
  // Time only moves on: the line is the last one found or a few after it.
  int line = line_hint_;
  if (LineStartAt(line) > t || LineStartAt(line + 4) <= t) {
    line = std::max(0, static_cast<int>(static_cast<double>(t - frame_start_) / (line_s_ * 1e12)));
    while (line > 0 && LineStartAt(line) > t) {
      --line;
    }
  }
  while (LineStartAt(line + 1) <= t) {
    ++line;
  }
  line_hint_ = line;
  if (line >= display_lines_) {
    return {kStatusDisplayDisabled, blank_until};
  }
  Status s;
  const Picos blank = LineDrawnAt(line);
  if (t < blank) {
    s = {0, blank};
  } else {
    s = {kStatusDisplayDisabled, line + 1 < display_lines_ ? LineStartAt(line + 1) : blank_until};
  }
  if (t < retrace_start_ && retrace_start_ < s.until) {
    s.until = retrace_start_;  // a retrace that starts inside the display
  }
  return s;
}

Picos Machine::NextVerticalChange(Picos t) const {
  return t < retrace_start_ ? retrace_start_ : t < retrace_end_ ? retrace_end_ : frame_end_;
}

bool Machine::WaitsOnRetrace(const ReadSite& site) const {
  return std::find(retrace_waits_.begin(), retrace_waits_.end(), site) != retrace_waits_.end();
}

void Machine::NoteRetraceWait(const ReadSite& site) {
  if (!WaitsOnRetrace(site)) {
    std::copy_backward(retrace_waits_.begin(), retrace_waits_.end() - 1, retrace_waits_.end());
    retrace_waits_[0] = site;
  }
}

// A poll that keeps seeing the same value moves the machine to the moment the
// value changes: the next edge of bit 0 or of bit 3. A loop that goes on
// reading at the same place after a move over which only bit 0 changed did
// not stop for it: it waits on the vertical retrace alone, and is moved
// straight to bit 3's next edge instead of through every scan line, then and
// whenever it spins again.
uint8_t Machine::InputStatus(const ReadSite& site) {
  vga_.ResetAttributeFlipFlop();
  if (!status_valid_ || now_ >= status_.until) {
    status_ = StatusAt(now_);
    status_valid_ = true;
  }
  const bool same_loop = status_streak_ && bit0_only_move_ && site == status_site_;
  if (same_loop) {
    NoteRetraceWait(site);
  }
  bit0_only_move_ = false;
  if (same_loop || Spinning(PollSource::Status, status_.value)) {
    const uint8_t before = status_.value;
    AdvanceTo(same_loop || WaitsOnRetrace(site) ? NextVerticalChange(now_) : status_.until);
    status_ = StatusAt(now_);
    status_valid_ = true;
    last_poll_[static_cast<int>(PollSource::Status)] = status_.value;
    poll_seen_[static_cast<int>(PollSource::Status)] = true;
    bit0_only_move_ = (before ^ status_.value) == kStatusDisplayDisabled;
  }
  status_site_ = site;
  status_streak_ = true;
  return status_.value;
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
  if (in_interrupt_ > 0) {
    return keyboard_.Port60();  // a keyboard handler taking its code: no pass of the program's loop
  }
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
