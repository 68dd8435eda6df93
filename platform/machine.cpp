// The machine: construction, the running machine's binding, the software
// interrupt dispatch, host keys and the picture it shows. The clock and its
// events are in clock.cpp, port dispatch and polling in io.cpp, memory moves
// in memory.cpp.

#include "platform/machine.h"

#include <algorithm>
#include <cmath>

#include "platform/bios/bda.h"
#include "platform/bios/font_rom.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/services.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

}  // namespace

namespace detail {
MemoryView g_memory;
void PlanarWrite(uint32_t linear, uint8_t value) { Current().vga().PlanarWrite(linear - g_memory.window_base, value); }
uint8_t PlanarRead(uint32_t linear) { return Current().vga().PlanarRead(linear - g_memory.window_base); }
MemoryView ViewOf(Machine& m) {
  const Vga::Window w = m.vga().Decoded();
  return {m.Ram(), w.base, w.size};
}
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
      ram_(0x110000 + 16),
      vga_(ram_.data()),
      keyboard_(bda::At(ram_.data(), 0)),
      heap_(0x2000, 0xA000) {
  vga_.OnPlanarChange([this](bool) {
    if (g_current == this) {
      detail::g_memory = detail::ViewOf(*this);
    }
  });
  InstallFontRom(ram_.data());
  bda::Init(ram_.data());
  InitInterrupts();
  InitVideoBios();
  keyboard_.Reset();
  host_pressed_at_.fill(-kMinKeyHold);

  ticks_at_start_ = static_cast<uint64_t>(std::ceil(config_.clock_seconds / clock::kTickSeconds));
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
  MarkLoopStart();
  FireEventsAt(0);
}

// The video BIOS's data after its power-on self test: 256 KiB of video
// memory, the switches, the text modes' scan lines (a VGA's BIOS: 400, and
// the VGA active with display switching), and the graphics fonts' vectors.
void Machine::InitVideoBios() {
  uint8_t* ram = ram_.data();
  *bda::At(ram, bda::kVideoControl) = static_cast<uint8_t>(0x60 | (config_.ega_mono ? 0x02 : 0));
  *bda::At(ram, bda::kVideoSwitches) = static_cast<uint8_t>(config_.ega_switches & 0x0F);
  const int lines = config_.text_scan_lines;
  const uint8_t line_bits = lines == 200 ? 0x80 : lines == 350 ? 0x00 : 0x10;
  const bool vga = config_.has_combination_service;
  const bool mono_display = config_.combination_code == 0x07 || config_.combination_code == 0x0B;
  *bda::At(ram, bda::kVgaFlags) = static_cast<uint8_t>(line_bits | (vga ? 0x41 : 0) | (vga && mono_display ? 0x04 : 0));
  dcc_active_ = config_.combination_code;
  dcc_alternate_ = 0;
  auto vector = [ram](uint16_t at, uint16_t off) {
    ram[at] = static_cast<uint8_t>(off);
    ram[at + 1] = static_cast<uint8_t>(off >> 8);
    ram[at + 2] = static_cast<uint8_t>(kFontRomSegment);
    ram[at + 3] = static_cast<uint8_t>(kFontRomSegment >> 8);
  };
  vector(bda::kFontVectorUpper, kFont8x8Offset + 0x400);
  vector(bda::kFontVectorGraphics, kFont8x8Offset);
}

Machine::~Machine() {
  if (g_current == this) {
    g_current = nullptr;
    detail::g_memory = {};
  }
}

Machine& Current() { return *g_current; }
bool HasCurrent() { return g_current != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(g_current) {
  g_current = &m;
  detail::g_memory = detail::ViewOf(m);
}

MachineScope::~MachineScope() {
  g_current = previous_;
  detail::g_memory = previous_ ? detail::ViewOf(*previous_) : detail::MemoryView{};
}

// A software interrupt goes where its vector points: the BIOS's and DOS's
// own entries, an IRET, or a handler the program installed.
void Machine::Int(uint8_t vector, Regs& regs) {
  Log(IoEvent::Kind::Int, vector, regs.ax);
  Dispatch(InterruptVector(vector), regs, vector);
}
// ---------------------------------------------------------------------------
// Keys.

void Machine::PressKey(uint8_t scan, bool extended) {
  keyboard_.Press(scan, extended, now_);
  KeyEvent();
}
void Machine::ReleaseKey(uint8_t scan, bool extended) {
  keyboard_.Release(scan, extended, now_);
  KeyEvent();
}

void Machine::Key(uint8_t scan, bool extended, bool pressed) { host_keys_.push_back({scan, extended, pressed}); }
void Machine::Quit() { quit_ = true; }

namespace {
size_t HostKeyIndex(uint8_t scan, bool extended) { return static_cast<size_t>((scan & 0x7F) | (extended ? 0x80 : 0)); }
}  // namespace

void Machine::ApplyHostKeys() {
  size_t done = 0;
  for (; done < host_keys_.size(); ++done) {
    const HostKey& k = host_keys_[done];
    Picos& pressed_at = host_pressed_at_[HostKeyIndex(k.scan, k.extended)];
    if (k.pressed) {
      PressKey(k.scan, k.extended);
      pressed_at = now_;
    } else if (now_ < pressed_at + kMinKeyHold) {
      break;  // too soon: the press must stay on the port a while
    } else {
      ReleaseKey(k.scan, k.extended);
    }
  }
  host_keys_.erase(host_keys_.begin(), host_keys_.begin() + static_cast<std::ptrdiff_t>(done));
}

Picos Machine::HostKeysDue() const {
  if (host_keys_.empty()) {
    return -1;
  }
  const HostKey& k = host_keys_.front();
  return host_pressed_at_[HostKeyIndex(k.scan, k.extended)] + kMinKeyHold;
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
      throw ProgramEnd{exit_code::kStuckWaitingForKey, config_.program +
                                                           ": waiting for a key that the key script never sends; "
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
