#include "platform/display/window.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <span>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/display/capture.h"
#include "platform/display/gif.h"
#include "platform/display/keymap.h"
#include "platform/display/scale.h"
#include "platform/display/window_tiles.h"
#include "platform/display/window_x11.h"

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
        *error = "cannot create " + path + ": " + std::strerror(errno);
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

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = int64_t;

Nanos WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Behind the wall clock by more than this (a stopped process, a dragged
// window), the emulated clock takes a new base instead of racing to catch up.
constexpr Nanos kMaxLag = 500'000'000;
// A program that never idles still gets its window refreshed this often.
constexpr Nanos kServiceGap = 50'000'000;
// How far emulated time may run ahead of the wall clock instead of sleeping,
// and how long input may wait to be looked at while it does.
constexpr Nanos kRunAhead = 2'000'000;
constexpr Nanos kPumpGap = 4'000'000;
// Pumped at least this often even when the X connection stays quiet.
constexpr Nanos kPumpEvery = 100'000'000;

// Whether the renderer draws on the CPU: SDL's software renderer, or an
// OpenGL whose driver is a software rasteriser (as under Xvfb).
bool SoftwareRendering(const SDL_RendererInfo& info) {
  if (std::strcmp(info.name, "software") == 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
    return true;
  }
  if (std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const auto* name = get ? reinterpret_cast<const char*>(get(0x1F01 /* GL_RENDERER */)) : nullptr;
  return name != nullptr && (std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
                             std::strstr(name, "Software Rasterizer") != nullptr);
}

class WindowDisplay final : public Display {
 public:
  WindowDisplay() = default;
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  bool Open(const WindowOptions& options, std::string* error);

  void Present(const Frame& frame) override;
  Picos Idle(Picos now, Picos until, InputSink& input) override;
  bool RealTime() const override { return true; }
  void Finish() override;

 private:
  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }
  // Events: keys to `input` (true when any reached it), window changes here.
  bool PumpEvents(InputSink* input);
  void HostKey(const SDL_KeyboardEvent& key, InputSink* input, bool& delivered);
  void ToggleFullscreen();
  void Screenshot();
  void ToggleRecording();
  // Upload and show the newest frame when one is waiting and the host
  // refresh allows.
  void MaybeShow(Nanos wall);
  bool Draw();
  bool DrawSurface();
  bool EnsureTextures(const scale::Placement& p);
  // Whether the X connection has unread input (when it has not, it is quiet as of `wall`).
  bool InputWaiting(Nanos wall);
  // Sleeps until about `wall`; true when host input woke it.
  bool SleepUntil(Nanos wall);

  std::string title_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;     // the frame at its own size
  SDL_Texture* prescaled_ = nullptr;  // the frame repeated by the integer prescale
  int source_w_ = 0, source_h_ = 0, prescaled_w_ = 0, prescaled_h_ = 0;
  bool targets_ = false;  // render-to-texture works
  // No GPU (a software OpenGL, or none): draw with scale:: into the window's
  // own surface and send only the tiles that changed, which costs far less
  // than a software renderer scaling the whole picture every refresh.
  bool surface_mode_ = false;
  Frame shown_;  // what the surface shows, to find changed tiles
  int shown_win_w_ = 0, shown_win_h_ = 0;
  scale::Placement place_;
  std::vector<scale::Tap> taps_x_, taps_y_;
  std::vector<window::Span> xs_, ys_;  // window pixels each source column/row reaches
  window::TileDiff diff_;
  std::vector<scale::Rect> boxes_;  // changed source pixels, one box per changed tile
  std::vector<SDL_Rect> rects_;
  bool vsync_ = false;
  Nanos host_interval_ = 16'666'667;

  Frame latest_;
  bool have_frame_ = false;
  bool fresh_ = false;   // latest_ not shown yet
  bool redraw_ = false;  // window exposed or resized: show again
  bool have_base_ = false;
  Nanos base_ = 0;
  Nanos next_show_ = 0;
  Nanos last_service_ = 0;
  Nanos last_pump_ = 0;    // when Idle last took host input
  Nanos quiet_at_ = 0;     // when the X connection was last seen with nothing unread
  bool pump_due_ = true;   // input may wait in SDL's or Xlib's queue: pump before sleeping
  int x_fd_ = -1;          // the X connection, to sleep on; -1: sleep in SDL's event wait

  // Reserved keys swallow their release too.
  bool swallowed_[SDL_NUM_SCANCODES] = {};
  std::unique_ptr<GifRecorder> recording_;

  // Statistics for DEMO_STATS.
  bool stats_ = false;
  uint64_t frames_in_ = 0, frames_shown_ = 0, pixels_drawn_ = 0;
  Nanos first_wall_ = 0;
  Picos first_emulated_ = 0, last_emulated_ = 0;
};

WindowDisplay::~WindowDisplay() {
  recording_.reset();
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowDisplay::Open(const WindowOptions& options, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) {
      *error = what + "; run with DEMO_DISPLAY=headless";
    }
    return false;
  };
  title_ = options.title;
  const char* stats = std::getenv("DEMO_STATS");
  stats_ = stats != nullptr && std::strcmp(stats, "1") == 0;
  // Without a GPU the window surface must be a plain shared-memory image,
  // not one more software OpenGL pass.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The runner owns SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Closing the window must end the program, not minimise it to nowhere.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  const char* x_display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if ((x_display == nullptr || *x_display == 0) && (wayland == nullptr || *wayland == 0) && driver == nullptr) {
    return fail("no display available (DISPLAY is not set)");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return fail(std::string("no display available (") + SDL_GetError() + ")");
  }
  int w = options.width > 0 ? options.width : 960;
  int h = options.height > 0 ? options.height : 720;
  SDL_Rect usable{};
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    host_interval_ = 1'000'000'000 / mode.refresh_rate;
  }
  if (options.width <= 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // Leave room for the title bar; keep 4:3.
    const int max_h = usable.h * 9 / 10, max_w = usable.w * 9 / 10;
    if (h > max_h || w > max_w) {
      h = std::min(max_h, max_w * 3 / 4);
      w = h * 4 / 3;
    }
  }
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    return fail(std::string("cannot open a window (") + SDL_GetError() + ")");
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  x_fd_ = window::X11ConnectionFd(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (renderer_ == nullptr) {
    return fail(std::string("cannot draw in the window (") + SDL_GetError() + ")");
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  const std::string renderer_name = info.name;
  if (SoftwareRendering(info)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    surface_mode_ = true;
    if (SDL_GetWindowSurface(window_) == nullptr) {
      return fail(std::string("cannot draw in the window (") + SDL_GetError() + ")");
    }
  }
  // A software renderer "with vsync" does not wait for anything: pace it ourselves.
  if (stats_) {
    std::fprintf(stderr, "window: renderer %s%s, vsync %s, host refresh %.3f Hz\n", renderer_name.c_str(),
                 surface_mode_ ? " (software: drawing changed tiles into the window surface)" : "",
                 !surface_mode_ && (info.flags & SDL_RENDERER_PRESENTVSYNC) ? "yes" : "no",
                 1e9 / static_cast<double>(host_interval_));
  }
  if (surface_mode_) {
    return true;
  }
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

void WindowDisplay::Present(const Frame& frame) {
  // Only keep the picture here: the machine is in the middle of its retrace.
  latest_.width = frame.width;
  latest_.height = frame.height;
  latest_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  latest_.palette = frame.palette;
  latest_.refresh = frame.refresh;
  latest_.refresh_hz = frame.refresh_hz;
  have_frame_ = true;
  fresh_ = true;
  ++frames_in_;
  if (recording_) {
    recording_->Present(frame);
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
  Nanos wall = WallNow();
  if (!have_base_) {
    have_base_ = true;
    base_ = wall - now / 1000;
    first_wall_ = wall;
    first_emulated_ = now;
    next_show_ = wall;
  }
  last_service_ = wall;
  // The retrace end and the frame end follow the retrace start by about a
  // millisecond; waking the host for each of them costs more than the
  // program's whole frame. A stretch that ends that close to the wall clock
  // is not slept: emulated time runs ahead by at most kRunAhead, which no
  // picture and no key can show, and the next long wait gives it back.
  // Input is still looked at every kPumpGap.
  if (WallOf(until) - wall <= kRunAhead && wall - quiet_at_ < kPumpGap && !pump_due_) {
    if (wall - WallOf(until) > kMaxLag) {
      base_ += wall - WallOf(until);
    }
    MaybeShow(wall);
    last_emulated_ = until;
    return until;
  }
  // The X connection wakes the sleep below when input arrives, so the queue
  // needs pumping only then, after a picture was sent (the round trip may
  // have read input off the connection), or now and then for SDL's own sake.
  bool pump = pump_due_ || x_fd_ < 0 || wall - last_pump_ >= kPumpEvery ||
              (wall - quiet_at_ >= kPumpGap && InputWaiting(wall));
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
      if (wall - deadline > kMaxLag) {
        base_ += wall - deadline;
      }
      last_emulated_ = until;
      return until;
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
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, first, last) == 1) {
    switch (e.type) {
      case SDL_QUIT:
        input->Quit();
        delivered = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          SDL_Event quit{};
          quit.type = SDL_QUIT;
          SDL_PushEvent(&quit);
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
    const keymap::HostAction action =
        keymap::Reserved(sc, (mod & KMOD_ALT) != 0, (mod & KMOD_SHIFT) != 0);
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
  const keymap::ScanCode code = keymap::FromSdl(sc);
  if (code.code == 0) {
    return;
  }
  input->Key(code.code, code.extended, down);
  delivered = true;
}

void WindowDisplay::ToggleFullscreen() {
  // Desktop fullscreen; SDL restores the window's own size on the way back.
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  if (SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    std::fprintf(stderr, "%s: cannot switch fullscreen: %s\n", title_.c_str(), SDL_GetError());
  }
  redraw_ = true;
}

void WindowDisplay::Screenshot() {
  if (!have_frame_) {
    std::fprintf(stderr, "%s: no picture to save yet\n", title_.c_str());
    return;
  }
  std::string error;
  const std::string path = window::ReserveName(title_, "png", &error);
  if (path.empty()) {
    std::fprintf(stderr, "%s: screenshot not saved: %s\n", title_.c_str(), error.c_str());
    return;
  }
  if (!WritePng(latest_, path, &error)) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "%s: screenshot not saved: %s\n", title_.c_str(), error.c_str());
    return;
  }
  std::fprintf(stderr, "%s: screenshot %dx%d saved to %s\n", title_.c_str(), latest_.width, latest_.height,
               path.c_str());
}

void WindowDisplay::ToggleRecording() {
  if (recording_) {
    std::string error;
    const std::string path = recording_->Path();
    const uint64_t images = recording_->ImagesWritten();
    if (recording_->Close(&error)) {
      std::fprintf(stderr, "%s: recording saved to %s (%llu images)\n", title_.c_str(), path.c_str(),
                   static_cast<unsigned long long>(recording_->ImagesWritten()));
    } else {
      std::fprintf(stderr, "%s: recording failed after %llu images: %s\n", title_.c_str(),
                   static_cast<unsigned long long>(images), error.c_str());
    }
    recording_.reset();
    return;
  }
  std::string error;
  const std::string path = window::ReserveName(title_, "gif", &error);
  if (path.empty()) {
    std::fprintf(stderr, "%s: cannot record: %s\n", title_.c_str(), error.c_str());
    return;
  }
  recording_ = GifRecorder::Open(path, &error);
  if (!recording_) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), error.c_str());
    return;
  }
  std::fprintf(stderr, "%s: recording to %s (Shift+F12 stops)\n", title_.c_str(), path.c_str());
  if (have_frame_) {
    recording_->Present(latest_);
  }
}

