#include "platform/display/web/web_display.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/capture.h"
#include "platform/display/gif.h"
#include "platform/display/keymap.h"
#include "platform/display/scale.h"

namespace pc {

namespace {

using Nanos = int64_t;

// Behind the wall clock by more than this (a hidden tab, whose timers the
// browser slows to one a second), the emulated clock takes a new base
// instead of racing to catch up.
constexpr Nanos kMaxLag = 500'000'000;
// How far emulated time may run ahead of the wall clock instead of sleeping:
// the retrace end and the frame end follow the retrace start by about a
// millisecond, and a browser timer cannot wake for them (it fires late, and
// is clamped to 4 ms once timers chain); no picture and no key can show the
// difference, and one wake-up a refresh is all the page pays.
constexpr Nanos kRunAhead = 4'000'000;
// A program that never waits still lets the page draw and take keys this often.
constexpr Nanos kServiceGap = 50'000'000;
// In virtual time the page gets its turn about once a host refresh.
constexpr Nanos kVirtualGap = 16'000'000;

Nanos WallNow() { return static_cast<Nanos>(emscripten_get_now() * 1e6); }

// What the page sent while the program ran or slept; taken at the next wait.
struct PageKey {
  keymap::ScanCode code;
  bool pressed = false;
};
std::vector<PageKey> g_keys;
bool g_screenshot_asked = false;
// Shift+F12 presses since the last frame: a start and a stop before the next
// frame cancel out instead of leaving a recording running.
int g_recording_toggles = 0;
std::array<int, 7> g_place{};
// The page writes a KeyboardEvent.code here (ASCII, NUL-terminated) for the
// calls below: the page's own string passing would wait for the sleeping
// program to finish.
std::array<char, 32> g_code{};

// The page's side (demo.js sets Module.page before the program starts).
// clang-format off
EM_JS(int, PageReady, (), { return Module.page ? 1 : 0; });
// The bordered picture (width x height) with the active area at left, top, active_w x active_h inside it;
// whole: every pixel was converted again (a palette, the border or the mode changed), else only the active area's.
EM_JS(void, PageShow, (const uint8_t* rgba, int width, int height, int left, int top, int active_w, int active_h,
                       double refresh, double hz, int whole), {
  Module.page.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, refresh, hz,
                   { left, top, width: active_w, height: active_h }, whole !== 0);
});
EM_JS(int, PageHidden, (), { return Module.page.hidden() ? 1 : 0; });
// Returns once the page is seen again; no timer runs meanwhile.
EM_ASYNC_JS(void, PageWhenVisible, (), { await Module.page.whenVisible(); });
EM_JS(void, PageHeld, (double refresh), { Module.page.held(refresh); });
EM_JS(double, PageHoldAt, (), { return Module.page.holdAt; });
EM_JS(void, PageDownload, (const char* path, const char* kind), {
  Module.page.download(FS.readFile(UTF8ToString(path)), UTF8ToString(kind));
});
EM_JS(void, PageRecording, (int on), { Module.page.recording(on); });
EM_JS(void, PageStats, (double presented, double hz, double wall_s, double emulated_s), {
  Module.page.stats(presented, hz, wall_s, emulated_s);
});
// clang-format on

class WebDisplay final : public Display {
 public:
  explicit WebDisplay(const WebOptions& options) : options_(options) {
    const double hold = PageHoldAt();
    hold_ = hold >= 0;
    hold_at_ = hold_ ? static_cast<uint64_t>(hold) : 0;
  }

  bool Wants(uint64_t) const override { return true; }

  void Present(const Frame& frame) override {
    if (recording_) {
      recording_->Present(frame);
    }
    if (g_screenshot_asked) {
      g_screenshot_asked = false;
      Screenshot(frame);
    }
    if (g_recording_toggles != 0) {
      const bool toggle = g_recording_toggles % 2 != 0;
      g_recording_toggles = 0;
      if (toggle) {
        ToggleRecording();
      }
    }
    const Nanos wall = WallNow();
    if (!have_first_) {
      have_first_ = true;
      first_wall_ = wall;
    }
    if (hold_ && frame.refresh >= hold_at_) {
      Show(frame);
      PageHeld(static_cast<double>(frame.refresh));
      while (true) {  // the page keeps this picture; nothing runs on, but F12 still saves it
        if (g_screenshot_asked) {
          g_screenshot_asked = false;
          Screenshot(frame);
        }
        WaitWhileHidden();
        emscripten_sleep(50);
      }
    }
    if (options_.real_time) {
      Show(frame);
      MaybeYield(wall);
      return;
    }
    // Virtual time: only the picture the page will get to paint is drawn.
    if (wall - last_yield_ >= kVirtualGap) {
      Show(frame);
      WaitWhileHidden();
      last_yield_ = WallNow();
      emscripten_sleep(0);
    }
  }

