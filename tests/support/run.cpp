/*
 * Runs a demo program as a child process and collects what it did, and compares frames. RunProgram
 * forks; ExecChild arranges the child's descriptors, environment, limits and user before it execs,
 * while the parent polls for the end, sends any signal asked for and reads the output back from
 * temporary files. Frames come from PNGs, from the current in-process machine or from bare pixels,
 * and FramesMatch is where they are compared, leaving pictures of a mismatch on disk through
 * WriteFailure.
 */
#include "tests/support/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/display/capture.h"
#include "platform/machine.h"
#include "platform/services.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  const fs::path base = fs::path(DEMO_BIN_DIR).parent_path() / "test-scratch";
  fs::create_directories(base);
  // The process id keeps test processes running side by side apart, the counter the directories of
  // one process. A directory left by an earlier process of the same id is cleared first.
  path_ = (base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    // Runs before the iterator steps into the entry, so a directory closed to its owner can be
    // entered and emptied.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

namespace {

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

}  // namespace

namespace {

// Standard output and error go to unlinked temporary files, read back after the run.
int TempFile(const char* tag) {
  // mkstemp writes the final name over the X's, so the template needs a buffer of its own. Unlike
  // a full pipe, a file does not block a child whose output is read only after it has ended.
  std::string tmpl = std::string("/tmp/demo-") + tag + "-XXXXXX";
  const int fd = ::mkstemp(tmpl.data());
  ::unlink(tmpl.c_str());
  return fd;
}

// Runs in the forked child and never returns. It leaves through _exit, so the test's own exit
// handlers and buffered output are not run a second time: 126 from the setup steps it checks, 127
// when the program cannot be started.
[[noreturn]] void ExecChild(const RunOptions& o, int out_fd, int err_fd, int pipe_write, const char* pty) {
  const int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(devnull, 0);
  switch (o.out) {
    case Stdout::StalledTerminal: {
      // A session of its own, so that the terminal opened is its controlling one.
      ::setsid();
      const int tty = pty != nullptr ? ::open(pty, O_RDWR) : -1;
      if (tty < 0) {
        _exit(126);
      }
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      break;
    }
    case Stdout::Captured:
      ::dup2(out_fd, 1);
      break;
    case Stdout::Closed:
      ::close(1);
      break;
    case Stdout::BrokenPipe:
      ::dup2(pipe_write, 1);
      break;
  }
  ::dup2(err_fd, 2);
  if (o.close_stderr) {
    ::close(2);
  }
  if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) {
    _exit(126);
  }
  // Every DEMO_* variable of the test's own environment goes: the run has
  // only the settings the test gives it.
  std::vector<std::string> inherited;
  // The names are gathered first because unsetenv changes the very array this loop walks. From
  // DEMO_X=1 only DEMO_X is kept.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DEMO_", 5) == 0) {
      inherited.emplace_back(*e, std::strcspn(*e, "="));
    }
  }
  for (const std::string& v : inherited) {
    ::unsetenv(v.c_str());
  }
  ::setenv("DEMO_DISPLAY", "headless", 1);
  for (const auto& [k, v] : o.env) {
    ::setenv(k.c_str(), v.c_str(), 1);
  }
  if (o.file_size_limit != RLIM_INFINITY) {
    const rlimit lim{o.file_size_limit, o.file_size_limit};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
  }
  // Groups go first and the user last: once the user id is dropped, the right to change groups is
  // gone.
  if (o.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
    _exit(126);
  }
  std::string bin = std::string(DEMO_BIN_DIR) + "/" + o.program;
  std::vector<char*> argv = {bin.data()};
  // execv wants writable strings, so argv points into bin and this copy; neither may change size
  // or go away before the call.
  std::vector<std::string> args = o.args;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  ::execv(bin.c_str(), argv.data());
  _exit(127);
}

}  // namespace

