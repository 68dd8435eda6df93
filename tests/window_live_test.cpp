// The window under a real X server (Xvfb), driven with xdotool: reserved keys
// act on the host and never reach the emulated keyboard, screenshots and
// recordings get unique names, closing the window ends the program with 0.
// A program whose X server goes away finishes its recording. The cube flat
// out turns from the end of its title on. Skips, saying why, when Xvfb or
// xdotool is not installed or SDL is absent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/display/window.h"
#include "platform/machine.h"
#include "support/run.h"
#include "support/xserver.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#ifdef DEMO_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

using testing_support::Installed;
using testing_support::XServer;

[[maybe_unused]] bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

[[maybe_unused]] std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowLive, ReservedKeysActOnTheHostAndNeverReachTheProgram) {
#ifndef DEMO_HAVE_SDL2
  GTEST_SKIP() << "this build has no window display (DEMO_WINDOW=OFF)";
#else
  if (!Installed("Xvfb") || !Installed("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool (apt-get install xvfb xdotool)";
  }
  XServer x;
  ASSERT_FALSE(x.name().empty()) << "no free X display number";
  ::setenv("DISPLAY", x.name().c_str(), 1);
  testing_support::ScratchDir dir("window_live");
  char here[4096] = {};
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  pc::Machine machine;
  std::string error;
  {
#if defined(__SANITIZE_ADDRESS__)
    // The X, D-Bus and GL client libraries that SDL loads keep allocations
    // for the life of the process (one GL driver is even unloaded before the
    // leak check runs, so a suppression cannot name it): not ours to free.
    __lsan::ScopedDisabler third_party_allocations;
#endif
    std::unique_ptr<pc::Display> display = pc::MakeWindowDisplay(pc::WindowOptions{"livetest", 0, 0}, &error);
    if (display == nullptr) {
      ASSERT_EQ(::chdir(here), 0);
      GTEST_SKIP() << "no window: " << error;
    }
    machine.SetDisplay(display.get());
    machine.AddSink(display.get());
    pc::MachineScope scope(machine);
    machine.RunRefreshes(10);
    // F12 and Shift+F12 (start, then stop) between two ordinary keys.
    ASSERT_EQ(std::system("xdotool search --sync --onlyvisible --name livetest windowfocus --sync "
                          "key b key F12 key shift+F12 sleep 0.4 key shift+F12 key a >/dev/null 2>&1 &"),
              0);
    for (int i = 0; i < 70 * 10 && !(Exists("livetest-0001.gif") && machine.keyboard().Count() >= 2); ++i) {
      machine.RunRefreshes(1);
    }
    machine.RunRefreshes(20);
    std::vector<uint16_t> keys;
    while (machine.keyboard().HasKey()) {
      keys.push_back(machine.keyboard().TakeKey());
    }
    ASSERT_EQ(keys.size(), 2u) << "only b and a may reach the BIOS buffer";
    EXPECT_EQ(keys[0] >> 8, 0x30);  // b
    EXPECT_EQ(keys[1] >> 8, 0x1E);  // a
    EXPECT_NE(machine.keyboard().Port60(), 0x58) << "F12's make code reached port 60h";
    EXPECT_NE(machine.keyboard().Port60(), 0xD8) << "F12's break code reached port 60h";

    const std::string png = ReadAll("livetest-0001.png");
    ASSERT_GT(png.size(), 8u) << "F12 wrote no screenshot";
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NE(png.find("PLTE"), std::string::npos);
    EXPECT_NE(png.find("pHYs"), std::string::npos);
    const std::string gif = ReadAll("livetest-0001.gif");
    ASSERT_GT(gif.size(), 6u) << "Shift+F12 wrote no recording";
    EXPECT_EQ(gif.substr(0, 3), "GIF");
    EXPECT_EQ(gif.back(), ';') << "the recording was not closed";

    // The window's close request (what the window manager sends) ends the run with 0.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    int code = -1;
    try {
      machine.RunRefreshes(10);
    } catch (const pc::ProgramEnd& end) {
      code = end.code;
    }
    EXPECT_EQ(code, 0);
    machine.SetDisplay(nullptr);
  }
  ASSERT_EQ(::chdir(here), 0);
#endif
}

// The X server going away under a running program (a closed remote session,
// a crashed desktop): the process ends, and the recording it was making is
// finished whole first.
TEST(WindowLive, XServerGoingAwayFinishesTheRecording) {
#ifndef DEMO_HAVE_SDL2
  GTEST_SKIP() << "this build has no window support (SDL2 was not found)";
#else
  if (!Installed("Xvfb")) {
    GTEST_SKIP() << "needs Xvfb (apt-get install xvfb)";
  }
  XServer x;
  ASSERT_FALSE(x.name().empty()) << "no free X display number";
  testing_support::ScratchDir dir("window_gone");
  const std::string gif = dir.File("run.gif");
  const std::string bin = std::string(DEMO_BIN_DIR) + "/starfield";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", x.name().c_str(), 1);
    ::setenv("DEMO_DISPLAY", "window", 1);
    ::setenv("DEMO_RECORD", gif.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    // Xlib ends the process from inside its calls: what SDL and the X client
    // libraries hold then is theirs, not a leak of ours.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::freopen("/dev/null", "w", stderr);  // Xlib's own line about the broken connection
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until the window has shown a second or so of frames.
  ::usleep(1'500'000);
  x.Stop();
  int status = 0;
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
    ::usleep(50'000);
  }
  if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program ran on with its X server gone";
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string bytes = ReadAll(gif);
  ASSERT_GT(bytes.size(), 1000u) << "no recording";
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  EXPECT_EQ(bytes.back(), ';') << "the recording was not finished";
#endif
}

// Flat out in a window the cube's render loop starts right after the title,
// 8.5 s into the run: the first keyboard read of the loop must not take all
// the host time since the program started for one frame's worth (the window
// would then hold the first frame until the wall clock caught up, seconds
// later). In a window emulated time is the wall clock's, so the second of
// refreshes after the loop's start must show the cube turning: pictures that
// change from one refresh to the next.
TEST(WindowLive, FlatOutCubeTurnsWithinASecondOfItsTitlesEnd) {
#ifndef DEMO_HAVE_SDL2
  GTEST_SKIP() << "this build has no window support (SDL2 was not found)";
#else
  if (!Installed("Xvfb")) {
    GTEST_SKIP() << "needs Xvfb (apt-get install xvfb)";
  }
  XServer x;
  ASSERT_FALSE(x.name().empty()) << "no free X display number";
  testing_support::ScratchDir dir("window_flat_out");
  // The render loop's first refresh is 597 after a key at the prompt's
  // refresh 1; the key here comes at 2. Escape is held until it is seen.
  constexpr uint64_t kFirst = 600, kLast = kFirst + 70;
  testing_support::RunOptions o;
  o.program = "cube";
  o.env = {{"DISPLAY", x.name()},
           {"DEMO_DISPLAY", "window"},
           {"DEMO_SPEED", "max"},
           {"DEMO_KEYS", "space@2,esc@" + std::to_string(kLast + 1) + ".." + std::to_string(kLast + 2000)},
           {"DEMO_CAPTURE", dir.path()},
           {"DEMO_CAPTURE_FRAMES", std::to_string(kFirst) + ".." + std::to_string(kLast)},
           {"DEMO_STATS", "1"},
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.timeout_seconds = 90;
  const testing_support::RunResult r = testing_support::RunProgram(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int changed = 0;
  pc::Frame before = testing_support::LoadFrame(dir.path(), kFirst);
  ASSERT_EQ(before.width, 320) << "not the render loop's mode 13h at refresh " << kFirst;
  for (uint64_t refresh = kFirst + 1; refresh <= kLast; ++refresh) {
    pc::Frame now = testing_support::LoadFrame(dir.path(), refresh);
    changed += now.pixels != before.pixels ? 1 : 0;
    before = std::move(now);
  }
  // Drawn flat out, every refresh has a new picture; a loaded machine that
  // keeps the program from running for a refresh or two shows some twice.
  EXPECT_GE(changed, 35) << "of 70 refreshes after the title, only " << changed
                         << " showed a picture unlike the one before\n"
                         << r.err;
#endif
}

}  // namespace

namespace {

// The pixel at (x, y) of an XWD file of a 32-bit screen, as Xvfb keeps one
// with -fbdir (header in big-endian words, pixels in the server's order).
struct Screenshot {
  std::string bytes;
  uint32_t header = 0, colors = 0, stride = 0, width = 0, height = 0;
  bool Read(const std::string& path) {
    bytes = ReadAll(path);
    if (bytes.size() < 100) {
      return false;
    }
    header = Word(0);
    width = Word(4 * 4);
    height = Word(5 * 4);
    stride = Word(12 * 4);
    colors = Word(19 * 4);
    return Word(4) == 7 && Word(11 * 4) == 32 && bytes.size() >= header + colors * 12 + stride * height;
  }
  uint32_t Word(size_t at) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
      v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    return v;
  }
  uint32_t Pixel(int x, int y) const {
    const size_t at = header + colors * 12 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
      v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return v & 0xFFFFFF;
  }
};

class NoInput : public pc::InputSink {
 public:
  void Key(uint8_t, bool, bool) override {}
  void Quit() override {}
};

uint32_t Rgb(pc::Rgb6 c) {
  return uint32_t{pc::Expand6(c.r)} << 16 | uint32_t{pc::Expand6(c.g)} << 8 | pc::Expand6(c.b);
}

}  // namespace

// On a real X server the window shows the overscan border around the
// picture, each line in its overscan colour, and each row through the
// palette in force on it; the bordered picture (328x207 for mode 13h) fills
// the 960x720 window. Read back from the screen itself, at the centres of
// the bordered picture's pixels away from the seams of the scaling.
TEST(WindowLive, TheScreenShowsTheBorderAndEachRowsPalette) {
#ifndef DEMO_HAVE_SDL2
  GTEST_SKIP() << "this build has no window support (SDL2 was not found)";
#else
  if (!Installed("Xvfb")) {
    GTEST_SKIP() << "needs Xvfb (apt-get install xvfb)";
  }
  testing_support::ScratchDir fb("window_screen");
  XServer server(fb.path());
  ASSERT_FALSE(server.name().empty()) << "no free X display number";
  ::setenv("DISPLAY", server.name().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("SDL_VIDEODRIVER");
  pc::Frame f;
  f.width = 320;
  f.height = 200;
  f.refresh_hz = 70.0;
  f.pixels.assign(320 * 200, 1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 160; x < 320; ++x) {
      f.pixels[static_cast<size_t>(y) * 320 + x] = 6;  // the right half in entry 6
    }
  }
  f.palette[1] = {63, 0, 0};
  f.palette[6] = {0, 0, 63};
  f.palette[2] = {0, 63, 0};   // the overscan colour
  f.palette[3] = {63, 63, 0};  // another, on lines 100..119 of the bordered picture
  pc::Palette lower = f.palette;
  lower[1] = {63, 63, 63};  // from row 120 down entry 1 is white...
  lower[2] = {0, 63, 63};   // ...and the border's entry cyan
  f.palette_changes.push_back(pc::PaletteChange{120, lower});
  f.border.left = 8;
  f.border.top = 4;
  f.border.bottom = 3;
  f.border.index.assign(207, 2);
  for (int line = 100; line < 120; ++line) {
    f.border.index[static_cast<size_t>(line)] = 3;
  }
  std::string error;
  Screenshot shot;
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler third_party_allocations;
#endif
    std::unique_ptr<pc::Display> display = pc::MakeWindowDisplay(pc::WindowOptions{"screentest", 0, 0, true}, &error);
    if (display == nullptr) {
      GTEST_SKIP() << "no window: " << error;
    }
    NoInput input;
    const pc::Picos period = static_cast<pc::Picos>(1e12 / f.refresh_hz);
    for (int i = 0; i < 40; ++i) {  // half a second: the window shows the newest frame at its refresh
      f.refresh = static_cast<uint64_t>(i);
      display->Present(f);
      display->Idle(i * period, (i + 1) * period, input);
    }
    ASSERT_TRUE(shot.Read(fb.File("Xvfb_screen0"))) << "no 32-bit XWD screen in " << fb.path();
    display->Finish();
  }
  // The window is 960x720 in the middle of the 1920x1080 screen (there is no
  // window manager to move it); the bordered picture fills it.
  const int wx = (1920 - 960) / 2, wy = (1080 - 720) / 2;
  int checked = 0, wrong = 0;
  std::string first;
  for (int oy = 0; oy < 207; ++oy) {
    for (int ox = 0; ox < 328; ox += 3) {
      // The centre of bordered pixel (ox, oy) in the window, and how far it
      // is from the pixel's edges in window pixels.
      const double cx = (ox + 0.5) * 960.0 / 328, cy = (oy + 0.5) * 720.0 / 207;
      const int x = static_cast<int>(cx), y = static_cast<int>(cy);
      const int row = std::clamp(oy - 4, 0, 199);
      const pc::Palette& pal = row >= 120 ? lower : f.palette;
      const bool active = ox >= 8 && oy >= 4 && oy < 204;
      const uint8_t index = active ? f.pixels[static_cast<size_t>(row) * 320 + (ox - 8)] : f.border.index[oy];
      // Neighbours of the same colour on every side: no seam can blend it.
      auto same = [&](int nx, int ny) {
        if (nx < 0 || ny < 0 || nx >= 328 || ny >= 207) return true;
        const int nrow = std::clamp(ny - 4, 0, 199);
        const pc::Palette& np = nrow >= 120 ? lower : f.palette;
        const bool nactive = nx >= 8 && ny >= 4 && ny < 204;
        const uint8_t ni = nactive ? f.pixels[static_cast<size_t>(nrow) * 320 + (nx - 8)] : f.border.index[ny];
        return np[ni] == pal[index];
      };
      if (!same(ox - 1, oy) || !same(ox + 1, oy) || !same(ox, oy - 1) || !same(ox, oy + 1)) {
        continue;
      }
      ++checked;
      const uint32_t got = shot.Pixel(wx + x, wy + y), want = Rgb(pal[index]);
      if (got != want && wrong++ == 0) {
        char what[160];
        std::snprintf(what, sizeof what, "bordered pixel %d,%d (window %d,%d): %06X, want %06X", ox, oy, x, y, got,
                      want);
        first = what;
      }
    }
  }
  EXPECT_GT(checked, 15000);
  EXPECT_EQ(wrong, 0) << "of " << checked << " points; the first: " << first;
#endif
}