  Picos Idle(Picos now, Picos until, InputSink& input) override {
    Nanos wall = WallNow();
    if (!have_base_) {
      have_base_ = true;
      base_ = wall - now / 1000;
      first_emulated_ = now;
    }
    while (true) {
      if (TakeKeys(input)) {
        last_emulated_ = std::clamp(EmulatedOf(WallNow()), now, until);
        return last_emulated_;
      }
      if (WaitWhileHidden()) {
        continue;
      }
      wall = WallNow();
      const Nanos deadline = WallOf(until);
      if (deadline - wall <= kRunAhead) {
        if (wall - deadline > kMaxLag) {
          base_ += wall - deadline;
        }
        MaybeYield(wall);
        last_emulated_ = until;
        return until;
      }
      // Browser timers fire late, never early: ask for a little less.
      emscripten_sleep(static_cast<unsigned>((deadline - wall - kRunAhead / 2) / 1'000'000));
      last_yield_ = WallNow();
    }
  }

  bool RealTime() const override { return options_.real_time; }

  void Finish() override {
    if (recording_) {
      ToggleRecording();
    }
    const double wall = have_first_ ? static_cast<double>(WallNow() - first_wall_) * 1e-9 : 0;
    PageStats(static_cast<double>(presented_), hz_, wall,
              static_cast<double>(last_emulated_ - first_emulated_) * 1e-12);
  }

 private:
  // A hidden page stops the emulated clock: the program waits here, with no
  // timer and no frame, until the page is seen again, and the clock takes up
  // where it stopped (its base moves on by the time hidden). True when it waited.
  bool WaitWhileHidden() {
    if (PageHidden() == 0) {
      return false;
    }
    const Nanos from = WallNow();
    PageWhenVisible();
    const Nanos away = WallNow() - from;
    base_ += away;
    first_wall_ += away;
    last_yield_ = WallNow();
    return true;
  }

  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }

  // Hand the frame to the canvas as RGBA bytes, each 6-bit DAC value
  // expanded, each row through the palette it was drawn with, inside the
  // overscan border when the frame has one. Only the pixels that changed
  // since the last picture are converted again (a frame of points or lines
  // changes few of them), unless a palette, the border or the mode changed.
  void Show(const Frame& frame) {
    const int outer_w = frame.border.index.empty() ? frame.width : frame.OuterWidth();
    const int outer_h = frame.border.index.empty() ? frame.height : frame.OuterHeight();
    const int left = frame.border.index.empty() ? 0 : frame.border.left;
    const int top = frame.border.index.empty() ? 0 : frame.border.top;
    rgba_of_ = nullptr;
    const bool full = !have_palette_ || frame.palette != shown_palette_ || frame.palette_changes != shown_changes_ ||
                      frame.border != shown_border_ || frame.width != shown_w_ || frame.height != shown_h_ ||
                      shown_pixels_.size() != frame.pixels.size();
    if (full) {
      have_palette_ = true;
      shown_palette_ = frame.palette;
      shown_changes_ = frame.palette_changes;
      shown_border_ = frame.border;
      shown_w_ = frame.width;
      shown_h_ = frame.height;
      shown_pixels_ = frame.pixels;
      rgba_.assign(static_cast<size_t>(outer_w) * static_cast<size_t>(outer_h), 0xFF000000u);
      for (int line = 0; line < outer_h && !frame.border.index.empty(); ++line) {
        const uint32_t c = Rgba(frame.BorderColor(line));
        std::fill_n(rgba_.begin() + static_cast<ptrdiff_t>(line) * outer_w, outer_w, c);
      }
      for (int y = 0; y < frame.height; ++y) {
        SetPalette(frame.PaletteOfRow(y));
        ConvertRow(frame, y, outer_w, left, top, 0, frame.width);
      }
    } else {
      // The same palettes as the last picture: only changed pixels again.
      const size_t w = frame.width;
      for (int y = 0; y < frame.height; ++y) {
        SetPalette(frame.PaletteOfRow(y));
        const uint8_t* now = frame.pixels.data() + static_cast<size_t>(y) * w;
        uint8_t* was = shown_pixels_.data() + static_cast<size_t>(y) * w;
        size_t i = 0;
        for (; i + 8 <= w; i += 8) {  // eight pixels a compare
          if (std::memcmp(now + i, was + i, 8) != 0) {
            ConvertRow(frame, y, outer_w, left, top, static_cast<int>(i), static_cast<int>(i + 8));
            std::memcpy(was + i, now + i, 8);
          }
        }
        if (i < w) {
          ConvertRow(frame, y, outer_w, left, top, static_cast<int>(i), static_cast<int>(w));
          std::memcpy(was + i, now + i, w - i);
        }
      }
    }
    PageShow(reinterpret_cast<const uint8_t*>(rgba_.data()), outer_w, outer_h, left, top, frame.width, frame.height,
             static_cast<double>(frame.refresh), frame.refresh_hz, full ? 1 : 0);
    ++presented_;
    hz_ = frame.refresh_hz;
  }