void WindowDisplay::MaybeShow(Nanos wall) {
  if (!have_frame_ || !(fresh_ || redraw_)) {
    return;
  }
  if (wall < next_show_) {
    return;
  }
  if (!Draw()) {
    return;
  }
  fresh_ = false;
  redraw_ = false;
  pump_due_ = true;
  ++frames_shown_;
  const Nanos after = WallNow();
  if (vsync_) {
    // The present waited for the vertical blank; the next one cannot come
    // before the next blank, so do not queue a second picture for this one.
    next_show_ = after + host_interval_ / 2;
  } else {
    // Our own refresh grid, at most once per host refresh interval; a late
    // wake-up snaps back onto the grid rather than bunching two pictures.
    next_show_ += host_interval_;
    if (next_show_ <= after) {
      next_show_ = after + host_interval_ - (after - next_show_) % host_interval_;
    }
  }
}

bool WindowDisplay::EnsureTextures(const scale::Placement& p) {
  const int w = latest_.width, h = latest_.height;
  if (source_ == nullptr || source_w_ != w || source_h_ != h) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (source_ == nullptr) {
      return false;
    }
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    source_w_ = w;
    source_h_ = h;
  }
  const int pw = w * p.prescale_x, ph = h * p.prescale_y;
  if (!p.exact && targets_ && (prescaled_ == nullptr || prescaled_w_ != pw || prescaled_h_ != ph)) {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
    if (prescaled_ == nullptr) {
      targets_ = false;  // too big for this renderer: plain linear scaling
    } else {
      SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
      prescaled_w_ = pw;
      prescaled_h_ = ph;
    }
  }
  return true;
}

