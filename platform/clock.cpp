// The one clock: the frame timeline latched from the CRT controller, retrace
// edges, BIOS ticks, typematic repeat and scripted keys, and the advance that
// a real-time display turns into sleep.

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>

#include "platform/bios/bda.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {

volatile std::sig_atomic_t g_signal = 0;

}  // namespace

namespace clock {
int64_t HostNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace clock

namespace detail {
void RaiseSignal(int sig) { g_signal = sig; }
}  // namespace detail

void Machine::LatchTiming() {
  const Vga::Timing t = vga_.GetTiming();
  const int lines = std::max(2, t.lines);
  const double line_s = t.LineSeconds() > 0 ? t.LineSeconds() : 800.0 / 25'175'000.0;
  const int start = std::clamp(t.retrace_start, 0, lines - 1);
  const int end = std::clamp(t.retrace_end, start + 1, lines);
  line_ps_ = static_cast<Picos>(std::llround(line_s * 1e12));
  display_lines_ = std::clamp(t.display_lines, 1, lines);
  line_dots_ = std::max(1, t.dots_per_line);
  display_dots_ = std::clamp(t.display_dots, 1, line_dots_);
  retrace_start_ = frame_start_ + static_cast<Picos>(std::llround(start * line_s * 1e12));
  retrace_end_ = frame_start_ + static_cast<Picos>(std::llround(end * line_s * 1e12));
  frame_end_ = frame_start_ + static_cast<Picos>(std::llround(lines * line_s * 1e12));
  refresh_hz_ = 1.0 / (lines * line_s);
  line_s_ = line_s;
  display_ps_ = static_cast<Picos>(std::llround(line_s * 1e12 * display_dots_ / line_dots_));
  frame_mode_ = *bda::At(ram_.data(), bda::kVideoMode);
  phase_ = Phase::Display;
  vga_.BeginScan(beam_, refresh_);
  status_valid_ = false;
  line_hint_ = 0;
  frame_decided_ = false;
  drawing_ = false;
  next_line_at_ = LineDrawnAt(0);
}

int Machine::LinesDrawnBy(Picos t) const {
  if (t < LineDrawnAt(0)) {
    return 0;
  }
  const double into = static_cast<double>(t - frame_start_ - display_ps_) / (line_s_ * 1e12);
  int n = std::clamp(static_cast<int>(into) + 1, 1, display_lines_);
  // The estimate is within a line; the exact moments decide.
  while (n < display_lines_ && LineDrawnAt(n) <= t) {
    ++n;
  }
  while (n > 1 && LineDrawnAt(n - 1) > t) {
    --n;
  }
  return n;
}

bool Machine::AnySinkWants() const {
  bool wanted = false;
  for (FrameSink* s : sinks_) {
    wanted = wanted || s->Wants(refresh_);
  }
  return wanted;
}

// The beam has passed the lines finished by `t`. Whether this frame is drawn
// at all is asked at its first line: a frame no one wants costs nothing.
void Machine::ScanBeam(Picos t) {
  if (!frame_decided_) {
    frame_decided_ = true;
    drawing_ = AnySinkWants();
  }
  if (!drawing_) {
    next_line_at_ = kNever;
    return;
  }
  const int lines = LinesDrawnBy(t);
  vga_.ScanTo(beam_, frame_, lines, beam_runs_ == program_runs_);
  beam_runs_ = program_runs_;
  next_line_at_ = lines < display_lines_ ? LineDrawnAt(lines) : kNever;
}

Picos Machine::NextEvent() const {
  Picos next = NextRetraceEdge();
  next = std::min(next, pit_.NextEdge());
  const Picos repeat = keyboard_.NextRepeat();
  if (repeat >= 0) {
    next = std::min(next, std::max(repeat, now_));
  }
  const Picos held = HostKeysDue();
  if (held >= 0) {
    next = std::min(next, std::max(held, now_));
  }
  return next;
}

Picos Machine::NextRetraceEdge() const {
  return phase_ == Phase::Display ? retrace_start_ : phase_ == Phase::Retrace ? retrace_end_ : frame_end_;
}

// Handle everything due now. A handler run on the way (the timer's, the
// keyboard's) may wait in turn and move the clock: each step looks at the
// clock as it is then.
void Machine::FireEventsAt(Picos /*t*/) {
  if (phase_ == Phase::Display && now_ >= retrace_start_) {
    phase_ = Phase::Retrace;
    BeginRetrace();
  }
  if (phase_ == Phase::Retrace && now_ >= retrace_end_) {
    phase_ = Phase::AfterRetrace;
  }
  if (phase_ == Phase::AfterRetrace && now_ >= frame_end_) {
    BeginFrame();
  }
  // The timer's output edges: IRQ 0, and through the BIOS's INT 08h the tick.
  while (pit_.NextEdge() <= now_) {
    pit_.TakeEdge();
    RaiseIrq(kIrqTimer);
  }
  for (Picos repeat = keyboard_.NextRepeat(); repeat >= 0 && repeat <= now_; repeat = keyboard_.NextRepeat()) {
    keyboard_.Repeat();
    KeyEvent();
  }
  const Picos held = HostKeysDue();
  if (held >= 0 && held <= now_) {
    ApplyHostKeys();
  }
  // Script steps for the refresh now running.
  while (next_script_ < script_.size() && script_[next_script_].refresh <= refresh_) {
    const KeyStep& k = script_[next_script_++];
    if (k.press) {
      PressKey(k.scan);
    } else {
      ReleaseKey(k.scan);
    }
    last_input_time_ = now_;
  }
}

// The picture of the frame whose display just ended goes out; then the CRTC
// latches the start address for the next one.
void Machine::BeginRetrace() {
  ++retraces_;
  PresentFrame();
  vga_.BeginVerticalRetrace();
}

// The frame has been drawn as the beam went; what it still lacks (lines below
// a display end moved down meanwhile) is drawn now. A frame that no sink
// wanted at its first line but one wants now is drawn whole, as things are.
void Machine::PresentFrame() {
  const bool wanted = AnySinkWants();
  if (drawing_) {
    vga_.ScanTo(beam_, frame_, INT_MAX, beam_runs_ == program_runs_);
    drawing_ = false;
  } else if (wanted) {
    vga_.Render(frame_, refresh_);
  }
  next_line_at_ = kNever;
  if (!wanted) {
    return;
  }
  frame_.refresh = refresh_;
  frame_.refresh_hz = refresh_hz_;
  for (FrameSink* s : sinks_) {
    if (s->Wants(refresh_)) {
      s->Present(frame_);
    }
  }
}

void Machine::BeginFrame() {
  // The refresh that ends ran as latched at its start.
  const Picos length = frame_end_ - frame_start_;
  auto same = [&](const ModeRefreshes& m) { return m.bios_mode == frame_mode_ && m.frame == length; };
  auto it = std::find_if(by_mode_.begin(), by_mode_.end(), same);
  if (it == by_mode_.end()) {
    it = by_mode_.insert(by_mode_.end(), ModeRefreshes{.bios_mode = frame_mode_, .frame = length});
  }
  ++it->count;
  it->time += length;
  ++refresh_;
  frame_start_ = frame_end_;
  LatchTiming();
}

void Machine::AdvanceTo(Picos t) {
  const bool realtime = realtime_;
  while (true) {
    if (g_signal != 0) {
      const int sig = g_signal;
      g_signal = 0;
      throw ProgramEnd{exit_code::kSignalBase + sig, ""};
    }
    const Picos next = NextEvent();
    const Picos target = std::min(next, t);
    if (target <= now_ && next > t) {
      break;
    }
    // A real-time display sleeps only up to what someone can see: a retrace
    // start (a new picture) or the end of this advance. Timer ticks and the
    // other edges on the way are bookkeeping the waiting program cannot
    // observe before the advance returns, so they cost no wake-up.
    const bool picture_due = next <= t && phase_ == Phase::Display && next == retrace_start_;
    if (realtime && (picture_due || next > t || next == t)) {
      const Picos reached = display_->Idle(now_, target, *this);
      if (quit_) {
        throw ProgramEnd{0, ""};
      }
      if (reached < target) {
        MoveClockTo(std::max(now_, reached));
        ApplyHostKeys();
        ++program_runs_;
        return;
      }
      MoveClockTo(std::max(now_, target));  // keys handed over now are pressed at the time reached
      ApplyHostKeys();
    }
    MoveClockTo(std::max(now_, target));
    if (next <= t) {
      FireEventsAt(now_);
    } else {
      break;
    }
  }
  CheckStuck();
  ++program_runs_;
}

void Machine::Idle() { AdvanceTo(NextEvent()); }

void Machine::RunRefreshes(uint64_t count) {
  const uint64_t target = refresh_ + count;
  while (refresh_ < target) {
    Idle();
  }
}

void Machine::CheckStuck() {
  if (!config_.halt_when_stuck || realtime_) {
    return;
  }
  if (next_script_ < script_.size()) {
    return;
  }
  const Picos limit = last_input_time_ + static_cast<Picos>(config_.stuck_limit_seconds * 1e12);
  if (now_ > limit) {
    throw ProgramEnd{exit_code::kStuckRunning,
                     config_.program + ": still running " +
                         std::to_string(static_cast<int>(config_.stuck_limit_seconds)) +
                         " emulated seconds after the last scripted key; ending the headless run"};
  }
}

uint32_t Machine::BiosTicks() const { return static_cast<uint32_t>((ticks_at_start_ + ticks_) % clock::kTicksPerDay); }

Machine::TimeOfDay Machine::DosTime() const {
  // DOS turns the tick count into hundredths of a second since midnight.
  const uint64_t cs = static_cast<uint64_t>(BiosTicks()) * 6'553'600ull / 1'193'182ull;
  TimeOfDay t;
  t.hour = static_cast<uint8_t>(cs / 360000);
  t.minute = static_cast<uint8_t>(cs / 6000 % 60);
  t.second = static_cast<uint8_t>(cs / 100 % 60);
  t.hundredths = static_cast<uint8_t>(cs % 100);
  return t;
}

void Machine::SyncBdaTicks() {
  const uint64_t total = ticks_at_start_ + ticks_;
  bda::SetTicks(ram_.data(), static_cast<uint32_t>(total % clock::kTicksPerDay), total >= clock::kTicksPerDay);
}
}  // namespace pc
