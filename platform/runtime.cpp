// The pc:: call layer and the run time's services: console text, heap, files,
// random numbers and the error stop. Files are the host's, in the current
// directory; everything else acts on the running machine.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/bios/bda.h"
#include "platform/machine.h"
#include "platform/services.h"

namespace pc {

uint8_t In(uint16_t port, ReadSite site) { return Current().In(port, site); }
void Out(uint16_t port, uint8_t value) { Current().Out(port, value); }
void OutW(uint16_t port, uint16_t value) { Current().OutW(port, value); }
void Int(uint8_t vector, Regs& regs) { Current().Int(vector, regs); }
void Move(FarPtr src, FarPtr dst, uint32_t count) { Current().Move(src, dst, count); }
void Fill(FarPtr dst, uint8_t value, uint32_t count) { Current().Fill(dst, value, count); }

// ---------------------------------------------------------------------------
// Console.

void ConsoleWrite(std::string_view text) {
  Machine& m = Current();
  for (const char c : text) {
    Regs r;
    r.SetAH(video::kTeletype);
    r.SetAL(static_cast<uint8_t>(c));
    r.SetBH(0);
    m.Int(kVideoBios, r);
  }
  // The mirror gets the whole text in one call, once the BIOS has put each character on the
  // emulated screen.
  m.MirrorConsole(text);
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

void ClearScreen() {
  Machine& m = Current();
  uint8_t* ram = m.Ram();
  Regs r;
  r.ax = video::Ax(video::kScrollUp, 0);  // AL 0: clear the window
  r.SetBH(0x07);
  r.cx = 0;
  // The window's lower right corner counts from zero: 80 columns give DL 79, while the rows value
  // is stored already less one.
  r.SetDH(*bda::At(ram, bda::kRowsMinusOne));
  r.SetDL(static_cast<uint8_t>(*bda::At(ram, bda::kColumns) - 1));
  m.Int(kVideoBios, r);
  // Scrolling leaves the cursor where it was, so a second call moves it to the top left.
  Regs c;
  c.SetAH(video::kSetCursor);
  c.SetBH(0);
  c.dx = 0;
  m.Int(kVideoBios, c);
}

uint16_t ReadKey() {
  Regs r;
  r.SetAH(keyboard_bios::kReadKey);
  Current().Int(kKeyboardBios, r);
  return r.ax;
}

uint16_t StartupMode() { return Current().startup_mode; }

// Only the low byte reaches the BIOS as the mode; the font flag is tested in the whole word. The
// 8x8 font has to be loaded second, because setting a mode loads that mode's own font.
void SetTextModeWord(uint16_t mode) {
  Regs r;
  r.SetAH(video::kSetMode);
  r.SetAL(static_cast<uint8_t>(mode));
  Current().Int(kVideoBios, r);
  if ((mode & kFont8x8Flag) != 0) {
    Regs f;
    f.ax = video::Ax(video::kCharGenerator, video::kLoadFont8x8Mode);
    f.SetBL(0);
    Current().Int(kVideoBios, f);
  }
}

// ---------------------------------------------------------------------------
// Heap.

FarPtr Alloc(uint32_t size) {
  Heap& heap = Current().heap();
  // Segment 0 stands for failure. A size above FFF0h (65,520) gets it without asking the heap, so
  // a block that starts at offset 0 stays within reach of a 16-bit offset.
  const uint16_t seg = size > 0xFFF0 ? 0 : heap.Alloc(size);
  if (seg == 0) {
    RunError(203, "out of memory: cannot allocate " + std::to_string(size) + " bytes (largest free block " +
                      std::to_string(heap.LargestFree()) + ")");
  }
  return FarPtr{0, seg};
}

void Free(FarPtr block, uint32_t size) {
  // Alloc hands out blocks at offset 0 only, so a pointer moved into its block is refused before
  // the heap is asked.
  if (block.off != 0 || !Current().heap().Free(block.seg, size)) {
    RunError(204, "invalid pointer operation: no block of " + std::to_string(size) + " bytes at segment " +
                      std::to_string(block.seg));
  }
}

// ---------------------------------------------------------------------------
// Files.

namespace {

// DOS looks a name up in its current directory: the host's, or the one
// DEMO_DOS_DIR names.
std::string HostPath(const std::string& name) {
  // Without a running machine names stay relative to the process's directory. The name must not be
  // empty, since front() is read; ValidName sees to that in the callers.
  const std::string& dir = HasCurrent() ? Current().Config().dos_dir : std::string();
  if (dir.empty() || name.front() == '/') {
    return name;
  }
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

int OpenHost(const std::string& name, Access access) {
  // Non-blocking, so that a FIFO of that name cannot stall the program; reads
  // from it then fail or come up short and are reported like any other.
  const int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    // The handlers in run.cpp are installed without SA_RESTART, so a signal can interrupt the
    // call; it is then simply tried again.
    fd = ::open(HostPath(name).c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  // On DOS a directory cannot be opened as a file (access denied): a probe
  // sees no file of that name.
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno: Open builds its message and code from it.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Folds host errors into DOS-style codes: a directory and a read-only file system both give 5, and
// whatever is not listed gives 100.
int ErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return 5;
    default:
      return 100;
  }
}

// A NUL inside the name would end it early at c_str(): "A", NUL, "B" would open "A".
bool ValidName(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

}  // namespace

File::~File() {
  if (handle_ >= 0) {
    ::close(handle_);  // a stop between open and close: nothing to report to
  }
}

// The source gives up its handle, so only one File closes the descriptor.
File::File(File&& other) noexcept : handle_(other.handle_), name_(std::move(other.name_)) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) {
      ::close(handle_);
    }
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    other.handle_ = -1;
  }
  return *this;
}

bool TryOpen(std::string_view name, Access access, File& out) {
  // Closes whatever `out` still held, even when the new name is then refused.
  out = File{};
  if (!ValidName(name)) {
    return false;
  }
  out.name_ = std::string(name);
  out.handle_ = OpenHost(out.name_, access);
  return out.handle_ >= 0;
}

bool TryClose(File& file) {
  if (file.handle_ < 0) {
    return false;
  }
  const int rc = ::close(file.handle_);
  // Cleared even if close failed: the number may already belong to another file, which a second
  // close would hit.
  file.handle_ = -1;
  return rc == 0;
}

File Open(std::string_view name, Access access) {
  File f;
  // TryOpen refuses such a name without setting errno, so it is caught here before errno is
  // consulted.
  if (!ValidName(name)) {
    RunError(2, "cannot open a file with an empty name");
  }
  if (!TryOpen(name, access, f)) {
    const int err = errno;
    RunError(ErrorCode(err), std::string(name) + ": cannot open: " + std::strerror(err));
  }
  return f;
}

void Read(File& file, FarPtr dst, uint32_t count) {
  if (file.handle_ < 0) {
    RunError(103, file.name_ + ": read from a file that is not open");
  }
  // The bytes are gathered here first, so a failed or short read leaves the emulated memory
  // untouched.
  std::vector<uint8_t> buf(count);
  uint32_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(file.handle_, buf.data() + got, count - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // Saved first, because closing the file may overwrite errno.
      const int err = errno;
      TryClose(file);
      RunError(100, file.name_ + ": read error: " + std::strerror(err));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<uint32_t>(n);
  }
  if (got < count) {
    TryClose(file);
    RunError(100,
             file.name_ + ": " + std::to_string(got) + " bytes, " + std::to_string(count) + " needed (file too short)");
  }
  for (uint32_t i = 0; i < count; ++i) {
    // The offset wraps within the segment: after FFFFh comes 0000h of the same segment.
    Poke(dst.seg, static_cast<uint16_t>(dst.off + i), buf[i]);
  }
}

void Close(File& file) {
  if (!TryClose(file)) {
    const int err = errno;
    RunError(103, file.Name() + ": close failed: " + std::strerror(err));
  }
}

// ---------------------------------------------------------------------------
// Random numbers: a 32-bit linear congruential generator, seeded from the
// DOS time of day.

void Randomize() {
  Regs r;
  r.SetAH(dos::kGetTime);
  Current().Int(kDos, r);
  // CX holds hour and minute, DX second and hundredths: 12:34:56.78 gives the seed 0C22384Eh.
  Current().random_seed = static_cast<uint32_t>(r.cx) << 16 | r.dx;
}

uint16_t Random(uint16_t range) {
  uint32_t& seed = Current().random_seed;
  seed = seed * 134775813u + 1u;
  // Scales the seed to 0..range-1 by taking the upper half of the product: seed 80000000h with
  // range 6 gives 3. A range of 0 gives 0, yet the seed still advances.
  return static_cast<uint16_t>((static_cast<uint64_t>(seed) * range) >> 32);
}

// ---------------------------------------------------------------------------

void Exit(int code) { throw ProgramEnd{code, ""}; }

// Never returns: the exception unwinds the program to RunBody, closing open Files on the way. Code
// 0 becomes 1 so that an error cannot pass for success.
void RunError(int code, std::string_view what) {
  const std::string program = HasCurrent() ? Current().Config().program : std::string("demo");
  throw ProgramEnd{code == 0 ? 1 : code, program + ": " + std::string(what)};
}

}  // namespace pc
