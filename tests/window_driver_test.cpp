// The window shows itself to someone or not at all: with an X display or a
// Wayland compositor named that is not there, a program asked for a window
// ends at once with one line that says what was tried and how to run without
// a screen, instead of running unseen on an off-screen driver.

#include "platform/display/window_video.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/run.h"

namespace {

struct ChoiceCase {
  const char *videodriver, *display, *wayland, *xdg;
  std::vector<std::string> drivers;
};

TEST(WindowDriver, ChoosesOnlyDriversThatShowAWindow) {
  const ChoiceCase cases[] = {
      {nullptr, ":0", nullptr, nullptr, {"x11"}},
      {nullptr, nullptr, "wayland-0", "/run/user/1000", {"wayland"}},
      {nullptr, ":0", "wayland-0", "/run/user/1000", {"x11", "wayland"}},
      {nullptr, nullptr, "/run/user/1000/wayland-0", nullptr, {"wayland"}},  // an absolute socket needs no runtime dir
      {nullptr, nullptr, "wayland-0", nullptr, {}},                          // a relative one does
      {nullptr, "", "", "/run/user/1000", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
      {"kmsdrm", ":0", nullptr, nullptr, {"kmsdrm"}},  // the user's own choice, alone
      {"", ":0", nullptr, nullptr, {"x11"}},
  };
  for (const ChoiceCase& c : cases) {
    const pc::window::DriverChoice got = pc::window::ChooseDrivers(c.videodriver, c.display, c.wayland, c.xdg);
    std::vector<std::string> drivers(got.drivers, got.drivers + got.count);
    EXPECT_EQ(drivers, c.drivers) << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    EXPECT_EQ(got.why.empty(), got.count > 0) << got.why;
  }
}

// An X display number with no server: no socket and no lock file for it.
std::string AbsentXDisplay() {
  for (int n = 700 + ::getpid() % 200;; ++n) {
    struct stat st {};
    if (::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0 &&
        ::stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0) {
      return ":" + std::to_string(n);
    }
  }
}

struct Outcome {
  int exit_code = -1;
  std::string err;
  double seconds = 0;
};

// Runs starfield for a window with exactly `env` (and PATH), no other variable.
Outcome RunForAWindow(const std::vector<std::string>& env) {
  const std::string bin = std::string(DEMO_BIN_DIR) + "/starfield";
  char err_tmpl[] = "/tmp/window-driver-err-XXXXXX";
  const int err_fd = ::mkstemp(err_tmpl);
  ::unlink(err_tmpl);
  std::vector<std::string> vars = env;
  vars.push_back("PATH=/usr/bin:/bin");
  vars.push_back("DEMO_KEYS=esc@100000");
  // Under AddressSanitizer: D-Bus, which SDL starts while it probes for a
  // display, keeps allocations for the life of the process; not ours to free.
  vars.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (std::string& v : vars) {
    envp.push_back(v.data());
  }
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err_fd, 2);
    ::execle(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  Outcome o;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
      ::kill(pid, SIGKILL);  // ran unseen: the fault this test is about
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(err_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(err_fd, buf, sizeof buf)) > 0) {
    o.err.append(buf, static_cast<size_t>(n));
  }
  ::close(err_fd);
  return o;
}

struct ScreenCase {
  const char* name;
  bool x, wayland;
  std::vector<std::string> named;  // what the line says was tried
};

class WindowWithNoScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(WindowWithNoScreen, EndsAtOnceWithOneLineNamingWhatWasTried) {
  const ScreenCase& c = GetParam();
  testing_support::ScratchDir runtime("xdg-runtime");  // a runtime directory with no compositor in it
  const std::string x = AbsentXDisplay();
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
  if (c.x) env.push_back("DISPLAY=" + x);
  if (c.wayland) env.push_back("WAYLAND_DISPLAY=wayland-nowhere");
  const Outcome o = RunForAWindow(env);
  EXPECT_EQ(o.exit_code, pc::exit_code::kNoDisplay) << o.err;
  // "At once": well before anyone would wonder; a program that ran unseen
  // would be killed at 20 s.
  EXPECT_LT(o.seconds, 2.0) << o.err;
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  EXPECT_EQ(o.err.rfind("starfield: ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("DEMO_DISPLAY=headless"), std::string::npos) << o.err;
  for (std::string named : c.named) {
    if (named == "DISPLAY=") named += x;
    EXPECT_NE(o.err.find(named), std::string::npos) << "does not name " << named << ": " << o.err;
  }
}

const ScreenCase kScreenCases[] = {
    {"XDisplayThatIsNotThere", true, false, {"x11", "DISPLAY="}},
    {"WaylandDisplayThatIsNotThere", false, true, {"wayland", "WAYLAND_DISPLAY=wayland-nowhere"}},
    {"BothNotThere", true, true, {"x11", "DISPLAY=", "wayland", "WAYLAND_DISPLAY=wayland-nowhere"}},
    {"NeitherNamed", false, false, {"DISPLAY", "WAYLAND_DISPLAY"}},
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Table, WindowWithNoScreen, testing::ValuesIn(kScreenCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
