#include "platform/display/window.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <thread>

#include "platform/display/capture.h"
#include "platform/display/gif.h"
#include "platform/display/keymap.h"
#include "platform/display/scale.h"
#include "platform/display/window_display.h"
#include "platform/display/window_tiles.h"
#include "platform/display/window_video.h"
#include "platform/display/window_x11.h"
#include "platform/quote.h"

#ifdef DEMO_HAVE_SDL2
#include <SDL.h>
#endif

namespace pc {

namespace window {

std::string ReserveName(const std::string& stem, const std::string& ext, std::string* error) {
  for (int n = 1; n <= 9999; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "-%04d.", n);
    const std::string path = stem + name + ext;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      if (error) {
        *error = "cannot create " + Quoted(path) + ": " + std::strerror(errno);
      }
      return "";
    }
  }
  if (error) {
    *error = "cannot create " + stem + "-NNNN." + ext + ": all 9999 names are taken";
  }
  return "";
}

}  // namespace window

#ifdef DEMO_HAVE_SDL2

namespace window_detail {

// In real time the machine idles up to every retrace start before it fires
// it, so the last time Idle reached is this retrace's start. Frames come at
// 70 Hz and pictures go out at the host's 60: a frame whose successor is due
// before the next picture would be replaced unseen, and is not rendered.
bool WindowDisplay::Wants(uint64_t /*refresh*/) const {
  if (recording_ || screenshot_due_ || !have_frame_ || !have_base_ || latest_.refresh_hz <= 0) {
    return true;
  }
  const auto period = static_cast<Picos>(1e12 / latest_.refresh_hz);
  return WallOf(last_emulated_ + period) + kSkipMargin > next_show_;
}

void WindowDisplay::Present(const Frame& frame) {
  // Only keep the picture here: the machine is in the middle of its retrace.
  const Nanos cpu = stats_ ? ThreadCpuNow() : 0;
  TakeFrame(frame);
  if (stats_) {
    keep_cpu_ += ThreadCpuNow() - cpu;
  }
  have_frame_ = true;
  fresh_ = true;
  ++frames_in_;
  if (recording_) {
    recording_->Present(frame);
  }
  if (screenshot_due_) {
    screenshot_due_ = false;
    WriteScreenshot();
  }
  // A program that draws flat out and never waits still gets its picture shown.
  const Nanos wall = WallNow();
  if (have_base_ && wall - last_service_ > kServiceGap) {
    last_service_ = wall;
    PumpEvents(nullptr);
    MaybeShow(wall);
  }
}

Picos WindowDisplay::Idle(Picos now, Picos until, InputSink& input) {
  const Nanos wall = WallNow();
  StartClock(now, wall);
  last_service_ = wall;
  if (RunsAhead(until, wall)) {
    MaybeShow(wall);
    return Reached(until, wall);
  }
  return SleepTowards(now, until, wall, input);
}

void WindowDisplay::StartClock(Picos now, Nanos wall) {
  if (!have_base_) {
    have_base_ = true;
    base_ = wall - now / 1000;
    first_wall_ = wall;
    first_emulated_ = now;
    next_show_ = wall;
  }
}

// The retrace end and the frame end follow the retrace start by about a
// millisecond; waking the host for each of them costs more than the
// program's whole frame. A stretch that ends that close to the wall clock
// is not slept: emulated time runs ahead by at most kRunAhead, which no
// picture and no key can show, and the next long wait gives it back.
// Input is still looked at every kPumpGap.
bool WindowDisplay::RunsAhead(Picos until, Nanos wall) const {
  return WallOf(until) - wall <= kRunAhead && wall - quiet_at_ < kPumpGap && !pump_due_;
}

// The advance is over at `until`; a clock fallen too far behind (a stopped
// process, a dragged window) takes a new base instead of racing to catch up.
Picos WindowDisplay::Reached(Picos until, Nanos wall) {
  if (wall - WallOf(until) > kMaxLag) {
    base_ += wall - WallOf(until);
  }
  last_emulated_ = until;
  return until;
}

// Sleeps on the X connection until the wall clock reaches `until`, showing
// pictures as their host refresh comes and returning early when host input
// reaches the program.
Picos WindowDisplay::SleepTowards(Picos now, Picos until, Nanos wall, InputSink& input) {
  // The X connection wakes the sleep below when input arrives, so the queue
  // needs pumping only then, after a picture was sent (the round trip may
  // have read input off the connection), or now and then for SDL's own sake.
  bool pump =
      pump_due_ || x_fd_ < 0 || wall - last_pump_ >= kPumpEvery || (wall - quiet_at_ >= kPumpGap && InputWaiting(wall));
  while (true) {
    if (pump) {
      pump_due_ = false;
      last_pump_ = wall;
      quiet_at_ = wall;
      if (PumpEvents(&input)) {
        last_emulated_ = std::clamp(EmulatedOf(WallNow()), now, until);
        return last_emulated_;
      }
    }
    MaybeShow(wall);
    wall = WallNow();
    const Nanos deadline = WallOf(until);
    if (deadline - wall <= kRunAhead) {
      return Reached(until, wall);
    }
    if (pump_due_) {
      pump = true;  // never sleep with input already read but not taken
      continue;
    }
    // A new picture waits for the first wake-up after its host refresh is due
    // (a retrace start is never more than one refresh away); only a window
    // that must be drawn again gets a wake-up of its own.
    Nanos wake = deadline;
    if (redraw_ && !vsync_) {
      wake = std::min(wake, std::max(next_show_, wall));
    }
    pump = SleepUntil(wake);
    // The server's word that it is done with the last picture wakes the
    // sleep a little after every picture; taken here, it costs no pump.
    if (pump && image_ && image_->OnlyCompletions()) {
      pump = false;
    }
    wall = WallNow();
    if (!pump) {
      quiet_at_ = wall;
    }
  }
}

bool WindowDisplay::InputWaiting(Nanos wall) {
  pollfd fd{x_fd_, POLLIN, 0};
  if (::poll(&fd, 1, 0) != 0) {
    return true;
  }
  quiet_at_ = wall;
  return false;
}

bool WindowDisplay::SleepUntil(Nanos wall) {
  const Nanos left = wall - WallNow();
  if (left <= 0) {
    return false;
  }
  if (x_fd_ >= 0) {
    // One call: a precise timeout, or input on the X connection.
    pollfd fd{x_fd_, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    return ::ppoll(&fd, 1, &timeout, nullptr) != 0;
  }
  // Elsewhere: whole milliseconds in SDL's event wait, rounded down (waking up
  // to a millisecond early is within kRunAhead).
  if (left < 1'000'000) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(left));
    return false;
  }
  return SDL_WaitEventTimeout(nullptr, static_cast<int>(left / 1'000'000)) == 1;
}

