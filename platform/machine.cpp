// The machine: construction, port dispatch, the one clock and its events, and
// the spin detection that lets a polling program wait without burning time.

#include "platform/machine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

#include "platform/bda.h"
#include "platform/font_rom.h"
#include "platform/ports.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

// The PIT's input clock: 1.193182 MHz; the BIOS tick divides it by 65536.
constexpr double kPitHz = 1'193'182.0;
constexpr double kTickSeconds = 65536.0 / kPitHz;
constexpr uint32_t kTicksPerDay = 0x1800B0;  // the BIOS's midnight roll-over

// Polls that see the same value this many times in a row mean a spin loop.
constexpr int kSpinPolls = 3;

int64_t HostNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

volatile std::sig_atomic_t g_signal = 0;

}  // namespace

namespace detail {
MemoryView g_memory;
void PlanarWrite(uint32_t linear, uint8_t value) {
  Current().vga().PlanarWrite(static_cast<uint16_t>(linear - kWindowBase), value);
}
uint8_t PlanarRead(uint32_t linear) {
  return Current().vga().PlanarRead(static_cast<uint16_t>(linear - kWindowBase));
}
void RaiseSignal(int sig) { g_signal = sig; }
}  // namespace detail

// ---------------------------------------------------------------------------
// Ready-made adapters.

MachineConfig MachineConfig::VgaColor() { return MachineConfig{}; }

MachineConfig MachineConfig::VgaMono() {
  MachineConfig c;
  c.combination_code = 0x07;
  c.ega_mono = true;
  c.start_mode = 0x07;
  return c;
}

MachineConfig MachineConfig::EgaColor(uint8_t switches) {
  MachineConfig c;
  c.has_combination_service = false;
  c.ega_switches = switches;
  c.text_scan_lines = 350;
  return c;
}

MachineConfig MachineConfig::EgaMono() {
  MachineConfig c;
  c.has_combination_service = false;
  c.ega_switches = 0x0B;
  c.ega_mono = true;
  c.text_scan_lines = 350;
  c.start_mode = 0x07;
  return c;
}

MachineConfig MachineConfig::Neither(uint8_t mode) {
  MachineConfig c;
  c.has_combination_service = false;
  c.has_ega_info = false;
  c.start_mode = mode;
  return c;
}

// ---------------------------------------------------------------------------

Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      ram_(0x110000 + 16, 0),
      vga_(ram_.data()),
      keyboard_(ram_.data() + 0x400),
      heap_(0x2000, 0xA000) {
  vga_.OnPlanarChange([this](bool planar) {
    if (g_current == this) {
      detail::g_memory.planar = planar;
    }
  });
  InstallFontRom(ram_.data());
  bda::Init(ram_.data());
  keyboard_.Reset();

  tick_ps_ = static_cast<Picos>(std::llround(kTickSeconds * 1e12));
  ticks_at_start_ = static_cast<uint64_t>(std::ceil(config_.clock_seconds / kTickSeconds));
  SyncBdaTicks();

  for (const ScriptedKey& k : config_.keys) {
    script_.push_back({k.press, k.scan, true});
    script_.push_back({k.release, k.scan, false});
  }
  std::stable_sort(script_.begin(), script_.end(),
                   [](const KeyStep& a, const KeyStep& b) { return a.refresh < b.refresh; });
  if (!script_.empty()) {
    last_script_refresh_ = script_.back().refresh;
  }

  // The screen the machine starts with: the BIOS's mode, then the 8x8 font
  // for a 43- or 50-row start-up screen.
  BiosSetMode(config_.start_mode, false);
  if (config_.start_rows > 25) {
    BiosLoadFont8x8();
  }
  // The run time records the text mode found at start.
  startup_mode = static_cast<uint16_t>(config_.start_mode | (config_.start_rows > 25 ? kFont8x8Flag : 0));

  LatchTiming();
  presents_at_keyport_ = presents_;
  host_ns_at_keyport_ = HostNanos();
  FireEventsAt(0);
}

