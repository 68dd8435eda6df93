#include "platform/display/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace pc::terminal {

namespace {

// A byte string the signal handlers may write: fixed storage, its length
// published last.
struct Seq {
  char bytes[96] = {};
  volatile std::sig_atomic_t len = 0;
  void Set(std::string_view s) {
    len = 0;
    const size_t n = std::min(s.size(), sizeof bytes);
    std::memcpy(bytes, s.data(), n);
    len = static_cast<std::sig_atomic_t>(n);
  }
};

// Alternate screen, no cursor, no wrap at the last column (a cell drawn
// there must not scroll the picture), plain attributes, cleared.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// Attributes, wrap and cursor back, and the main screen with what the shell
// had on it.
constexpr std::string_view kLeave = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// The string terminator, sent first only when an image was cut off inside
// its sequence: where none is open a terminal reads it as a stray escape.
constexpr std::string_view kStringEnd = "\x1b\\";

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct State {
  int in_fd = -1;       // standard input, for its modes
  int in_read_fd = -1;  // where keys are read from: a non-blocking descriptor of our own, or in_fd
  bool own_in = false;
  int out_fd = -1;
  bool own_out = false;  // out_fd is a descriptor of our own
  bool have_input = false;
  termios saved{};
  termios raw{};
  Seq push, pop;
  int wake[2] = {-1, -1};
  volatile std::sig_atomic_t active = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t continued = 0;
  volatile std::sig_atomic_t inside_string = 0;
  volatile std::sig_atomic_t continues = 0;  // SIGCONTs taken
  struct sigaction old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]] = {};
  struct sigaction old_tstp {};
  struct sigaction old_cont {};
  struct sigaction old_winch {};
};
State g;

// Async-signal-safe: write and poll only, and give up rather than hang on
// a terminal that takes nothing: `waits` polls of 50 ms at most, shared by
// all the writes of one giving back or taking over (about half a second).
constexpr int kWaits = 10;

void SafeWrite(const char* p, size_t n, int& waits) {
  while (n > 0 && g.out_fd >= 0) {
    const ssize_t w = ::write(g.out_fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && errno == EAGAIN && waits-- > 0) {
      pollfd fd{g.out_fd, POLLOUT, 0};
      ::poll(&fd, 1, 50);
      continue;
    }
    return;
  }
}

void SafeWrite(std::string_view s, int& waits) { SafeWrite(s.data(), s.size(), waits); }
void SafeWrite(const Seq& s, int& waits) { SafeWrite(s.bytes, static_cast<size_t>(s.len), waits); }

void GiveBack() {
  int waits = kWaits;
  if (g.inside_string) {
    SafeWrite(kStringEnd, waits);
    g.inside_string = 0;
  }
  SafeWrite(g.pop, waits);
  SafeWrite(kLeave, waits);
  if (g.have_input) {
    // Bytes typed at the program that it has not read (a held key's repeats
    // at its end, a late answer to its queries) were meant for it: dropped,
    // not left on the shell's command line.
    ::tcflush(g.in_fd, TCIFLUSH);
    ::tcsetattr(g.in_fd, TCSANOW, &g.saved);
  }
}

void TakeOver() {
  if (g.have_input) {
    ::tcsetattr(g.in_fd, TCSANOW, &g.raw);
  }
  int waits = kWaits;
  SafeWrite(kEnter, waits);
  SafeWrite(g.push, waits);
}

void Wake() {
  if (g.wake[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g.wake[1], &c, 1);
  }
}

// The signals that must not land in the middle of giving the terminal back
// or taking it again.
sigset_t JobSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
  return set;
}

extern "C" void OnFatal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g.active) {
    g.active = 0;
    GiveBack();
  }
  // The handler that was there before (the default, or a sanitizer's) takes
  // it from here: a real fault happens again on return, a signal that was
  // sent (kill, abort) is raised again.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    if (kFatalSignals[i] == sig) {
      ::sigaction(sig, &g.old_fatal[i], nullptr);
    }
  }
  bool fault = false;
  for (const int f : kFaults) {
    fault = fault || f == sig;
  }
  if (!fault || info == nullptr || info->si_code <= 0) {
    ::raise(sig);
  }
  errno = saved_errno;
}