bool WindowDisplay::PumpEvents(InputSink* input) {
  // One pump reads the X connection once; the queue is then emptied without
  // pumping again for every event taken.
  SDL_PumpEvents();
  bool delivered = false;
  SDL_Event e;
  // Without a sink (a program that never waits) only window events are taken;
  // keys and the close request stay queued, in order, for the next Idle.
  const Uint32 last = input ? static_cast<Uint32>(SDL_LASTEVENT) : static_cast<Uint32>(SDL_WINDOWEVENT);
  const Uint32 first = input ? static_cast<Uint32>(SDL_FIRSTEVENT) : static_cast<Uint32>(SDL_WINDOWEVENT);
  int got = 0;
  while ((got = SDL_PeepEvents(&e, 1, SDL_GETEVENT, first, last)) == 1) {
    switch (e.type) {
      case SDL_QUIT:
        input->Quit();
        delivered = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          SDL_Event quit{};
          quit.type = SDL_QUIT;
          Checked(SDL_PushEvent(&quit) >= 0, "SDL_PushEvent");
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          redraw_ = true;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        HostKey(e.key, input, delivered);
        break;
      default:
        break;
    }
  }
  Checked(got >= 0, "SDL_PeepEvents");
  if (input == nullptr) {
    pump_due_ = true;  // what was left queued must reach the next Idle
  }
  return delivered;
}

