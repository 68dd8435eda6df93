#include "platform/display/terminal/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
// ST first ends a sixel or kitty image cut off mid-way; then attributes,
// wrap and cursor back, and the main screen with what the shell had on it.
constexpr std::string_view kLeave = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct State {
  int in_fd = -1;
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
  struct sigaction old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]] = {};
  struct sigaction old_tstp {};
  struct sigaction old_cont {};
  struct sigaction old_winch {};
};
State g;

// Async-signal-safe: write and poll only, and give up after about a second
// rather than hang on a terminal that takes nothing.
void SafeWrite(const char* p, size_t n) {
  int waits = 0;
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
    if (w < 0 && errno == EAGAIN && waits++ < 20) {
      pollfd fd{g.out_fd, POLLOUT, 0};
      ::poll(&fd, 1, 50);
      continue;
    }
    return;
  }
}

void SafeWrite(const Seq& s) { SafeWrite(s.bytes, static_cast<size_t>(s.len)); }

void GiveBack() {
  SafeWrite(g.pop);
  SafeWrite(kLeave.data(), kLeave.size());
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
  SafeWrite(kEnter.data(), kEnter.size());
  SafeWrite(g.push);
}

void Wake() {
  if (g.wake[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g.wake[1], &c, 1);
  }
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

extern "C" void OnStop(int) {
  const int saved_errno = errno;
  if (g.active) {
    GiveBack();
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here; SIGCONT takes the terminal over again
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = saved_errno;
}

extern "C" void OnContinue(int) {
  const int saved_errno = errno;
  if (g.active) {
    TakeOver();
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

void Install(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, old);
}

}  // namespace

bool Tty::Open(std::string* error) {
  if (open_) {
    return true;
  }
  if (!::isatty(STDOUT_FILENO)) {
    if (error) *error = "standard output is not a terminal; run with DEMO_DISPLAY=window or DEMO_DISPLAY=headless";
    return false;
  }
  g = State{};
  // A descriptor of our own, opened afresh, so that O_NONBLOCK stays ours.
  if (const char* name = ::ttyname(STDOUT_FILENO); name != nullptr) {
    g.out_fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    g.own_out = g.out_fd >= 0;
  }
  if (g.out_fd < 0) {
    g.out_fd = STDOUT_FILENO;  // blocking: writes still go out in pieces
  }
  g.in_fd = STDIN_FILENO;
  g.have_input = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g.saved) == 0;
  if (g.have_input) {
    // Bytes as they come, no echo, no line editing, no CR to LF; the
    // interrupt and suspend keys still raise their signals.
    g.raw = g.saved;
    g.raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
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
  Install(SIGTSTP, OnStop, 0, &g.old_tstp);
  Install(SIGCONT, OnContinue, 0, &g.old_cont);
  Install(SIGWINCH, OnResize, 0, &g.old_winch);
  TakeOver();
  g.active = 1;
  open_ = true;
  return true;
}

void Tty::Close() {
  if (!open_) {
    return;
  }
  open_ = false;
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
  if (g.own_out) {
    ::close(g.out_fd);
  }
  g.out_fd = -1;
  for (int& fd : g.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool Tty::HasInput() const { return g.have_input; }
int Tty::InputFd() const { return g.have_input ? g.in_fd : -1; }
int Tty::OutputFd() const { return g.out_fd; }
int Tty::WakeFd() const { return g.wake[0]; }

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

bool Tty::WriteAll(std::string_view bytes, int64_t timeout_ns) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::nanoseconds(timeout_ns);
  while (!bytes.empty()) {
    const ssize_t w = ::write(g.out_fd, bytes.data(), bytes.size());
    if (w > 0) {
      bytes.remove_prefix(static_cast<size_t>(w));
      continue;
    }
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w < 0 && errno != EAGAIN) {
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    pollfd fd{g.out_fd, POLLOUT, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
  return true;
}

}  // namespace pc::terminal
