#pragma once
// The emulated PC as a value: memory, VGA, BIOS, DOS, keyboard, clock and the
// run time's heap. A test builds one with the adapter, text rows, clock and
// keys it needs and binds it with MachineScope; the pc:: calls of pc.h then act
// on it. Programs reach the one running machine the same way, through Run().
//
// Time. One emulated clock (picoseconds since power-on) drives the retrace,
// the BIOS tick count and the DOS time of day. It moves only when the program
// waits: a poll of a time-dependent input that keeps seeing the same value
// moves the machine to the next moment at which anything can change (a
// retrace edge, a timer tick, a key event). A window sleeps until the wall
// clock gets there; headless runs jump, so they are deterministic.

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/bios/keyboard.h"
#include "platform/display/display.h"
#include "platform/frame.h"
#include "platform/heap.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/vga/vga.h"

namespace pc {

enum class Speed : uint8_t { Paced, Max };

// A scripted key event by refresh number: press at `press`, release at `release`.
struct ScriptedKey {
  uint8_t scan = 0;
  uint64_t press = 0;
  uint64_t release = 0;
};

// What the BIOS reports about the adapter and the screen found at start-up.
struct MachineConfig {
  // INT 10h 1A00h: answers (AL = 1Ah) with this active display code when present.
  bool has_combination_service = true;
  uint8_t combination_code = 0x08;  // VGA with analog colour display
  // INT 10h 12h/BL=10h: answers with these switch settings (CL) when present.
  bool has_ega_info = true;
  uint8_t ega_switches = 0x09;
  bool ega_mono = false;  // BH of the EGA information
  // Scan lines of the adapter's text screen: 400 on a VGA, 350 on an EGA;
  // 1112h then gives 50 or 43 rows.
  int text_scan_lines = 400;
  // The screen at power-on: BIOS mode and rows (25, or 43/50 with the 8x8 font).
  uint8_t start_mode = 0x03;
  int start_rows = 25;
  // DOS time of day at power-on, seconds since midnight.
  uint32_t clock_seconds = 12 * 3600;
  Speed speed = Speed::Paced;
  std::vector<ScriptedKey> keys;
  // Headless runs end with an error when the program waits for a key that no
  // script will send, or runs on this long after the script's last event.
  bool halt_when_stuck = true;
  double stuck_limit_seconds = 600.0;
  std::string program = "demo";
  // Where DOS file names are looked up; empty: the host's current directory.
  std::string dos_dir;

  // Ready-made adapters for tests.
  static MachineConfig VgaColor();
  static MachineConfig VgaMono();                   // combination code 7, start mode 7
  static MachineConfig EgaColor(uint8_t switches);  // no 1A00h service
  static MachineConfig EgaMono();                   // no 1A00h, switches 0Bh, mode 7, 350 lines
  static MachineConfig Neither(uint8_t mode);       // answers neither service (MDA/CGA)
};

// One recorded machine access, for tests that check an exact sequence.
struct IoEvent {
  enum class Kind : uint8_t { In, Out, OutW, Int };
  Kind kind = Kind::In;
  uint16_t port = 0;   // the port, or the interrupt vector for Int
  uint16_t value = 0;  // value read or written, or AX for Int
  friend bool operator==(const IoEvent&, const IoEvent&) = default;
};

// Thrown through the program when it ends: Exit(), the run time's error
// stop, or the machine giving up on a headless run.
struct ProgramEnd {
  int code = 0;
  std::string message;  // printed on standard error when not empty
};

// Memory that is zero when made, from calloc: the kernel hands out zero pages
// only as they are first touched, so the megabyte of real-mode memory costs a
// short run only the pages it uses.
class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size) : bytes_(static_cast<uint8_t*>(std::calloc(size, 1))) {
    if (bytes_ == nullptr) {
      throw std::bad_alloc();
    }
  }
  ~ZeroedBytes() { std::free(bytes_); }
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;
  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t* bytes_;
};

class Machine final : private InputSink {
 public:
  // A key from the host stays down at least this long in emulated time, about
  // two refreshes, so that a press and release that arrive together (a very
  // quick tap, a remote desktop, a synthetic key) are seen on port 60h by a
  // loop that reads it once a refresh.
  static constexpr Picos kMinKeyHold = 28'500'000'000;

