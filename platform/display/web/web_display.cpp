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
std::array<int, 5> g_place{};
// The page writes a KeyboardEvent.code here (ASCII, NUL-terminated) for the
// calls below: the page's own string passing would wait for the sleeping
// program to finish.
std::array<char, 32> g_code{};

// The page's side (demo.js sets Module.page before the program starts).
// clang-format off
EM_JS(int, PageReady, (), { return Module.page ? 1 : 0; });
EM_JS(void, PageShow, (const uint8_t* rgba, int width, int height, double refresh, double hz), {
  Module.page.show(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, refresh, hz);
});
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
      last_yield_ = wall;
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
  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }

  // Hand the frame to the canvas as RGBA bytes, each 6-bit DAC value
  // expanded. Only the pixels that changed since the last picture are
  // converted again (a frame of points or lines changes few of them), unless
  // the palette or the mode changed.
  void Show(const Frame& frame) {
    const bool full = !have_palette_ || frame.palette != shown_palette_ || frame.width != shown_w_ ||
                      frame.height != shown_h_ || shown_pixels_.size() != frame.pixels.size();
    if (full) {
      have_palette_ = true;
      shown_palette_ = frame.palette;
      shown_w_ = frame.width;
      shown_h_ = frame.height;
      for (size_t i = 0; i < 256; ++i) {
        const Rgb6 c = frame.palette[i];
        rgba_palette_[i] = 0xFF000000u | static_cast<uint32_t>(Expand6(c.b)) << 16 |
                           static_cast<uint32_t>(Expand6(c.g)) << 8 | Expand6(c.r);
      }
      shown_pixels_ = frame.pixels;
      rgba_.resize(frame.pixels.size());
      std::transform(frame.pixels.begin(), frame.pixels.end(), rgba_.begin(),
                     [this](uint8_t p) { return rgba_palette_[p]; });
    } else {
      const size_t n = frame.pixels.size();
      const uint8_t* now = frame.pixels.data();
      uint8_t* was = shown_pixels_.data();
      size_t i = 0;
      for (; i + 8 <= n; i += 8) {  // eight pixels a compare
        if (std::memcmp(now + i, was + i, 8) != 0) {
          for (size_t j = i; j < i + 8; ++j) {
            rgba_[j] = rgba_palette_[now[j]];
          }
          std::memcpy(was + i, now + i, 8);
        }
      }
      for (; i < n; ++i) {
        rgba_[i] = rgba_palette_[now[i]];
        was[i] = now[i];
      }
    }
    PageShow(reinterpret_cast<const uint8_t*>(rgba_.data()), frame.width, frame.height,
             static_cast<double>(frame.refresh), frame.refresh_hz);
    ++presented_;
    hz_ = frame.refresh_hz;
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
      last_yield_ = wall;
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
  std::array<Rgb6, 256> shown_palette_{};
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

// The canvas's place in a win_w x win_h area (device pixels), as the window
// places its picture: x, y, w, h and whether it is an exact multiple.
EMSCRIPTEN_KEEPALIVE const int* web_place(int src_w, int src_h, int win_w, int win_h) {
  const pc::scale::Placement p = pc::scale::Place(src_w, src_h, win_w, win_h);
  pc::g_place = {p.dest.x, p.dest.y, p.dest.w, p.dest.h, p.exact ? 1 : 0};
  return pc::g_place.data();
}
}