RunResult RunProgram(const RunOptions& o) {
  const int out_fd = TempFile("out");
  const int err_fd = TempFile("err");
  int pipe_fds[2] = {-1, -1};
  if (o.out == Stdout::BrokenPipe && ::pipe(pipe_fds) == 0) {
    ::close(pipe_fds[0]);  // nobody will ever read: writes get EPIPE
  }
  // The master side of a stalled terminal stays open, unread, for the run.
  int master = -1;
  const char* pty = nullptr;
  if (o.out == Stdout::StalledTerminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
      const winsize ws{50, 160, 0, 0};
      ::ioctl(master, TIOCSWINSZ, &ws);
      pty = ::ptsname(master);
    }
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ExecChild(o, out_fd, err_fd, pipe_fds[1], pty);
  }
  if (pipe_fds[1] >= 0) {
    ::close(pipe_fds[1]);
  }
  RunResult r;
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  // Polls rather than waits, so that the signal and the deadline can be acted on while the child
  // runs.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (o.signal != 0 && !signalled && elapsed > std::chrono::milliseconds(o.signal_after_ms)) {
      ::kill(pid, o.signal);
      signalled = true;
    }
    if (elapsed > std::chrono::seconds(o.timeout_seconds)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The blocking wait after SIGKILL has reaped the child and filled in status, so the exit
      // code is normally 137.
      r.timed_out = true;
      r.err = "(test harness: killed after " + std::to_string(o.timeout_seconds) + " s)\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by SIGTERM, 15, gives 143.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Closing it earlier would hang up the child's terminal.
  if (master >= 0) {
    ::close(master);
  }
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  // The child wrote through the same open file, offset included, so the rewind above is needed to
  // read from the start.
  r.out = ReadAll(out_fd);
  r.err += ReadAll(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return r;
}

RunResult RunProgram(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& cwd) {
  RunOptions o;
  o.program = program;
  o.env = env;
  o.cwd = cwd;
  return RunProgram(o);
}

static std::string FramePath(const std::string& dir, unsigned long long refresh) {
  char name[32];
  // Refresh 42 gives /000042.png; longer numbers widen the name, and 20 digits still fit in 32
  // bytes.
  std::snprintf(name, sizeof name, "/%06llu.png", refresh);
  return dir + name;
}

bool HasFrame(const std::string& dir, unsigned long long refresh) { return fs::exists(FramePath(dir, refresh)); }

pc::Frame LoadFrame(const std::string& dir, unsigned long long refresh) {
  pc::Frame f;
  std::string error;
  if (!pc::ReadPng(FramePath(dir, refresh), f, &error)) {
    throw std::runtime_error(error);
  }
  f.refresh = refresh;
  return f;
}

size_t CountFrames(const std::string& dir) {
  size_t n = 0;
  // Throws when the directory does not exist, so a missing one is not counted as empty.
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") {
      ++n;
    }
  }
  return n;
}

namespace {

// <Suite>.<Test>[-tag], with the characters a file name should not carry replaced.
std::string FailureName(const std::string& tag) {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("frame");
  if (!tag.empty()) {
    name += "-" + tag;
  }
  for (char& c : name) {
    // Parameterised tests have slashes in their names: All/Suite.Name/0 becomes All_Suite.Name_0.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) {
      c = '_';
    }
  }
  return name;
}

// The actual frame as grey at half brightness, differing pixels in red.
pc::Frame DiffImage(const pc::Frame& actual, const pc::Frame& expected) {
  constexpr uint8_t kRed = 255;
  pc::Frame d = actual;
  // Greys at half the brightness fill entries 0 to 63. The weights below add up to 100, so 6-bit
  // components give a luma of at most 63, which stays in this range and clear of kRed.
  for (int i = 0; i < 64; ++i) {
    d.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i / 2), static_cast<uint8_t>(i / 2),
                                         static_cast<uint8_t>(i / 2)};
  }
  d.palette[kRed] = {63, 0, 0};
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    const pc::Rgb6 c = actual.palette[actual.pixels[i]];
    const int luma = (c.r * 30 + c.g * 59 + c.b * 11) / 100;
    d.pixels[i] = actual.pixels[i] == expected.pixels[i] ? static_cast<uint8_t>(luma) : kRed;
  }
  return d;
}