void WindowDisplay::HostKey(const SDL_KeyboardEvent& key, InputSink* input, bool& delivered) {
  const int sc = key.keysym.scancode;
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) {
    return;
  }
  const bool down = key.type == SDL_KEYDOWN;
  if (down && key.repeat != 0) {
    return;  // the emulated keyboard repeats in emulated time
  }
  if (down) {
    const uint16_t mod = key.keysym.mod;
    const keymap::HostAction action = keymap::Reserved(sc, (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0);
    if (action != keymap::HostAction::None) {
      swallowed_[sc] = true;
      switch (action) {
        case keymap::HostAction::ToggleFullscreen:
          ToggleFullscreen();
          break;
        case keymap::HostAction::Screenshot:
          Screenshot();
          break;
        case keymap::HostAction::ToggleRecording:
          ToggleRecording();
          break;
        case keymap::HostAction::None:
          break;
      }
      return;
    }
  } else if (swallowed_[sc]) {
    swallowed_[sc] = false;
    return;
  }
  const keymap::ScanCode code = keymap::FromUsbUsage(sc);
  if (code.code == 0) {
    return;
  }
  input->Key(code.code, code.extended, down);
  delivered = true;
}

void WindowDisplay::Finish() {
  if (screenshot_due_) {
    screenshot_due_ = false;
    WriteScreenshot();  // no frame came after F12: the newest there is
  }
  if (recording_) {
    ToggleRecording();  // closes and says where it went
  }
  if (stats_ && have_base_) {
    const double wall = static_cast<double>(WallNow() - first_wall_) * 1e-9;
    const double emulated = static_cast<double>(last_emulated_ - first_emulated_) * 1e-12;
    std::fprintf(stderr,
                 "window: %.3f s emulated in %.3f s wall (%+.4f%%), %llu frames in, %llu shown (%.2f/s), %.0f window "
                 "pixels drawn a picture in %.1f areas (%llu drawn whole); CPU %.1f us a picture drawing it, %.1f us a "
                 "frame taking it in\n",
                 emulated, wall, wall > 0 ? (emulated / wall - 1.0) * 100.0 : 0.0,
                 static_cast<unsigned long long>(frames_in_), static_cast<unsigned long long>(frames_shown_),
                 wall > 0 ? static_cast<double>(frames_shown_) / wall : 0.0,
                 frames_shown_ ? static_cast<double>(pixels_drawn_) / static_cast<double>(frames_shown_) : 0.0,
                 frames_shown_ ? static_cast<double>(areas_drawn_) / static_cast<double>(frames_shown_) : 0.0,
                 static_cast<unsigned long long>(wholes_drawn_),
                 frames_shown_ ? static_cast<double>(draw_cpu_) * 1e-3 / static_cast<double>(frames_shown_) : 0.0,
                 frames_in_ ? static_cast<double>(keep_cpu_) * 1e-3 / static_cast<double>(frames_in_) : 0.0);
  }
}

}  // namespace window_detail

using window_detail::WindowDisplay;

std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions& options, std::string* error) {
  auto display = std::make_unique<WindowDisplay>();
  if (!display->Open(options, error)) {
    return nullptr;
  }
  return display;
}

#elif !defined(DEMO_WINDOW_MODULE)  // with the module, window_module.cpp loads it

std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions&, std::string* error) {
  if (error) {
    *error = "this build has no window support (SDL2 was not found); run with DEMO_DISPLAY=headless";
  }
  return nullptr;
}

#endif

}  // namespace pc