Machine::~Machine() {
  if (g_current == this) {
    g_current = nullptr;
    detail::g_memory = {};
  }
}

Machine& Current() {
  return *g_current;
}
bool HasCurrent() { return g_current != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(g_current) {
  g_current = &m;
  detail::g_memory = {m.Ram(), m.vga().Planar()};
}

MachineScope::~MachineScope() {
  g_current = previous_;
  detail::g_memory = previous_ ? detail::MemoryView{previous_->Ram(), previous_->vga().Planar()}
                               : detail::MemoryView{};
}

// ---------------------------------------------------------------------------
// Ports.

uint8_t Machine::In(uint16_t port) {
  uint8_t value = 0xFF;
  const bool colour = (vga_.Misc() & 0x01) != 0;
  if (port == kKeyboardData) {
    value = ReadKeyboardPort();
  } else if (port == (colour ? kInputStatus1 : kInputStatus1Mono)) {
    value = InputStatus();
  } else if ((port >= 0x3C0 && port <= 0x3CF) || port == kCrtcIndex || port == kCrtcData ||
             port == kCrtcIndexMono || port == kCrtcDataMono) {
    Interacted();
    value = vga_.In(port);
  } else {
    Interacted();
  }
  Log(IoEvent::Kind::In, port, value);
  return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
  Log(IoEvent::Kind::Out, port, value);
  Interacted();
  if ((port >= 0x3C0 && port <= 0x3CF) || port == kCrtcIndex || port == kCrtcData || port == kCrtcIndexMono ||
      port == kCrtcDataMono) {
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

void Machine::Int(uint8_t vector, Regs& regs) {
  Log(IoEvent::Kind::Int, vector, regs.ax);
  switch (vector) {
    case 0x10:
      Interacted();
      Bios10(regs);
      break;
    case 0x16:
      Bios16(regs);
      break;
    case 0x21:
      Dos21(regs);
      break;
    default:
      Interacted();
      break;
  }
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
    } else if (line_ps_ > 0 && (into % line_ps_) * 5 >= line_ps_ * 4) {
      v |= kStatusDisplayDisabled;  // the horizontal blank at the end of each line
    }
    return v;
  };
  vga_.ResetAttributeFlipFlop();
  uint8_t v = sample();
  if (poll_seen_[0] && last_poll_[0] == v) {
    if (++idle_polls_ >= kSpinPolls) {
      idle_polls_ = 0;
      // Only a retrace edge changes what this port shows: go straight there.
      AdvanceTo(NextRetraceEdge());
      v = sample();
    }
  } else {
    idle_polls_ = 0;
  }
  poll_seen_[0] = true;
  last_poll_[0] = v;
  return v;
}

void Machine::Polled(PollSource source, uint32_t value) {
  const int i = static_cast<int>(source);
  if (poll_seen_[i] && last_poll_[i] == value) {
    if (++idle_polls_ >= kSpinPolls) {
      idle_polls_ = 0;
      Idle();
    }
  } else {
    idle_polls_ = 0;
  }
  poll_seen_[i] = true;
  last_poll_[i] = value;
}

// Reading the keyboard port is the one input a loop that never waits still
// touches. When nothing new has been shown since the previous read (or since
// the mode was set), such a loop is drawing frames no display would ever show:
// paced, the read waits for the next retrace start, so the loop shows one
// frame per refresh; flat out, emulated time follows the host's.
uint8_t Machine::ReadKeyboardPort() {
  if (presents_ == presents_at_keyport_) {
    if (config_.speed == Speed::Paced) {
      const uint64_t mark = presents_;
      while (presents_ == mark) {
        Idle();
      }
    } else {
      const int64_t host = HostNanos();
      const int64_t elapsed = std::max<int64_t>(0, host - host_ns_at_keyport_);
      AdvanceTo(now_ + elapsed * 1000);
    }
  }
  presents_at_keyport_ = presents_;
  host_ns_at_keyport_ = HostNanos();
  return keyboard_.Port60();
}

// ---------------------------------------------------------------------------
// Memory moves.

void Machine::Move(FarPtr src, FarPtr dst, uint32_t count) {
  Interacted();
  const uint32_t s = Linear(src.seg, src.off), d = Linear(dst.seg, dst.off);
  const bool wraps = src.off + count > 0x10000u || dst.off + count > 0x10000u;
  auto touches_window = [&](uint32_t a) {
    return a < detail::kWindowBase + detail::kWindowSize && a + count > detail::kWindowBase;
  };
  const bool planar = vga_.Planar() && (touches_window(s) || touches_window(d));
  const bool forward_overlap = d > s && d < s + count;  // REP MOVSB repeats the first bytes
  if (!wraps && !planar && !forward_overlap) {
    std::memmove(ram_.data() + d, ram_.data() + s, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const auto so = static_cast<uint16_t>(src.off + i), dof = static_cast<uint16_t>(dst.off + i);
    Poke(dst.seg, dof, Peek(src.seg, so));
  }
}

void Machine::Fill(FarPtr dst, uint8_t value, uint32_t count) {
  Interacted();
  const uint32_t d = Linear(dst.seg, dst.off);
  const bool wraps = dst.off + count > 0x10000u;
  const bool planar = vga_.Planar() && d < detail::kWindowBase + detail::kWindowSize &&
                      d + count > detail::kWindowBase;
  if (!wraps && !planar) {
    std::memset(ram_.data() + d, value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Poke(dst.seg, static_cast<uint16_t>(dst.off + i), value);
  }
}

// ---------------------------------------------------------------------------
// Time.

void Machine::LatchTiming() {
  const Vga::Timing t = vga_.GetTiming();
  const int lines = std::max(2, t.lines);
  const double line_s = t.LineSeconds() > 0 ? t.LineSeconds() : 800.0 / 25'175'000.0;
  const int start = std::clamp(t.retrace_start, 0, lines - 1);
  const int end = std::clamp(t.retrace_end, start + 1, lines);
  line_ps_ = static_cast<Picos>(std::llround(line_s * 1e12));
  display_lines_ = std::clamp(t.display_lines, 1, lines);
  retrace_start_ = frame_start_ + static_cast<Picos>(std::llround(start * line_s * 1e12));
  retrace_end_ = frame_start_ + static_cast<Picos>(std::llround(end * line_s * 1e12));
  frame_end_ = frame_start_ + static_cast<Picos>(std::llround(lines * line_s * 1e12));
  refresh_hz_ = 1.0 / (lines * line_s);
  phase_ = Phase::Display;
}

Picos Machine::NextEvent() const {
  Picos next = NextRetraceEdge();
  next = std::min(next, static_cast<Picos>(ticks_ + 1) * tick_ps_);
  const Picos repeat = keyboard_.NextRepeat();
  if (repeat >= 0) {
    next = std::min(next, std::max(repeat, now_));
  }
  return next;
}

Picos Machine::NextRetraceEdge() const {
  return phase_ == Phase::Display ? retrace_start_ : phase_ == Phase::Retrace ? retrace_end_ : frame_end_;
}

// Handle everything due at time `t` (== now_).
void Machine::FireEventsAt(Picos t) {
  if (phase_ == Phase::Display && t >= retrace_start_) {
    phase_ = Phase::Retrace;
    BeginRetrace();
  }
  if (phase_ == Phase::Retrace && t >= retrace_end_) {
    phase_ = Phase::AfterRetrace;
  }
  if (phase_ == Phase::AfterRetrace && t >= frame_end_) {
    BeginFrame();
  }
  while (static_cast<Picos>(ticks_ + 1) * tick_ps_ <= t) {
    ++ticks_;
    SyncBdaTicks();
  }
  const Picos repeat = keyboard_.NextRepeat();
  if (repeat >= 0 && repeat <= t) {
    keyboard_.Repeat(t);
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

void Machine::BeginRetrace() {
  ++retraces_;
  ++presents_;
  bool wanted = false;
  for (FrameSink* s : sinks_) {
    wanted = wanted || s->Wants(refresh_);
  }
  if (!wanted) {
    return;
  }
  vga_.Render(frame_, refresh_);
  frame_.refresh = refresh_;
  frame_.refresh_hz = refresh_hz_;
  for (FrameSink* s : sinks_) {
    if (s->Wants(refresh_)) {
      s->Present(frame_);
    }
  }
}

void Machine::BeginFrame() {
  ++refresh_;
  frame_start_ = frame_end_;
  LatchTiming();
}

void Machine::AdvanceTo(Picos t) {
  const bool realtime = display_ != nullptr && display_->RealTime();
  while (true) {
    if (g_signal != 0) {
      const int sig = g_signal;
      g_signal = 0;
      throw ProgramEnd{128 + sig, ""};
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
        now_ = std::max(now_, reached);
        ApplyHostKeys();
        return;
      }
      ApplyHostKeys();
    }
    now_ = std::max(now_, target);
    if (next <= t) {
      FireEventsAt(now_);
    } else {
      break;
    }
  }
  CheckStuck();
}

void Machine::Idle() { AdvanceTo(NextEvent()); }

void Machine::RunRefreshes(uint64_t count) {
  const uint64_t target = refresh_ + count;
  while (refresh_ < target) {
    Idle();
  }
}

void Machine::CheckStuck() {
  if (!config_.halt_when_stuck || (display_ != nullptr && display_->RealTime())) {
    return;
  }
  if (next_script_ < script_.size()) {
    return;
  }
  const Picos limit = last_input_time_ + static_cast<Picos>(config_.stuck_limit_seconds * 1e12);
  if (now_ > limit) {
    throw ProgramEnd{124, config_.program + ": still running " +
                              std::to_string(static_cast<int>(config_.stuck_limit_seconds)) +
                              " emulated seconds after the last scripted key; ending the headless run"};
  }
}

uint32_t Machine::BiosTicks() const {
  return static_cast<uint32_t>((ticks_at_start_ + ticks_) % kTicksPerDay);
}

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
  bda::SetTicks(ram_.data(), static_cast<uint32_t>(total % kTicksPerDay), total >= kTicksPerDay);
}

// ---------------------------------------------------------------------------
// Keys.

void Machine::PressKey(uint8_t scan, bool extended) { keyboard_.Press(scan, extended, now_); }
void Machine::ReleaseKey(uint8_t scan, bool extended) { keyboard_.Release(scan, extended, now_); }

void Machine::Key(uint8_t scan, bool extended, bool pressed) { host_keys_.push_back({scan, extended, pressed}); }
void Machine::Quit() { quit_ = true; }

void Machine::ApplyHostKeys() {
  for (const HostKey& k : host_keys_) {
    if (k.pressed) {
      PressKey(k.scan, k.extended);
    } else {
      ReleaseKey(k.scan, k.extended);
    }
  }
  host_keys_.clear();
}

bool Machine::MoreInputComing() const {
  if (display_ != nullptr && display_->RealTime()) {
    return true;
  }
  return next_script_ < script_.size() || keyboard_.NextRepeat() >= 0;
}

void Machine::WaitForBufferedKey() {
  while (!keyboard_.HasKey()) {
    if (!MoreInputComing() && config_.halt_when_stuck) {
      throw ProgramEnd{125, config_.program + ": waiting for a key that the key script never sends; "
                                              "ending the headless run"};
    }
    Idle();
  }
}

// ---------------------------------------------------------------------------

Frame Machine::Snapshot() const {
  Frame f;
  vga_.Render(f, refresh_);
  f.refresh = refresh_;
  f.refresh_hz = refresh_hz_;
  return f;
}

void Machine::MirrorConsole(std::string_view text) const {
  if (console_mirror_ != nullptr) {
    console_mirror_(text);
  }
}

}  // namespace pc