  explicit Machine(MachineConfig config = MachineConfig::VgaColor());
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& Config() const { return config_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Heap& heap() { return heap_; }
  uint8_t* Ram() { return ram_.data(); }

  // Displays and other frame consumers (capture). Not owned.
  void SetDisplay(Display* display) {
    display_ = display;
    realtime_ = display != nullptr && display->RealTime();
  }
  void AddSink(FrameSink* sink) { sinks_.push_back(sink); }

  // The pc.h calls land here.
  uint8_t In(uint16_t port, ReadSite site = ReadSite());
  void Out(uint16_t port, uint8_t value);
  void OutW(uint16_t port, uint16_t value);
  void Int(uint8_t vector, Regs& regs);
  void Move(FarPtr src, FarPtr dst, uint32_t count);
  void Fill(FarPtr dst, uint8_t value, uint32_t count);
  // PUSHF; CALL FAR `target`: a handler the vector table held (chaining).
  void CallFar(FarPtr target);

  // Interrupts: the vector table at 0000:0000, the timer and the
  // interrupt controller (tests look at them).
  FarPtr InterruptVector(uint8_t vector) const;
  void SetInterruptVector(uint8_t vector, FarPtr target);
  const Pic& pic() const { return pic_; }

  // Time.
  Picos Now() const { return now_; }
  double Seconds() const { return static_cast<double>(now_) * 1e-12; }
  uint64_t Refresh() const { return refresh_; }    // refresh (frame) number now running
  uint64_t Retraces() const { return retraces_; }  // vertical retraces begun so far
  // The refreshes that have run to their end, by video mode (the BIOS mode
  // and the frame length its registers gave): a mode's rate is its count
  // over its time, whole refreshes only.
  struct ModeRefreshes {
    uint8_t bios_mode = 0;
    Picos frame = 0;  // one refresh
    uint64_t count = 0;
    Picos time = 0;  // count refreshes of it
    double Hz() const { return time > 0 ? static_cast<double>(count) * 1e12 / static_cast<double>(time) : 0.0; }
  };
  const std::vector<ModeRefreshes>& RefreshesByMode() const { return by_mode_; }
  // The passes of the program's loop, counted where every loop but the
  // credits' looks at the keyboard (port 60h), and of them those drawn flat
  // out (DEMO_SPEED=max, no retrace between two reads) with the host time
  // they took, from which the flat-out frame rate follows.
  struct FrameCounts {
    uint64_t drawn = 0;
    uint64_t flat_out = 0;
    double flat_out_host_seconds = 0;
  };
  FrameCounts Frames() const {
    return {frames_drawn_, flat_out_frames_, static_cast<double>(flat_out_host_ns_) * 1e-9};
  }
  // Move emulated time forward to `t`, handling every event on the way.
  void AdvanceTo(Picos t);
  // Move to the next moment at which any input can change.
  void Idle();
  // Run until `count` more refreshes have begun (tests).
  void RunRefreshes(uint64_t count);
  // Time of day as DOS reports it (from the BIOS tick count).
  struct TimeOfDay {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
  };
  TimeOfDay DosTime() const;
  uint32_t BiosTicks() const;

  // Keys from tests or a display; scan codes of the PC keyboard (set 1).
  void PressKey(uint8_t scan, bool extended = false);
  void ReleaseKey(uint8_t scan, bool extended = false);
  // The user closed the display.
  bool QuitRequested() const { return quit_; }

  // Record every port access and interrupt in order (tests).
  void StartIoLog() {
    io_log_.clear();
    logging_ = true;
  }
  std::vector<IoEvent> StopIoLog() {
    logging_ = false;
    return std::move(io_log_);
  }

  // The picture the VGA shows now.
  Frame Snapshot() const;

  // Console text mirrored to the host (standard output by default).
  void SetConsoleMirror(void (*mirror)(std::string_view)) { console_mirror_ = mirror; }
  void MirrorConsole(std::string_view text) const;

  // State the run time keeps.
  uint16_t startup_mode = 3;  // recorded at start: mode | kFont8x8Flag for > 25 rows
  uint32_t random_seed = 0;

 private:
  // InputSink, for the display.
  void Key(uint8_t scan, bool extended, bool pressed) override;
  void Quit() override;

  // The video BIOS (platform/bios/video*.cpp).
  void InitVideoBios();
  // Interrupts (interrupts.cpp). A hardware interrupt runs its handler
  // with the CPU's interrupt flag clear, as the CPU enters it; requests that
  // come meanwhile wait in the controller until the handler returns.
  void InitInterrupts();
  void RaiseIrq(int irq);
  void DeliverInterrupts();
  void HardwareInterrupt(uint8_t vector);
  // Runs what `target` is: a BIOS or DOS entry, a handler of the program, or
  // an IRET; `vector` names the interrupt in the report when it is nothing.
  void Dispatch(FarPtr target, Regs& r, uint8_t vector);
  void BiosTimer();     // INT 08h
  void BiosKeyboard();  // INT 09h
  void KeyEvent();      // a key event is on port 60h: IRQ 1
  void Bios10(Regs& r);
  void Bios16(Regs& r);
  void Dos21(Regs& r);
  void BiosMode(Regs& r);
  void BiosSetMode(uint8_t mode, bool keep_memory);
  ModeSetOptions BiosModeOptions() const;
  int BiosTextLines() const;
  void BiosCursor(Regs& r);
  void BiosSelectPage(uint8_t page);
  void BiosScroll(const Regs& r, bool up);
  void BiosChar(Regs& r);  // 08h, 09h, 0Ah
  void BiosWriteTeletype(uint8_t ch, uint8_t color, uint8_t page, int attribute = -1);
  void BiosWriteString(const Regs& r);
  void BiosSetColor(const Regs& r);
  void BiosPixel(Regs& r);
  void BiosGraphicsChar(uint8_t ch, uint8_t color, int col, int row, uint8_t page);
  uint8_t BiosGraphicsReadChar(int col, int row, uint8_t page);
  void BiosGraphicsScroll(const Regs& r, bool up, int top, int left, int bottom, int right, int lines);
  void BiosPalette(Regs& r);
  void BiosCharGenerator(Regs& r);
  void BiosLoadRomFont(uint8_t sub, uint8_t block);
  void BiosRelayOut(int height);
  void BiosLoadFont8x8();
  void BiosAdapterInquiry(Regs& r);
  void BiosFunctionality(Regs& r);
  void DosReadNoEcho(Regs& r);
  void DosVector(Regs& r);
  void DosTimeOfDay(Regs& r);
  void SyncBdaTicks();
  // Input status 1 at time t: its value and the next moment it can change.
  struct Status {
    uint8_t value = 0;
    Picos until = 0;
  };
  Status StatusAt(Picos t) const;
  Picos NextVerticalChange(Picos t) const;  // of bit 3 (or the frame's end)
  uint8_t InputStatus(const ReadSite& site);
  uint8_t ReadKeyboardPort();
  void MarkLoopStart();
  void WaitForBufferedKey();  // blocking key reads

  // Polls: note the value a poll saw; repeated equal values mean the program
  // is spinning, and the machine idles forward.
  enum class PollSource : uint8_t { Status, KeyStatusDos, TimeOfDay, Timer, Count };
  // Notes the value; true at the kSpinPolls-th equal value in a row.
  bool Spinning(PollSource source, uint32_t value);
  void Polled(PollSource source, uint32_t value);
  // Anything but a repeated poll: the program is not spinning.
  void ResetSpinCount() {
    idle_polls_ = 0;
    status_streak_ = false;
  }

  // Event bookkeeping.
  enum class Phase : uint8_t { Display, Retrace, AfterRetrace };
  struct HostKey {
    uint8_t scan;
    bool extended;
    bool pressed;
  };
  // Applies the host's key events in order as far as the minimum hold lets
  // them; a release that comes too soon after its press waits (and with it
  // every event behind it) until HostKeysDue().
  void ApplyHostKeys();
  Picos HostKeysDue() const;  // when the first waiting host key event may be applied; -1: none waits
  bool MoreInputComing() const;
  void LatchTiming();
  Picos NextEvent() const;
  Picos NextRetraceEdge() const;  // the next retrace start or end, or the frame's end
  void FireEventsAt(Picos t);
  void BeginRetrace();
  void PresentFrame();
  void BeginFrame();
  // The clock moves to `t`: the scan lines the beam has finished by then are
  // drawn first, with the registers and memory as they were until now.
  void MoveClockTo(Picos t) {
    if (t >= next_line_at_) {
      ScanBeam(t);
    }
    now_ = t;
  }
  void ScanBeam(Picos t);
  bool AnySinkWants() const;
  // When the beam has drawn scan line `line` of this frame: the end of its
  // display-enable period (the start of its horizontal blanking).
  Picos LineDrawnAt(int line) const { return LineStartAt(line) + display_ps_; }
  Picos LineStartAt(int line) const {
    // As the retrace's lines are placed: llround of line x line time, which
    // for these positive values is the same as adding a half and truncating.
    return frame_start_ + static_cast<Picos>(static_cast<double>(line) * line_s_ * 1e12 + 0.5);
  }
  // Scan lines of this frame drawn by time t.
  int LinesDrawnBy(Picos t) const;
  void CheckStuck();
  void Log(IoEvent::Kind kind, uint16_t port, uint16_t value) {
    if (logging_) io_log_.push_back({kind, port, value});
  }

  MachineConfig config_;
  ZeroedBytes ram_;
  Vga vga_;
  Keyboard keyboard_;
  Pit pit_;
  Pic pic_;
  bool interrupts_enabled_ = true;  // the CPU's interrupt flag
  int in_interrupt_ = 0;            // hardware handlers running (nested through waits)
  uint8_t port61_ = 0;
  Heap heap_;
  Display* display_ = nullptr;
  bool realtime_ = false;  // the display's clock is the wall clock
  std::vector<FrameSink*> sinks_;
  void (*console_mirror_)(std::string_view) = nullptr;

  // Time and the frame timeline.
  Picos now_ = 0;
  Picos frame_start_ = 0;
  Picos line_ps_ = 0;
  Picos retrace_start_ = 0;  // absolute times within the current frame
  Picos retrace_end_ = 0;
  Picos frame_end_ = 0;
  int display_lines_ = 400;
  int line_dots_ = 800;     // dots per line, and of them those displayed
  int display_dots_ = 640;  // (input status 1 bit 0 is set for the rest)
  double refresh_hz_ = 0;
  double line_s_ = 0;     // one scan line, in seconds
  Picos display_ps_ = 0;  // its display-enable period
  Phase phase_ = Phase::Display;
  // The frame being drawn as the beam goes: decided at its first line
  // (whether any sink wants it), drawn line by line as the clock passes.
  Frame frame_;
  Vga::Beam beam_;
  bool frame_decided_ = false;
  bool drawing_ = false;
  static constexpr Picos kNever = INT64_MAX;
  Picos next_line_at_ = kNever;  // when the next scan line is finished
  // Counts the times the program may have run (each return from a wait):
  // a row the beam began before the program last ran is checked.
  uint64_t program_runs_ = 1;
  uint64_t beam_runs_ = 0;
  uint64_t refresh_ = 0;
  uint64_t retraces_ = 0;
  std::vector<ModeRefreshes> by_mode_;
  uint8_t frame_mode_ = 0;       // the BIOS mode when this frame's timing was latched
  uint64_t ticks_at_start_ = 0;  // BIOS ticks since midnight at power-on
  uint64_t ticks_ = 0;           // ticks the BIOS's INT 08h has counted since power-on
  size_t next_script_ = 0;       // index into the sorted press/release list
  struct KeyStep {
    uint64_t refresh;
    uint8_t scan;
    bool press;
  };
  std::vector<KeyStep> script_;
  uint64_t last_script_refresh_ = 0;
  Picos last_input_time_ = 0;

  // Spin detection.
  uint32_t last_poll_[static_cast<int>(PollSource::Count)] = {};
  bool poll_seen_[static_cast<int>(PollSource::Count)] = {};
  int idle_polls_ = 0;
  // Input status polls: where the last one was made, whether nothing else
  // happened since, and whether it ended a move over which only bit 0 changed.
  ReadSite status_site_{nullptr, 0, 0};
  bool status_streak_ = false;
  bool bit0_only_move_ = false;
  // The places found to wait on bit 3 alone, most recent first: their next
  // spin goes straight to bit 3's edge.
  std::array<ReadSite, 4> retrace_waits_{ReadSite{nullptr, 0, 0}, ReadSite{nullptr, 0, 0}, ReadSite{nullptr, 0, 0},
                                         ReadSite{nullptr, 0, 0}};
  bool WaitsOnRetrace(const ReadSite& site) const;
  void NoteRetraceWait(const ReadSite& site);
  // Input status 1 as computed last, good until `until` in this frame.
  Status status_{};
  bool status_valid_ = false;
  mutable int line_hint_ = 0;              // the scan line a status was last computed on, this frame
  uint64_t retraces_at_key_read_ = ~0ull;  // as the keyboard port was last read (or a mode set)
  Picos emulated_at_keyport_ = 0;          // and the emulated and host times then (flat out)
  int64_t host_ns_at_keyport_ = 0;
  uint64_t frames_drawn_ = 0;     // keyboard port reads: passes of a program's loop
  uint64_t flat_out_frames_ = 0;  // of them, those that waited for no retrace at DEMO_SPEED=max
  int64_t flat_out_host_ns_ = 0;  // the host time those took

  std::vector<HostKey> host_keys_;  // from the display, not yet on the keyboard
  // When each key (scan code, +80h for E0h-prefixed keys) last went down from the host.
  std::array<Picos, 256> host_pressed_at_{};
  uint8_t dos_pending_scan_ = 0;  // second half of an extended key for DOS 07h
  // The video BIOS's own state: the display combination (1Ah) and the scan
  // lines of the text mode last set, which the font calls lay rows out in.
  uint8_t dcc_active_ = 0, dcc_alternate_ = 0;
  int mode_scan_lines_ = 400;
  bool quit_ = false;
  bool logging_ = false;
  std::vector<IoEvent> io_log_;
};

namespace detail {
// From a signal handler: the running program ends at its next wait with 128 + sig.
void RaiseSignal(int sig);
}  // namespace detail

// The machine the pc:: calls act on.
Machine& Current();
bool HasCurrent();

// Binds a machine for the pc:: calls for as long as it lives.
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

}  // namespace pc