  static uint32_t Rgba(Rgb6 c) {
    return 0xFF000000u | static_cast<uint32_t>(Expand6(c.b)) << 16 | static_cast<uint32_t>(Expand6(c.g)) << 8 |
           Expand6(c.r);
  }

  void SetPalette(const Palette& palette) {
    if (&palette == rgba_of_) {
      return;
    }
    rgba_of_ = &palette;
    for (size_t i = 0; i < 256; ++i) {
      rgba_palette_[i] = Rgba(palette[i]);
    }
  }

  // Pixels [x0, x1) of row y, through the palette set, into the bordered picture.
  void ConvertRow(const Frame& frame, int y, int outer_w, int left, int top, int x0, int x1) {
    const uint8_t* src = frame.pixels.data() + static_cast<size_t>(y) * frame.width;
    uint32_t* dst = rgba_.data() + static_cast<size_t>(y + top) * static_cast<size_t>(outer_w) + left;
    for (int x = x0; x < x1; ++x) {
      dst[x] = rgba_palette_[src[x]];
    }
  }

  // Keys the page sent, to the machine; true when any went.
  bool TakeKeys(InputSink& input) {
    if (g_keys.empty()) {
      return false;
    }
    for (const PageKey& k : g_keys) {
      input.Key(k.code.code, k.code.extended, k.pressed);
    }
    g_keys.clear();
    return true;
  }

  // A program that never waits still lets the page draw and take its events.
  void MaybeYield(Nanos wall) {
    if (wall - last_yield_ >= kServiceGap) {
      WaitWhileHidden();
      last_yield_ = WallNow();
      emscripten_sleep(0);
    }
  }

  void Screenshot(const Frame& frame) {
    const std::string path = "/tmp/" + options_.program + ".png";
    std::string error;
    if (!WritePng(frame, path, &error)) {
      std::fprintf(stderr, "%s: screenshot: %s\n", options_.program.c_str(), error.c_str());
      return;
    }
    PageDownload(path.c_str(), "png");
  }

  void ToggleRecording() {
    if (recording_) {
      std::string error;
      const bool ok = recording_->Close(&error);
      recording_.reset();
      PageRecording(0);
      if (!ok) {
        std::fprintf(stderr, "%s: recording: %s\n", options_.program.c_str(), error.c_str());
        return;
      }
      PageDownload(recording_path_.c_str(), "gif");
      return;
    }
    recording_path_ = "/tmp/" + options_.program + ".gif";
    std::string error;
    recording_ = GifRecorder::Open(recording_path_, &error);
    if (!recording_) {
      std::fprintf(stderr, "%s: recording: %s\n", options_.program.c_str(), error.c_str());
      return;
    }
    PageRecording(1);
  }