// A stop (Ctrl+Z, SIGTSTP): the terminal is given back for as long as the
// program is stopped. The stop is first made to wait (SIGTSTP is held while
// its handler runs): from then on a continue drops it, as the kernel drops
// a waiting stop whenever a continue is sent, so a continue that comes
// while the terminal is being given back cancels the stop instead of being
// lost before it, and the program is never left stopped with nobody to
// continue it. The continue's handler only takes note, and never runs in
// the middle of this one.
extern "C" void OnStop(int) {
  const int saved_errno = errno;
  const std::sig_atomic_t continues = g.continues;
  // Straight to the kernel, before anything else: the less time between
  // this handler's start and the stop waiting, the less room for a
  // continue to come in between (and be dropped by it).
#if defined(__linux__)
  ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(::syscall(SYS_gettid)), SIGTSTP);
#else
  ::raise(SIGTSTP);
#endif
  const bool mine = g.active != 0;
  if (mine) {
    GiveBack();
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction self {};
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  if (g.continues != continues) {
    // A continue came before the stop was made to wait (while this handler
    // was held up): the stop is void, and an ignored signal that waits is
    // dropped.
    dfl.sa_handler = SIG_IGN;
    ::sigaction(SIGTSTP, &dfl, &self);
  } else {
    // Stops here, if the stop still waits, until continued. In a process
    // group that no job-control shell looks after (a program started as a
    // multiplexer's window, by `sh -c`, by `ssh -t`) the kernel discards
    // it, and this goes on at once.
    ::sigaction(SIGTSTP, &dfl, &self);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
  }
  ::sigaction(SIGTSTP, &self, nullptr);
  if (mine && g.active) {
    // Continued, or never stopped: the terminal is the program's again
    // either way, and the picture is drawn whole.
    TakeOver();
    g.continued = 1;
    Wake();
  }
  errno = saved_errno;
}

extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  g.continues = g.continues + 1;
  if (g.active) {
    // A stop the program never saw (SIGSTOP) may have let the shell draw on
    // the screen meanwhile.
    g.continued = 1;
    Wake();
  }
  errno = saved_errno;
}

extern "C" void OnResize(int) {
  const int saved_errno = errno;
  g.resized = 1;
  Wake();
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int), const sigset_t& mask, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = 0;
  sa.sa_mask = mask;
  ::sigaction(sig, &sa, old);
}

// A descriptor of our own for the terminal that `fd` is, opened afresh, so
// that O_NONBLOCK stays ours and the shell's descriptor keeps its mode.
int OpenOwn(int fd, int flags) {
  const char* name = ::ttyname(fd);
  return name == nullptr ? -1 : ::open(name, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

Tty::~Tty() {
  Close();
  if (g.own_out && g.out_fd >= 0) {
    ::close(g.out_fd);
  }
  g.out_fd = -1;
  g.own_out = false;
  if (g.own_in && g.in_read_fd >= 0) {
    ::close(g.in_read_fd);
  }
  g.in_read_fd = -1;
  g.own_in = false;
}

bool Tty::Open(std::string* error) {
  if (open_) {
    return true;
  }
  if (!::isatty(STDOUT_FILENO)) {
    if (error) *error = "standard output is not a terminal; run with DEMO_DISPLAY=window or DEMO_DISPLAY=headless";
    return false;
  }
  g = State{};
  g.out_fd = OpenOwn(STDOUT_FILENO, O_WRONLY);
  g.own_out = g.out_fd >= 0;
  if (g.out_fd < 0) {
    g.out_fd = STDOUT_FILENO;  // blocking: writes still go out in pieces
  }
  g.in_fd = STDIN_FILENO;
  g.have_input = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g.saved) == 0;
  if (g.have_input) {
    g.in_read_fd = OpenOwn(STDIN_FILENO, O_RDONLY);
    g.own_in = g.in_read_fd >= 0;
    if (!g.own_in) {
      g.in_read_fd = STDIN_FILENO;  // read only after a poll says there is something
    }
    // Bytes as they come, no echo, no line editing, no CR to LF; the
    // interrupt and suspend keys still raise their signals. Output as it
    // is: the picture places its cells itself and never relies on a
    // newline, and the kernel then passes it on without looking at each byte.
    g.raw = g.saved;
    g.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    g.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    g.raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    g.raw.c_cc[VMIN] = 0;
    g.raw.c_cc[VTIME] = 0;
  }
  if (::pipe2(g.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g.wake[0] = g.wake[1] = -1;
  }
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFatal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kFatalSignals[i], &sa, &g.old_fatal[i]);
  }
  // The stop's handler may be interrupted by the others, which only take
  // note; a continue's holds a stop until it is done, so that the stop's
  // handler never runs with continues held.
  sigset_t none, stop;
  sigemptyset(&none);
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  Install(SIGTSTP, OnStop, none, &g.old_tstp);
  Install(SIGCONT, OnContinue, stop, &g.old_cont);
  Install(SIGWINCH, OnResize, stop, &g.old_winch);
  const sigset_t jobs = JobSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &jobs, &old);
  TakeOver();
  g.active = 1;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  open_ = true;
  return true;
}

