/*
 * Runs a program in a child process on a pseudo-terminal and plays the terminal's part from the
 * other end. One loop watches for the child's exit, sends the requested signal, enforces the
 * timeout, takes output at the configured pace and answers the queries found in it. The output
 * gathered so far also drives the loop, as it decides when reading stops and is what the query
 * scan searches. Error output goes to a temporary file, read back after the loop.
 */
#include "tests/support/fake_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// The queries the terminal display asks, and how this terminal answers them.
struct Query {
  std::string_view bytes;
  const char* name;
};
// No query is a prefix of another, so two can never match at the same position.
constexpr Query kQueries[] = {{"\x1b[c", "c"}, {"\x1b[?u", "u"}, {"\x1b[?1;1;0S", "S1"}, {"\x1b[?2;1;0S", "S2"}};

// An empty answer means silence: the query is still listed in the result, but nothing is written
// back.
std::string Answer(const FakeTerminal& t, std::string_view name) {
  if (name == "c") return t.device_attributes;
  if (name == "S1") return t.graphics_registers;
  if (name == "S2") return t.graphics_geometry;
  return {};  // no kitty keyboard protocol
}

}  // namespace

FakeTerminalRun RunOnFakeTerminal(const FakeTerminalOptions& o) {
  FakeTerminalRun r;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    r.err = "no pseudo-terminal";
    return r;
  }
  const FakeTerminal& t = o.terminal;
  const winsize ws{static_cast<unsigned short>(t.rows), static_cast<unsigned short>(t.cols),
                   static_cast<unsigned short>(t.cols * t.cell_w), static_cast<unsigned short>(t.rows * t.cell_h)};
  ::ioctl(master, TIOCSWINSZ, &ws);
  const std::string slave = ::ptsname(master);
  char err_name[] = "/tmp/demo-fake-terminal-err-XXXXXX";
  // The file loses its name at once and lives on through the descriptor. Keeping errors off the
  // terminal leaves the captured output free of them.
  const int err_fd = ::mkstemp(err_name);
  ::unlink(err_name);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    // setsid has to come first, since only a session leader without a terminal can acquire one by
    // opening it.
    const int tty = ::open(slave.c_str(), O_RDWR);  // the controlling terminal
    if (tty < 0) _exit(126);
    ::dup2(tty, 0);
    ::dup2(tty, 1);
    ::dup2(err_fd, 2);
    // Cleared so that settings from the environment the tests run in cannot change the result.
    for (const char* v : {"DEMO_DISPLAY", "DEMO_KEYS", "DEMO_CAPTURE", "DEMO_CAPTURE_FRAMES", "DEMO_CLOCK",
                          "DEMO_SPEED", "DEMO_RECORD", "DEMO_RECORD_FRAMES", "DEMO_STATS", "DEMO_DOS_DIR",
                          "DEMO_TERMINAL", "DEMO_TERMINAL_SYMBOLS", "KITTY_WINDOW_ID", "TERM_PROGRAM"}) {
      ::unsetenv(v);
    }
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("DEMO_DISPLAY", "terminal", 1);
    // Applied last and overwriting, so a test can replace the two defaults above or set a cleared
    // variable again.
    for (const auto& [k, v] : o.env) ::setenv(k.c_str(), v.c_str(), 1);
    const std::string bin = std::string(DEMO_BIN_DIR) + "/" + o.program;
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and buffered output copied from the parent by fork.
    _exit(127);
  }
  size_t scanned = 0;
  bool signalled = false, exited = false;
  int status = 0;
  auto last = Clock::now();
  double allowance = 0;
  while (true) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    // Once the child is reaped its pid may be reused, so exited guards each later wait and kill.
    if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      r.seconds = elapsed;
    }
    if (!exited && o.signal != 0 && !signalled && elapsed * 1000 >= o.signal_after_ms) {
      ::kill(pid, o.signal);
      signalled = true;
    }
    if (!exited && elapsed > o.timeout_seconds) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      exited = true;
      r.timed_out = true;
      r.seconds = elapsed;
    }
    // What the terminal takes now: all of it, its pace's worth, or nothing.
    size_t want = 1 << 16;
    // The limits hold only while the program runs; after its exit the remaining output is drained
    // at full speed.
    if (!exited) {
      if (r.output.size() >= t.stop_after) {
        want = 0;
      } else if (t.bytes_per_second > 0) {
        // Unused credit is capped at a tenth of a second's worth, which prevents a burst after a
        // pause. The extra 1 lets slow rates reach a whole byte: at 5 bytes per second the cap is
        // 1.5, not 0.5.
        allowance = std::min(allowance + std::chrono::duration<double>(now - last).count() * t.bytes_per_second,
                             static_cast<double>(t.bytes_per_second) / 10 + 1);
        want = static_cast<size_t>(allowance);
      }
      // Cuts the read so that the total stops exactly at stop_after.
      want = std::min(want, t.stop_after - std::min(t.stop_after, r.output.size()));
    }
    last = now;
    pollfd fd{master, static_cast<short>(want > 0 ? POLLIN : 0), 0};
    const int ready = ::poll(&fd, 1, want > 0 ? 5 : 2);
    if (ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) && want > 0) {
      char buf[1 << 16];
      const ssize_t n = ::read(master, buf, std::min(sizeof buf, want));
      if (n > 0) {
        r.output.append(buf, static_cast<size_t>(n));
        allowance -= static_cast<double>(n);
      } else if (exited) {
        break;  // the program's side is closed and drained
      }
    } else if (exited && ready <= 0) {
      // Ends the run after a quiet poll even if another process still holds the terminal open and
      // no hangup arrives.
      break;
    }
    // Queries are answered as they are seen, each once.
    while (true) {
      // The earliest match is taken first, so answers go back in the order the queries were sent.
      size_t best = std::string::npos;
      const Query* which = nullptr;
      for (const Query& q : kQueries) {
        const size_t at = r.output.find(q.bytes, scanned);
        if (at != std::string::npos && at < best) {
          best = at;
          which = &q;
        }
      }
      if (which == nullptr) {
        // Stepping back 16 bytes finds a query split between two reads, as the longest has 9. The
        // max keeps the position from moving back over a query already answered.
        scanned = std::max(scanned, r.output.size() > 16 ? r.output.size() - 16 : size_t{0});
        break;
      }
      scanned = best + which->bytes.size();
      r.queries += std::string(r.queries.empty() ? "" : " ") + which->name;
      const std::string answer = Answer(t, which->name);
      if (!answer.empty() && !exited) {
        [[maybe_unused]] const ssize_t w = ::write(master, answer.data(), answer.size());
      }
    }
  }
  ::close(master);
  // A death by signal is reported as 128 plus its number, so a run killed on timeout gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(err_fd, 0, SEEK_SET);
  // The child wrote through the same file offset, hence the rewind before reading.
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err_fd, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  ::close(err_fd);
  return r;
}

}  // namespace testing_support