bool WindowDisplay::DrawSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0x00FF0000u ||
      surface->format->Gmask != 0x0000FF00u || surface->format->Bmask != 0x000000FFu) {
    return false;
  }
  const int w = surface->w, h = surface->h, stride = surface->pitch / 4;
  std::span<uint32_t> out(static_cast<uint32_t*>(surface->pixels), static_cast<size_t>(stride) * h);
  const Frame& f = latest_;
  const bool full = redraw_ || w != shown_win_w_ || h != shown_win_h_ || f.width != shown_.width ||
                    f.height != shown_.height || f.palette != shown_.palette;
  if (full) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    scale::Render(f, w, h, out, stride);
    pixels_drawn_ += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
    place_ = scale::Place(f.width, f.height, w, h);
    taps_x_ = scale::AxisTaps(f.width, place_.prescale_x, place_.dest.w);
    taps_y_ = scale::AxisTaps(f.height, place_.prescale_y, place_.dest.h);
    xs_ = window::PixelSpans(taps_x_, f.width, place_.dest.x);
    ys_ = window::PixelSpans(taps_y_, f.height, place_.dest.y);
    shown_ = f;
    shown_win_w_ = w;
    shown_win_h_ = h;
    return true;
  }
  // Only the changed pixels of each changed tile, with the window pixels that
  // their filter taps reach.
  diff_.Find(f.pixels, shown_.pixels, f.width, f.height, boxes_);
  if (boxes_.empty()) {
    return true;
  }
  const std::array<uint32_t, 256> pal = scale::PaletteArgb(f);
  rects_.clear();
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  for (const scale::Rect& box : boxes_) {
    const scale::Rect area = window::WindowArea(box, xs_, ys_);
    if (area.w > 0 && area.h > 0) {
      rects_.push_back(SDL_Rect{area.x, area.y, area.w, area.h});
    }
  }
  // The window surface has gone cold while the program waited, and each row
  // of a small area is its own cache line and page: ask for all of them at
  // once so that the misses overlap instead of stalling one row at a time.
  for (const SDL_Rect& r : rects_) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint32_t* row = out.data() + static_cast<ptrdiff_t>(y) * stride;
      __builtin_prefetch(row + r.x, 1);
      __builtin_prefetch(row + r.x + r.w - 1, 1);
    }
  }
  for (const SDL_Rect& r : rects_) {
    scale::RenderArea(f, place_, taps_x_, taps_y_, pal, scale::Rect{r.x, r.y, r.w, r.h}, out, stride);
    pixels_drawn_ += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!rects_.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
  shown_.pixels = f.pixels;
  shown_.refresh = f.refresh;
  return true;
}