void Tty::Close() {
  if (!open_) {
    return;
  }
  open_ = false;
  const sigset_t jobs = JobSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &jobs, &old);
  if (g.active) {
    g.active = 0;
    GiveBack();
  }
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
    ::sigaction(kFatalSignals[i], &g.old_fatal[i], nullptr);
  }
  ::sigaction(SIGTSTP, &g.old_tstp, nullptr);
  ::sigaction(SIGCONT, &g.old_cont, nullptr);
  ::sigaction(SIGWINCH, &g.old_winch, nullptr);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  for (int& fd : g.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool Tty::HasInput() const { return g.have_input; }
int Tty::InputFd() const { return g.have_input ? g.in_read_fd : -1; }
int Tty::OutputFd() const { return g.out_fd; }
int Tty::WakeFd() const { return g.wake[0]; }

long Tty::Read(char* buf, size_t size) const {
  if (!g.have_input) {
    return -1;
  }
  if (!g.own_in) {
    pollfd fd{g.in_read_fd, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0) {
      return 0;
    }
  }
  const ssize_t n = ::read(g.in_read_fd, buf, size);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    return 0;
  }
  return n;
}

Tty::Events Tty::TakeEvents() {
  char buf[64];
  while (g.wake[0] >= 0 && ::read(g.wake[0], buf, sizeof buf) > 0) {
  }
  Events e;
  e.resized = g.resized != 0;
  e.continued = g.continued != 0;
  g.resized = 0;
  g.continued = 0;
  return e;
}

WindowSize Tty::Size() const {
  WindowSize s;
  winsize ws{};
  if (::ioctl(g.out_fd, TIOCGWINSZ, &ws) == 0) {
    s.cols = ws.ws_col;
    s.rows = ws.ws_row;
    if (ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      s.cell_w = ws.ws_xpixel / ws.ws_col;
      s.cell_h = ws.ws_ypixel / ws.ws_row;
    }
  }
  return s;
}

void Tty::SetKeyboardMode(std::string_view push, std::string_view pop) {
  g.pop.Set(pop);
  g.push.Set(push);
  WriteAll(push, 200'000'000);
}

void Tty::SetInsideString(bool inside) { g.inside_string = inside ? 1 : 0; }

void Tty::KeepRaw() {
  if (!g.have_input || !g.active) {
    return;
  }
  // Not while a stop gives the terminal back: the shell must get its modes.
  const sigset_t jobs = JobSignals();
  sigset_t old;
  ::sigprocmask(SIG_BLOCK, &jobs, &old);
  termios now{};
  if (g.active && ::tcgetattr(g.in_fd, &now) == 0 && !SameModes(now, g.raw)) {
    ::tcsetattr(g.in_fd, TCSANOW, &g.raw);
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

size_t Tty::Write(std::string_view bytes, int64_t timeout_ns) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::nanoseconds(std::max<int64_t>(timeout_ns, 0));
  size_t done = 0;
  while (done < bytes.size() && g.out_fd >= 0) {
    const ssize_t w = ::write(g.out_fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      break;
    }
    if (w < 0 && errno == EAGAIN) {
      pollfd fd{g.out_fd, POLLOUT, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }
  return done;
}

bool Tty::Writes(int fd) const {
  struct stat a {
  }, b{};
  return g.out_fd >= 0 && ::isatty(fd) && ::fstat(fd, &a) == 0 && ::fstat(g.out_fd, &b) == 0 && a.st_rdev == b.st_rdev;
}

}  // namespace pc::terminal
