#pragma once
// The SDL window backend's display class, shared by window.cpp (the window,
// pacing and input) and window_draw.cpp (presentation, screenshots, recording).

#ifdef DEMO_HAVE_SDL2

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/display/gif.h"
#include "platform/display/scale.h"
#include "platform/display/window.h"
#include "platform/display/window_tiles.h"
#include "platform/display/window_x11.h"

namespace pc::window_detail {

using Clock = std::chrono::steady_clock;
using Nanos = int64_t;

inline Nanos WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The CPU time this thread has used, for DEMO_STATS.
inline Nanos ThreadCpuNow() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<Nanos>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Behind the wall clock by more than this (a stopped process, a dragged
// window), the emulated clock takes a new base instead of racing to catch up.
inline constexpr Nanos kMaxLag = 500'000'000;
// A program that never idles still gets its window refreshed this often.
inline constexpr Nanos kServiceGap = 50'000'000;
// How far emulated time may run ahead of the wall clock instead of sleeping,
// and how long input may wait to be looked at while it does.
inline constexpr Nanos kRunAhead = 2'000'000;
inline constexpr Nanos kPumpGap = 4'000'000;
// Pumped at least this often even when the X connection stays quiet.
inline constexpr Nanos kPumpEvery = 100'000'000;
// A frame is passed over only when the next one is due at least this long
// before the next picture goes out, which covers the rounding of the period.
inline constexpr Nanos kSkipMargin = 100'000;

// Whether the renderer draws on the CPU: SDL's software renderer, or an
// OpenGL whose driver is a software rasteriser (as under Xvfb).
bool SoftwareRendering(const SDL_RendererInfo& info);

class WindowDisplay final : public Display {
 public:
  WindowDisplay() = default;
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Opens the window (window_open.cpp). False and a one-line `error` naming
  // the SDL call that failed when there can be no window.
  bool Open(const WindowOptions& options, std::string* error);

  bool Wants(uint64_t refresh) const override;
  void Present(const Frame& frame) override;
  Picos Idle(Picos now, Picos until, InputSink& input) override;
  bool RealTime() const override { return true; }
  void Finish() override;
  bool LostAFile() const override { return lost_a_file_; }

 private:
  void SetHints();
  bool CreateWindow(const WindowOptions& options, std::string* error);
  bool OpenRenderer(std::string* error);  // leaves renderer_ null for the surface
  bool OpenSurface(std::string* error);
  // `ok`, after saying once on standard error which SDL call failed when it is
  // not: for the calls the window can go on without.
  bool Checked(bool ok, const char* call);

  // Idle's steps: the wall clock's base at the first wait, the short waits
  // not slept, the end of an advance, and the sleep on the X connection.
  void StartClock(Picos now, Nanos wall);
  bool RunsAhead(Picos until, Nanos wall) const;
  Picos Reached(Picos until, Nanos wall);
  Picos SleepTowards(Picos now, Picos until, Nanos wall, InputSink& input);

  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }
  // Events: keys to `input` (true when any reached it), window changes here.
  bool PumpEvents(InputSink* input);
  void HostKey(const SDL_KeyboardEvent& key, InputSink* input, bool& delivered);
  void ToggleFullscreen();
  void Screenshot();  // of the next frame (the newest may have been passed over)
  void WriteScreenshot();
  void ToggleRecording();
  // Upload and show the newest frame when one is waiting and the host
  // refresh allows.
  void MaybeShow(Nanos wall);
  bool Draw();
  // Without a GPU: into the window's shared-memory image, or SDL's window
  // surface where there is none.
  struct Pixels {
    uint32_t* at = nullptr;
    int w = 0, h = 0, stride = 0;
  };
  bool DrawSurface();
  void DrawWhole(const Pixels& out, const scale::Source& source);
  void DrawChangedAreas(const Pixels& out, const scale::Source& source);
  // Sends what was drawn: the areas in rects_ (all of the window when it
  // was drawn whole).
  bool SendImage();
  bool SendSurface(bool whole, SDL_Surface& surface);
  bool EnsureTextures(const scale::Source& source, const scale::Placement& p);
  bool UploadChangedRows(const scale::Source& source);
  // Whether the X connection has unread input (when it has not, it is quiet as of `wall`).
  bool InputWaiting(Nanos wall);
  // Sleeps until about `wall`; true when host input woke it.
  bool SleepUntil(Nanos wall);

  std::string title_;
  std::string renderer_name_;
  std::vector<const char*> warned_;  // SDL calls whose failure was reported
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;     // the frame at its own size
  SDL_Texture* prescaled_ = nullptr;  // the frame repeated by the integer prescale
  int source_w_ = 0, source_h_ = 0, prescaled_w_ = 0, prescaled_h_ = 0;
  bool targets_ = false;  // render-to-texture works
  // Whether all of the streaming texture's rows must be expanded again (a
  // new texture, a failed lock); what it shows otherwise is in shown_.
  bool upload_all_ = true;
  bool prescaled_stale_ = true;  // the prescaled texture lags the source
  // No GPU (a software OpenGL, or none): draw with scale:: into the window's
  // own surface and send only the tiles that changed, which costs far less
  // than a software renderer scaling the whole picture every refresh.
  bool surface_mode_ = false;
  // The overscan border around the picture (on unless asked otherwise).
  bool border_ = true;
  // What the window shows (its bordered picture's size, palettes and
  // border) and, as frames come, what changed in its indices since (diff_);
  // the placement of that picture in the window surface and its filter taps.
  window::Shown shown_;
  int shown_win_w_ = 0, shown_win_h_ = 0;
  // The placement of a bordered picture of one size in a window of one
  // size, its filter taps and the window pixels each source column and row
  // reaches; the one before is kept, for a program whose frames take turns
  // between two sizes (a palette change on an odd line keeps a frame's lines
  // doubled).
  struct Geometry {
    int src_w = 0, src_h = 0, win_w = 0, win_h = 0;
    scale::Placement place;
    std::vector<scale::Tap> taps_x, taps_y;
    std::vector<window::Span> xs, ys;
    // For a picture of scan lines that is a frame of rows doubled: the rows'
    // own taps, each row as its first line (the same window pixels, with
    // fewer seams to blend and more rows the server puts). Empty where the
    // rows' placement differs. What changed is still found through ys.
    std::vector<scale::Tap> taps_y_rows;
  };
  // The row taps a picture is drawn with.
  const std::vector<scale::Tap>& DrawTapsY() const {
    return latest_doubled_ && !geo_.taps_y_rows.empty() ? geo_.taps_y_rows : geo_.taps_y;
  }
  void Place(const scale::Source& source, int win_w, int win_h);
  // Takes `frame` in as latest_ (window_draw.cpp): with its rows doubled when
  // what the window shows has twice its rows and that shows the same pixels.
  void TakeFrame(const Frame& frame);
  bool DoublingFits(const Frame& frame, int win_w, int win_h);
  Geometry geo_, spare_geo_;
  window::TileDiff diff_;                       // latest_'s changes since the window was drawn
  std::unique_ptr<window::SharedImage> image_;  // the window's own pixels on X11, or none
  std::vector<scale::Rect> boxes_;              // changed source pixels, one box per changed tile
  std::vector<scale::Rect> areas_;              // the same with palette and border changes, in the bordered picture
  std::vector<SDL_Rect> rects_;                 // what a picture sends
  std::vector<uint8_t> rect_left_out_;          // for each: its repeated rows were left out of the image
  bool vsync_ = false;
  Nanos host_interval_ = 16'666'667;

  Frame latest_;
  // latest_ holds the frame that came with each row twice (TakeFrame): copper's
  // frames take turns between rows and scan lines (a palette change on an odd
  // line keeps a frame's lines), and a doubled frame then costs what changed.
  // Screenshots undouble it. Doubling stops after a while without a frame
  // of scan lines, so that a program back in a mode of rows costs its own.
  bool latest_doubled_ = false;
  int doubled_run_ = 0;
  struct DoublingCheck {
    int w = 0, h = 0, win_w = 0, win_h = 0;
    bool fits = false;
  } doubling_;
  bool have_frame_ = false;
  bool fresh_ = false;           // latest_ not shown yet
  bool redraw_ = false;          // window exposed or resized: show again
  bool screenshot_due_ = false;  // F12 was pressed: save the next frame
  bool have_base_ = false;
  Nanos base_ = 0;
  Nanos next_show_ = 0;
  Nanos last_service_ = 0;
  Nanos last_pump_ = 0;   // when Idle last took host input
  Nanos quiet_at_ = 0;    // when the X connection was last seen with nothing unread
  bool pump_due_ = true;  // input may wait in SDL's or Xlib's queue: pump before sleeping
  int x_fd_ = -1;         // the X connection, to sleep on; -1: sleep in SDL's event wait

  // Reserved keys swallow their release too.
  bool swallowed_[SDL_NUM_SCANCODES] = {};
  std::unique_ptr<GifRecorder> recording_;
  bool lost_a_file_ = false;  // a screenshot or recording failed (said on standard error)

  // Statistics for DEMO_STATS.
  bool stats_ = false;
  uint64_t frames_in_ = 0, frames_shown_ = 0, pixels_drawn_ = 0, areas_drawn_ = 0, wholes_drawn_ = 0;
  Nanos draw_cpu_ = 0, keep_cpu_ = 0;  // CPU time spent drawing pictures and taking frames in
  Nanos first_wall_ = 0;
  Picos first_emulated_ = 0, last_emulated_ = 0;
};

}  // namespace pc::window_detail

#endif  // DEMO_HAVE_SDL2