bool WindowDisplay::Draw() {
  if (latest_.width == 0 || latest_.height == 0) {
    return false;
  }
  if (surface_mode_) {
    return DrawSurface();
  }
  int out_w = 0, out_h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) {
    return false;
  }
  const scale::Placement p = scale::Place(latest_.width, latest_.height, out_w, out_h);
  if (!EnsureTextures(p)) {
    return false;
  }
  // Expand the DAC palette into the streaming texture.
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) {
    return false;
  }
  const std::array<uint32_t, 256> pal = scale::PaletteArgb(latest_);
  for (int y = 0; y < latest_.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * pitch);
    const uint8_t* src = latest_.pixels.data() + static_cast<size_t>(y) * latest_.width;
    for (int x = 0; x < latest_.width; ++x) {
      row[x] = pal[src[x]];
    }
  }
  SDL_UnlockTexture(source_);
  const SDL_Rect dest{p.dest.x, p.dest.y, p.dest.w, p.dest.h};
  if (p.exact || !targets_ || prescaled_ == nullptr) {
    SDL_SetTextureScaleMode(source_, p.exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
  } else {
    // Sharp-bilinear: repeat each pixel by the integer prescale (nearest),
    // then let the linear sampler take it down to the 4:3 area.
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    SDL_SetRenderTarget(renderer_, prescaled_);
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, prescaled_, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
  return true;
}

void WindowDisplay::Finish() {
  if (recording_) {
    ToggleRecording();  // closes and says where it went
  }
  if (stats_ && have_base_) {
    const double wall = static_cast<double>(WallNow() - first_wall_) * 1e-9;
    const double emulated = static_cast<double>(last_emulated_ - first_emulated_) * 1e-12;
    std::fprintf(stderr,
                 "window: %.3f s emulated in %.3f s wall (%+.4f%%), %llu frames in, %llu shown (%.2f/s), %.0f window pixels drawn a picture\n",
                 emulated, wall, wall > 0 ? (emulated / wall - 1.0) * 100.0 : 0.0,
                 static_cast<unsigned long long>(frames_in_), static_cast<unsigned long long>(frames_shown_),
                 wall > 0 ? static_cast<double>(frames_shown_) / wall : 0.0,
                 frames_shown_ ? static_cast<double>(pixels_drawn_) / static_cast<double>(frames_shown_) : 0.0);
  }
}

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions& options, std::string* error) {
  auto display = std::make_unique<WindowDisplay>();
  if (!display->Open(options, error)) {
    return nullptr;
  }
  return display;
}

#else

std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions&, std::string* error) {
  if (error) {
    *error = "this build has no window support (SDL2 was not found); run with DEMO_DISPLAY=headless";
  }
  return nullptr;
}

#endif

}  // namespace pc