  WebOptions options_;
  bool hold_ = false;
  uint64_t hold_at_ = 0;
  bool have_base_ = false;
  Nanos base_ = 0;
  Nanos last_yield_ = 0;
  bool have_first_ = false;
  Nanos first_wall_ = 0;
  Picos first_emulated_ = 0, last_emulated_ = 0;
  uint64_t presented_ = 0;
  double hz_ = 0;
  bool have_palette_ = false;
  Palette shown_palette_{};
  std::vector<PaletteChange> shown_changes_;
  Border shown_border_;
  const Palette* rgba_of_ = nullptr;  // the palette rgba_palette_ holds, within one Show()
  int shown_w_ = 0, shown_h_ = 0;
  std::vector<uint8_t> shown_pixels_;  // the indices rgba_ shows
  std::array<uint32_t, 256> rgba_palette_{};
  std::vector<uint32_t> rgba_;
  std::unique_ptr<GifRecorder> recording_;
  std::string recording_path_;
};

}  // namespace

std::unique_ptr<Display> MakeWebDisplay(const WebOptions& options, std::string* error) {
  if (PageReady() == 0) {
    if (error) {
      *error = "no page to show the picture in (Module.page is not set); run with DEMO_DISPLAY=headless";
    }
    return nullptr;
  }
  return std::make_unique<WebDisplay>(options);
}

}  // namespace pc

// What the page's script calls, between the program's steps or while it sleeps.
extern "C" {

// Where the page puts a KeyboardEvent.code before calling web_key or web_host_action.
EMSCRIPTEN_KEEPALIVE char* web_code_buffer() { return pc::g_code.data(); }

// A key went down or up: its KeyboardEvent.code. Keys with no PC counterpart
// are dropped. The machine takes it at the program's next wait.
EMSCRIPTEN_KEEPALIVE void web_key(const char* dom_code, int down) {
  const pc::keymap::ScanCode code = pc::keymap::FromDomCode(std::string_view(dom_code, strnlen(dom_code, 31)));
  if (code.code != 0) {
    pc::g_keys.push_back({code, down != 0});
  }
}

// Whether a key press is the page's own (pc::keymap::HostAction as a number).
EMSCRIPTEN_KEEPALIVE int web_host_action(const char* dom_code, int alt, int shift) {
  const int usage = pc::keymap::UsageOfDomCode(std::string_view(dom_code, strnlen(dom_code, 31)));
  return static_cast<int>(pc::keymap::Reserved(usage, alt != 0, shift != 0));
}

// F12: a screenshot of the next frame; Shift+F12: start or stop a recording.
EMSCRIPTEN_KEEPALIVE void web_screenshot() { pc::g_screenshot_asked = true; }
EMSCRIPTEN_KEEPALIVE void web_toggle_recording() { ++pc::g_recording_toggles; }

// The picture's place in a win_w x win_h area (device pixels), as the window
// places its picture: x, y, w, h, whether it is an exact multiple, and the
// integer prescale before the linear step. An exact multiple gives way to
// sharp-bilinear at the full 4:3 size when it is more than a tenth smaller,
// divided by the device pixel ratio: at 1x a blended seam is a third of a
// pixel and worth a smaller picture, at 3x it cannot be seen (and the next
// multiple down may be a fifth smaller).
EMSCRIPTEN_KEEPALIVE const int* web_place(int src_w, int src_h, int win_w, int win_h, double device_pixel_ratio) {
  pc::scale::Placement p = pc::scale::Place(src_w, src_h, win_w, win_h);
  const pc::scale::Rect fit = pc::scale::Fit4x3(win_w, win_h, 1, 1);
  const double smallest = fit.h * (1.0 - 0.1 / std::max(device_pixel_ratio, 1.0));
  if (p.exact && p.dest.h < smallest && src_w > 0 && src_h > 0) {
    p.exact = false;
    p.dest = fit;
    p.prescale_x = (fit.w + src_w - 1) / src_w;
    p.prescale_y = (fit.h + src_h - 1) / src_h;
  }
  pc::g_place = {p.dest.x, p.dest.y, p.dest.w, p.dest.h, p.exact ? 1 : 0, p.prescale_x, p.prescale_y};
  return pc::g_place.data();
}
}
