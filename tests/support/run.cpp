#include "tests/support/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

#include "platform/display/capture.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& tag) {
  static std::atomic<int> counter{0};
  const fs::path base = fs::path(DEMO_BIN_DIR).parent_path() / "test-scratch";
  fs::create_directories(base);
  path_ = (base / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Make everything removable again (tests take permissions away).
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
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

RunResult RunProgram(const std::string& program, const std::map<std::string, std::string>& env, const std::string& cwd,
                     int timeout_seconds) {
  const std::string bin = std::string(DEMO_BIN_DIR) + "/" + program;
  char out_tmpl[] = "/tmp/demo-out-XXXXXX";
  char err_tmpl[] = "/tmp/demo-err-XXXXXX";
  const int out_fd = ::mkstemp(out_tmpl);
  const int err_fd = ::mkstemp(err_tmpl);
  ::unlink(out_tmpl);
  ::unlink(err_tmpl);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    for (const char* v : {"DEMO_DISPLAY", "DEMO_KEYS", "DEMO_CAPTURE", "DEMO_CAPTURE_FRAMES", "DEMO_CLOCK",
                          "DEMO_SPEED", "DEMO_RECORD", "DEMO_STATS"}) {
      ::unsetenv(v);
    }
    ::setenv("DEMO_DISPLAY", "headless", 1);
    for (const auto& [k, v] : env) {
      ::setenv(k.c_str(), v.c_str(), 1);
    }
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  RunResult r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (true) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.err = "(test harness: killed after " + std::to_string(timeout_seconds) + " s)\n";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  r.out = ReadAll(out_fd);
  r.err += ReadAll(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return r;
}

static std::string FramePath(const std::string& dir, unsigned long long refresh) {
  char name[32];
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
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") {
      ++n;
    }
  }
  return n;
}

std::string DumpMismatch(const pc::Frame& actual, const pc::Frame& expected, const std::string& tag) {
  const fs::path base = fs::path(DEMO_BIN_DIR).parent_path() / "test-failures";
  fs::create_directories(base);
  const std::string a = (base / (tag + "-actual.png")).string();
  const std::string e = (base / (tag + "-expected.png")).string();
  pc::WritePng(actual, a, nullptr);
  pc::WritePng(expected, e, nullptr);
  return "frames differ; wrote " + a + " and " + e;
}

testing::AssertionResult FrameShows(const pc::Frame& f, int width, int height, const std::vector<uint8_t>& pixels,
                                    const std::string& tag) {
  if (f.width != width || f.height != height) {
    return testing::AssertionFailure() << tag << ": frame is " << f.width << "x" << f.height << ", not " << width << "x"
                                       << height;
  }
  if (f.pixels != pixels) {
    pc::Frame expected = f;
    expected.pixels = pixels;
    return testing::AssertionFailure() << tag << ": " << DumpMismatch(f, expected, tag);
  }
  return testing::AssertionSuccess();
}

}  // namespace testing_support