std::string WriteFailure(const pc::Frame& actual, const pc::Frame& expected, const std::string& tag) {
  const fs::path base = fs::path(DEMO_BIN_DIR).parent_path() / "test-failures";
  fs::create_directories(base);
  const std::string stem = (base / FailureName(tag)).string();
  pc::WritePng(actual, stem + "-actual.png", nullptr);
  pc::WritePng(expected, stem + "-expected.png", nullptr);
  // DiffImage reads both pictures at the same index, so it needs equal sizes.
  if (actual.width == expected.width && actual.height == expected.height) {
    pc::WritePng(DiffImage(actual, expected), stem + "-diff.png", nullptr);
  }
  return "; wrote " + stem + "-{actual,expected,diff}.png";
}

std::string Rgb(pc::Rgb6 c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

}  // namespace

std::array<pc::Rgb6, 256> BiosPalette13h() {
  pc::Machine m;
  // pc::Int takes no machine, so the scope is what makes the call act on m.
  pc::MachineScope scope(m);
  pc::Regs r;
  r.ax = pc::video::Ax(pc::video::kSetMode, 0x13);
  pc::Int(pc::kVideoBios, r);
  return m.vga().DacPalette();
}

pc::Frame Mode13hScreen() {
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    f.pixels[i] = pc::Peek(0xA000, static_cast<uint16_t>(i));
  }
  f.palette = pc::Current().vga().DacPalette();
  return f;
}

testing::AssertionResult FramesMatch(const pc::Frame& actual, const pc::Frame& expected, const std::string& tag,
                                     Palette palette) {
  const std::string what = tag.empty() ? std::string() : tag + ": ";
  // Sizes are settled first, since the loop below indexes expected by the positions of actual.
  if (actual.width != expected.width || actual.height != expected.height ||
      actual.pixels.size() != expected.pixels.size()) {
    return testing::AssertionFailure() << what << "frame is " << actual.width << "x" << actual.height << ", not "
                                       << expected.width << "x" << expected.height
                                       << WriteFailure(actual, expected, tag);
  }
  size_t differ = 0, first = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    // The count goes up only when the pixels differ, and its old value of 0 marks the first one.
    if (actual.pixels[i] != expected.pixels[i] && differ++ == 0) {
      first = i;
    }
  }
  int palette_differ = 0, first_entry = 0;
  if (palette == Palette::Compare) {
    // Counts down so that the last mismatch written is the lowest: with entries 3 and 200
    // different, first_entry ends as 3.
    for (int i = 255; i >= 0; --i) {
      if (!(actual.palette[static_cast<size_t>(i)] == expected.palette[static_cast<size_t>(i)])) {
        ++palette_differ;
        first_entry = i;
      }
    }
  }
  if (differ == 0 && palette_differ == 0) {
    return testing::AssertionSuccess();
  }
  testing::AssertionResult r = testing::AssertionFailure();
  r << what;
  if (differ != 0) {
    // The offset is turned into column and row: at 320 wide, 645 is (5, 2). int{} prints a byte as
    // a number, not a character.
    r << differ << " of " << actual.pixels.size() << " pixels differ, the first at (" << first % actual.width << ", "
      << first / actual.width << "): " << int{actual.pixels[first]} << " where " << int{expected.pixels[first]}
      << " was expected";
  }
  if (palette_differ != 0) {
    r << (differ != 0 ? "; " : "") << palette_differ << " palette entries differ, the first " << first_entry << ": "
      << Rgb(actual.palette[static_cast<size_t>(first_entry)]) << " where "
      << Rgb(expected.palette[static_cast<size_t>(first_entry)]) << " was expected";
  }
  return r << WriteFailure(actual, expected, tag);
}

testing::AssertionResult FrameShows(const pc::Frame& actual, int width, int height, const std::vector<uint8_t>& pixels,
                                    const std::string& tag) {
  // The copy brings the palette along, so that the expected PNG is shown in the same colours and
  // only size and pixels can differ.
  pc::Frame expected = actual;
  expected.width = static_cast<uint16_t>(width);
  expected.height = static_cast<uint16_t>(height);
  expected.pixels = pixels;
  return FramesMatch(actual, expected, tag);
}

}  // namespace testing_support
