#pragma once
// The emulated PC as the programs and demolib see it: I/O ports, software
// interrupts with a register set, real-mode memory by segment:offset, and the
// run time's services. This header is the whole of what code above platform/
// may call (ports.h, services.h and bios_data.h only name its numbers); it
// never names a host facility.
//
// Every call acts on the machine that is running (see machine.h). Programs and
// demolib talk to it the way a DOS program talks to a PC.

#include <cstdint>
#include <span>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace pc {

// ---------------------------------------------------------------------------
// Registers for INT nn. Only the registers the BIOS and DOS services use.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;

  uint8_t AL() const { return static_cast<uint8_t>(ax); }
  uint8_t AH() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t BL() const { return static_cast<uint8_t>(bx); }
  uint8_t BH() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t CL() const { return static_cast<uint8_t>(cx); }
  uint8_t CH() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t DL() const { return static_cast<uint8_t>(dx); }
  uint8_t DH() const { return static_cast<uint8_t>(dx >> 8); }
  void SetAL(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void SetAH(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetBL(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void SetBH(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void SetCL(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void SetCH(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void SetDL(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
  void SetDH(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
};

// ---------------------------------------------------------------------------
// I/O ports. A 16-bit write sends the low byte to `port` and the high byte to
// `port + 1`, the way OUT DX,AX does on an 8-bit ISA device: index then data.
//
// Where in the program a port is read, filled in by the compiler at each
// call: the machine knows a polling loop by it, as an emulator knows one by
// its instruction pointer. A loop that keeps reading input status 1 at one
// place while bit 0 changes under it waits for bit 3 alone; one that stops
// at each change of bit 0 (a loop per edge) is moved on from edge to edge.
struct ReadSite {
  const char* file;
  unsigned line, column;
#if defined(__cpp_lib_source_location)
  constexpr ReadSite(std::source_location at = std::source_location::current())
      : file(at.file_name()), line(at.line()), column(at.column()) {}
  constexpr ReadSite(const char* f, unsigned l, unsigned c) : file(f), line(l), column(c) {}
#else
  constexpr ReadSite(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE(), unsigned c = __builtin_COLUMN())
      : file(f), line(l), column(c) {}
#endif
  friend constexpr bool operator==(const ReadSite& a, const ReadSite& b) {
    return a.line == b.line && a.column == b.column && a.file == b.file;
  }
};
uint8_t In(uint16_t port, ReadSite site = ReadSite());
void Out(uint16_t port, uint8_t value);
void OutW(uint16_t port, uint16_t value);

// Software interrupt: 10h (video BIOS), 16h (keyboard BIOS), 21h (DOS), or
// any other vector, through the vector table at 0000:0000 (an IRET where
// nothing is installed).
void Int(uint8_t vector, Regs& regs);

// ---------------------------------------------------------------------------
// Real-mode memory. Linear address = segment * 16 + offset; offsets wrap
// within their segment for multi-byte accesses and moves.
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  friend bool operator==(const FarPtr&, const FarPtr&) = default;
};

constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return (static_cast<uint32_t>(seg) << 4) + off; }

namespace detail {
// The running machine's memory, exposed so that byte accesses stay inline.
// [window_base, window_base + window_size) is the video window while the VGA
// decodes it through its planes (chain-4 off, a plane masked off, the CGA
// modes' odd/even addressing with a write mode set): then accesses there go
// to the VGA. window_size is 0 while every window byte is plain RAM.
struct MemoryView {
  uint8_t* ram = nullptr;
  uint32_t window_base = 0;
  uint32_t window_size = 0;
  bool Decoded(uint32_t linear) const { return linear - window_base < window_size; }
  bool Touches(uint32_t linear, uint32_t count) const {
    return window_size != 0 && linear < window_base + window_size && linear + count > window_base;
  }
};
extern MemoryView g_memory;
void PlanarWrite(uint32_t linear, uint8_t value);
uint8_t PlanarRead(uint32_t linear);
}  // namespace detail

inline uint8_t Peek(uint16_t seg, uint16_t off) {
  const uint32_t a = Linear(seg, off);
  if (detail::g_memory.Decoded(a)) {
    return detail::PlanarRead(a);
  }
  return detail::g_memory.ram[a];
}

inline void Poke(uint16_t seg, uint16_t off, uint8_t value) {
  const uint32_t a = Linear(seg, off);
  if (detail::g_memory.Decoded(a)) {
    detail::PlanarWrite(a, value);
    return;
  }
  detail::g_memory.ram[a] = value;
}

// A direct host view of `count` bytes of emulated memory from `at`, for a loop
// that writes (or reads) a run of plain RAM without a check per byte, the way
// an emulator maps a page of RAM straight into host memory. Empty when the
// run would wrap at the end of its segment, or when it touches the graphics
// window while the VGA decodes it through its planes: the caller then goes
// byte by byte through Poke/Peek, which wrap and route as the PC does. The
// view holds only until the next call into the machine (a mode set may make
// the window planar).
inline std::span<uint8_t> HostSpan(FarPtr at, uint32_t count) {
  if (at.off + count > 0x10000u) {
    return {};
  }
  const uint32_t a = Linear(at.seg, at.off);
  if (detail::g_memory.Touches(a, count)) {
    return {};
  }
  return {detail::g_memory.ram + a, count};
}

inline uint16_t PeekW(uint16_t seg, uint16_t off) {
  return static_cast<uint16_t>(Peek(seg, off) | (Peek(seg, static_cast<uint16_t>(off + 1)) << 8));
}
inline void PokeW(uint16_t seg, uint16_t off, uint16_t value) {
  Poke(seg, off, static_cast<uint8_t>(value));
  Poke(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(value >> 8));
}
inline uint8_t Peek(FarPtr p) { return Peek(p.seg, p.off); }
inline void Poke(FarPtr p, uint8_t v) { Poke(p.seg, p.off, v); }

// REP MOVS upwards: `count` bytes from src to dst, lowest address first, so an
// overlapping move to a lower address is safe (and one to a higher address
// repeats the first bytes, as the string instruction does).
void Move(FarPtr src, FarPtr dst, uint32_t count);
// REP STOSB: `count` bytes of `value` upwards from dst.
void Fill(FarPtr dst, uint8_t value, uint32_t count);

// ---------------------------------------------------------------------------
// Interrupt handlers of the program, installed the DOS way. A handler is a
// function of the program; HandlerAddress gives the far address that stands
// for it, which INT 21h AH=25h puts into the vector table (AL the vector,
// DS:DX the address). AH=35h gives the address a vector holds (ES:BX), and
// CallFar runs what stands there, as PUSHF; CALL FAR does, so a handler calls
// the one it replaced (chaining) and returns from it. A hardware interrupt
// (the timer's IRQ 0 as INT 08h, the keyboard's IRQ 1 as INT 09h) runs its
// handler when the emulated clock passes its moment, that is while the
// program waits; the handler runs with interrupts off and ends its interrupt
// at the controller (Out(kPicCommand, kPicEoi)) unless the handler it chains
// to does. A loop that waits for something only a handler changes must
// still wait on the machine (poll a port, the clock, a key), or time stands.
using Handler = void (*)();
FarPtr HandlerAddress(Handler handler);
void CallFar(FarPtr handler);

// ---------------------------------------------------------------------------
// Run-time services, by role.

// Console text through the text screen at the cursor (scrolling at the
// bottom), mirrored to the process's standard output.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// Clear the text screen and home the cursor.
void ClearScreen();
// Wait for and take one key from the BIOS keyboard buffer (INT 16h, 00h):
// high byte scan code, low byte character (0 for an extended key).
uint16_t ReadKey();

// The video mode the run time recorded at start: the BIOS mode number, with
// kFont8x8Flag added when the screen then had more than 25 rows.
constexpr uint16_t kFont8x8Flag = 0x0100;
uint16_t StartupMode();
// Set a text mode given such a word: the BIOS mode, then the 8x8 font when flagged.
void SetTextModeWord(uint16_t mode);

// Heap: blocks start at offset 0 of their own segment. A failed allocation
// stops the program with the run time's error report.
FarPtr Alloc(uint32_t size);
void Free(FarPtr block, uint32_t size);

// Files: untyped byte streams in the current directory.
enum class Access : uint8_t { Read, ReadWrite };
// An open file: moved, never copied, and closed when it goes out of scope, so
// an error stop between its open and its close (a failed allocation) leaves
// no host file open.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  const std::string& Name() const { return name_; }  // for the error report

 private:
  friend bool TryOpen(std::string_view name, Access access, File& out);
  friend bool TryClose(File& file);
  friend void Read(File& file, FarPtr dst, uint32_t count);
  int handle_ = -1;
  std::string name_;
};
// Probe: open and report nothing. A file that cannot be opened gives false.
bool TryOpen(std::string_view name, Access access, File& out);
// Close a probe's file; false when the close failed. Reports nothing.
bool TryClose(File& file);
// Checked forms: any failure (missing, unreadable, short read) stops the
// program with the run time's error report naming the file and the cause.
File Open(std::string_view name, Access access);
void Read(File& file, FarPtr dst, uint32_t count);
void Close(File& file);

// Pseudo-random numbers. Randomize seeds from the DOS time of day.
void Randomize();
// Uniform integer in 0 .. range - 1 (0 when range is 0).
uint16_t Random(uint16_t range);

// The program's entry: run `body` on a machine built from the emulator's
// DEMO_* settings (a bad value is refused before anything runs) and return the
// exit code. `program` names it in reports. Called from main().
int Run(const char* program, int argc, char** argv, void (*body)());

// End the program with an exit code (does not return).
[[noreturn]] void Exit(int code);
// The run time's error stop: one line on standard error naming the program
// and `what`, then exit with `code` (non-zero).
[[noreturn]] void RunError(int code, std::string_view what);

}  // namespace pc
