// The window's presentation: the newest frame scaled into the window (GPU
// textures, or the changed tiles of the window surface without a GPU), and
// the keys it keeps for itself: fullscreen, screenshot, recording.

#ifdef DEMO_HAVE_SDL2

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "platform/display/capture.h"
#include "platform/display/window_display.h"

namespace pc::window_detail {

namespace {

// Changed boxes in a band at most this many source pixels apart are drawn as
// one: an area's set-up and its request to the server cost more than the
// few hundred window pixels between (text scrolling by a pixel changes a
// little of every tile it crosses).
constexpr int kJoinGap = 8;
// An area of at least this many window pixels leaves its repeated rows out
// of the shared image and has the server put them; a smaller one is written
// whole and goes out in one request.
constexpr int kRepeatsLeftOut = 16384;
// Frames of rows doubled in a row, with no frame of scan lines between,
// before the window goes back to the frame's own rows (two seconds at 70 Hz).
constexpr int kMaxDoubledRun = 140;

bool LeavesRepeatsOut(const SDL_Rect& r) { return r.w * r.h >= kRepeatsLeftOut; }

}  // namespace

void WindowDisplay::ToggleFullscreen() {
  // Desktop fullscreen; SDL restores the window's own size on the way back.
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  Checked(SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0, "SDL_SetWindowFullscreen");
  redraw_ = true;
}

void WindowDisplay::Screenshot() { screenshot_due_ = true; }

void WindowDisplay::WriteScreenshot() {
  if (!have_frame_) {
    std::fprintf(stderr, "%s: no picture to save yet\n", title_.c_str());
    return;
  }
  std::string error;
  const std::string path = window::ReserveName(title_, "png", &error);
  if (path.empty()) {
    std::fprintf(stderr, "%s: screenshot not saved: %s\n", title_.c_str(), error.c_str());
    lost_a_file_ = true;
    return;
  }
  const Frame undoubled = latest_doubled_ ? window::UndoubledRows(latest_) : Frame{};
  const Frame& shot = latest_doubled_ ? undoubled : latest_;
  if (!WritePng(shot, path, &error)) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "%s: screenshot not saved: %s\n", title_.c_str(), error.c_str());
    lost_a_file_ = true;
    return;
  }
  std::fprintf(stderr, "%s: screenshot %dx%d saved to %s\n", title_.c_str(), shot.width, shot.height, path.c_str());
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
      lost_a_file_ = true;
    }
    recording_.reset();
    return;
  }
  std::string error;
  recording_ = GifRecorder::OpenNumbered(title_, &error);
  if (!recording_) {
    std::fprintf(stderr, "%s: %s\n", title_.c_str(), error.c_str());
    lost_a_file_ = true;
    return;
  }
  // It starts with the next frame: the newest may have been passed over.
  std::fprintf(stderr, "%s: recording to %s (Shift+F12 stops)\n", title_.c_str(), recording_->Path().c_str());
}

void WindowDisplay::MaybeShow(Nanos wall) {
  if (!have_frame_ || !(fresh_ || redraw_)) {
    return;
  }
  if (wall < next_show_) {
    return;
  }
  const Nanos cpu = stats_ ? ThreadCpuNow() : 0;
  const bool drawn = Draw();
  if (stats_) {
    draw_cpu_ += ThreadCpuNow() - cpu;
  }
  if (!drawn) {
    return;
  }
  fresh_ = false;
  redraw_ = false;
  // A round trip to the server (SDL's surface waits for one every picture)
  // may have read input off the connection, which then waits in Xlib's
  // queue where the sleep on the connection cannot see it: pump first.
  pump_due_ = !image_ || image_->Waited();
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

bool WindowDisplay::EnsureTextures(const scale::Source& source, const scale::Placement& p) {
  const int w = source.Width(), h = source.Height();
  if (source_ == nullptr || source_w_ != w || source_h_ != h) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!Checked(source_ != nullptr, "SDL_CreateTexture")) {
      return false;
    }
    source_w_ = w;
    source_h_ = h;
    upload_all_ = true;
  }
  const int pw = w * p.prescale_x, ph = h * p.prescale_y;
  if (!p.exact && targets_ && (prescaled_ == nullptr || prescaled_w_ != pw || prescaled_h_ != ph)) {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, pw, ph);
    if (prescaled_ == nullptr) {
      targets_ = false;  // too big for this renderer: plain linear scaling
    } else {
      Checked(SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear) == 0, "SDL_SetTextureScaleMode");
      prescaled_w_ = pw;
      prescaled_h_ = ph;
      prescaled_stale_ = true;
    }
  }
  return true;
}

// Only the rows that changed since the last upload are expanded, each
// through its own palette, into the streaming texture: those whose indices
// changed, and those with a pixel whose palette entry or border colour did.
// False when the texture cannot be written.
bool WindowDisplay::UploadChangedRows(const scale::Source& source) {
  diff_.Take(boxes_);
  const bool all = upload_all_ || !shown_.Matches(source);
  int y0 = source.Height(), y1 = 0;
  if (all) {
    y0 = 0;
    y1 = source.Height();
  } else {
    shown_.Changes(source, boxes_, areas_);
    for (const scale::Rect& b : areas_) {
      y0 = std::min(y0, b.y);
      y1 = std::max(y1, b.y + b.h);
    }
  }
  if (y1 <= y0) {
    shown_.Drawn(source, false);
    return true;
  }
  const SDL_Rect rows{0, y0, source.Width(), y1 - y0};
  void* pixels = nullptr;
  int pitch = 0;
  if (!Checked(SDL_LockTexture(source_, &rows, &pixels, &pitch) == 0, "SDL_LockTexture")) {
    upload_all_ = true;
    return false;
  }
  std::vector<uint8_t> scratch(static_cast<size_t>(source.Width()));
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y - y0) * pitch);
    const uint8_t* src = source.Indices(y, scratch.data());
    const std::array<uint32_t, 256>& pal = source.Colors(y);
    for (int x = 0; x < source.Width(); ++x) {
      row[x] = pal[src[x]];
    }
  }
  SDL_UnlockTexture(source_);
  shown_.Drawn(source, all);
  upload_all_ = false;
  prescaled_stale_ = true;
  return true;
}

bool WindowDisplay::DoublingFits(const Frame& frame, int win_w, int win_h) {
  const bool bordered = border_ && !frame.border.index.empty();
  const int w = bordered ? frame.OuterWidth() : frame.width, h = bordered ? frame.OuterHeight() : frame.height;
  if (doubling_.w != w || doubling_.h != h || doubling_.win_w != win_w || doubling_.win_h != win_h) {
    doubling_ = DoublingCheck{w, h, win_w, win_h, window::DoublingShowsTheSame(frame, border_, win_w, win_h)};
  }
  return doubling_.fits;
}

void WindowDisplay::TakeFrame(const Frame& frame) {
  // Only without a GPU, where a new size costs a whole redraw on the CPU.
  const bool doubles = surface_mode_ && have_frame_ && doubled_run_ < kMaxDoubledRun && latest_.width == frame.width &&
                       latest_.height == 2 * frame.height && latest_.border.left == frame.border.left &&
                       latest_.border.right == frame.border.right && latest_.border.top == 2 * frame.border.top &&
                       latest_.border.bottom == 2 * frame.border.bottom &&
                       latest_.border.index.size() == 2 * frame.border.index.size() &&
                       DoublingFits(frame, shown_win_w_, shown_win_h_);
  if (doubles) {
    diff_.KeepDoubled(frame, latest_);
    ++doubled_run_;
  } else {
    diff_.Keep(frame, latest_);
    doubled_run_ = 0;
  }
  latest_doubled_ = doubles;
}

bool WindowDisplay::DrawSurface() {
  Pixels out;
  SDL_Surface* surface = nullptr;
  if (image_) {
    SDL_GetWindowSizeInPixels(window_, &out.w, &out.h);
    out.at = out.w > 0 && out.h > 0 ? image_->Pixels(out.w, out.h, out.stride) : nullptr;
    if (out.at == nullptr) {
      std::fprintf(stderr, "%s: window: no shared-memory image of %dx%d; drawing through SDL's window surface\n",
                   title_.c_str(), out.w, out.h);
      image_.reset();
      redraw_ = true;
    }
  }
  if (!image_) {
    surface = SDL_GetWindowSurface(window_);
    if (!Checked(surface != nullptr, "SDL_GetWindowSurface") || surface->format->BytesPerPixel != 4 ||
        surface->format->Rmask != 0x00FF0000u || surface->format->Gmask != 0x0000FF00u ||
        surface->format->Bmask != 0x000000FFu) {
      return false;
    }
    if (SDL_MUSTLOCK(surface) && !Checked(SDL_LockSurface(surface) == 0, "SDL_LockSurface")) {
      return false;
    }
    out = Pixels{static_cast<uint32_t*>(surface->pixels), surface->w, surface->h, surface->pitch / 4};
  }
  if (latest_doubled_ && (out.w != shown_win_w_ || out.h != shown_win_h_)) {
    Frame undoubled = window::UndoubledRows(latest_);
    if (!DoublingFits(undoubled, out.w, out.h)) {
      latest_ = std::move(undoubled);  // the window's new size shows the rows otherwise
      latest_doubled_ = false;
    }
  }
  const scale::Source source(latest_, border_);
  const bool whole = redraw_ || out.w != shown_win_w_ || out.h != shown_win_h_ || !shown_.Matches(source);
  if (whole) {
    DrawWhole(out, source);
  } else {
    DrawChangedAreas(out, source);
  }
  const bool sent = image_ ? SendImage() : SendSurface(whole, *surface);
  if (!sent) {
    redraw_ = true;  // what was taken is lost: all of it next time
    shown_.Forget();
  }
  return sent;
}

// The placement and filter taps of `source` in a win_w x win_h window:
// those in use, those used before, or worked out anew.
void WindowDisplay::Place(const scale::Source& source, int win_w, int win_h) {
  auto fits = [&](const Geometry& g) {
    return g.src_w == source.Width() && g.src_h == source.Height() && g.win_w == win_w && g.win_h == win_h;
  };
  if (fits(geo_)) {
    return;
  }
  std::swap(geo_, spare_geo_);
  if (fits(geo_)) {
    return;
  }
  geo_.src_w = source.Width();
  geo_.src_h = source.Height();
  geo_.win_w = win_w;
  geo_.win_h = win_h;
  geo_.place = scale::Place(source.Width(), source.Height(), win_w, win_h);
  geo_.taps_x = scale::AxisTaps(source.Width(), geo_.place.prescale_x, geo_.place.dest.w);
  geo_.taps_y = scale::AxisTaps(source.Height(), geo_.place.prescale_y, geo_.place.dest.h);
  geo_.xs = window::PixelSpans(geo_.taps_x, source.Width(), geo_.place.dest.x);
  geo_.ys = window::PixelSpans(geo_.taps_y, source.Height(), geo_.place.dest.y);
  geo_.taps_y_rows.clear();
  if (source.Height() % 2 == 0) {
    const scale::Placement rows = scale::Place(source.Width(), source.Height() / 2, win_w, win_h);
    if (rows.dest == geo_.place.dest) {
      geo_.taps_y_rows = scale::AxisTaps(source.Height() / 2, rows.prescale_y, rows.dest.h);
      for (scale::Tap& t : geo_.taps_y_rows) {
        t.a = static_cast<uint16_t>(2 * t.a);
        t.b = static_cast<uint16_t>(2 * t.b);
      }
    }
  }
}

// All of the window: the picture and black around it, as Render draws it.
// Into the shared image, the picture's rows that repeat the one above are
// not written (they are put from there), and black only around the picture.
void WindowDisplay::DrawWhole(const Pixels& out, const scale::Source& source) {
  const std::span<uint32_t> pixels(out.at, static_cast<size_t>(out.stride) * out.h);
  Place(source, out.w, out.h);
  const scale::Rect& d = geo_.place.dest;
  scale::FillOutside(d, out.w, out.h, pixels, out.stride);
  const bool leave_out = image_ != nullptr;
  scale::RenderArea(source, geo_.place, geo_.taps_x, DrawTapsY(), d, pixels, out.stride, leave_out);
  rects_.clear();
  rect_left_out_.clear();
  auto send = [&](int x, int y, int w, int h, bool left_out) {
    if (w > 0 && h > 0) {
      rects_.push_back(SDL_Rect{x, y, w, h});
      rect_left_out_.push_back(left_out ? 1 : 0);
    }
  };
  send(0, 0, out.w, d.y, false);
  send(0, d.y + d.h, out.w, out.h - d.y - d.h, false);
  send(0, d.y, d.x, d.h, false);
  send(d.x + d.w, d.y, out.w - d.x - d.w, d.h, false);
  send(d.x, d.y, d.w, d.h, leave_out);
  pixels_drawn_ += static_cast<uint64_t>(out.w) * static_cast<uint64_t>(out.h);
  ++wholes_drawn_;
  diff_.Take(boxes_);  // all of it is drawn now
  shown_.Drawn(source, true);
  shown_win_w_ = out.w;
  shown_win_h_ = out.h;
}

// Only the changed pixels of each changed tile (the indices found as the
// frames came, the palette entries and border lines found now), with the
// window pixels that their filter taps reach. Into the shared image, a row
// that repeats the one above is not written: it is put from there.
void WindowDisplay::DrawChangedAreas(const Pixels& out, const scale::Source& source) {
  const std::span<uint32_t> pixels(out.at, static_cast<size_t>(out.stride) * out.h);
  diff_.Take(boxes_);
  shown_.Changes(source, boxes_, areas_);
  // Every area costs a request or more to the server and a set-up of its
  // filter here: changes a few pixels apart in a band go as one, and bands
  // of changes one under the other as one.
  window::JoinAlongBands(areas_, kJoinGap);
  window::JoinAcrossBands(areas_, source.Width(), source.Height());
  rects_.clear();
  rect_left_out_.clear();
  size_t kept = 0;
  for (const scale::Rect& box : areas_) {
    const scale::Rect area = window::WindowArea(box, geo_.xs, geo_.ys);
    if (area.w > 0 && area.h > 0) {
      rects_.push_back(SDL_Rect{area.x, area.y, area.w, area.h});
      const bool left_out = image_ != nullptr && LeavesRepeatsOut(rects_.back());
      rect_left_out_.push_back(left_out ? 1 : 0);
      areas_[kept++] = box;  // areas_[i] is the box of rects_[i]
    }
  }
  areas_.resize(kept);
  // The window's pixels have gone cold while the program waited, and each
  // row of a small area is its own cache line and page: ask for all of them
  // at once so that the misses overlap instead of stalling one row at a time.
  // So have the frame's rows those areas read, written as the frame came.
  for (size_t i = 0; i < rects_.size(); ++i) {
    const SDL_Rect& r = rects_[i];
    if (r.h > 16) {
      continue;  // a large area streams well enough
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
      const uint32_t* row = out.at + static_cast<ptrdiff_t>(y) * out.stride;
      __builtin_prefetch(row + r.x, 1);
      __builtin_prefetch(row + r.x + r.w - 1, 1);
    }
    const scale::Rect& b = areas_[i];
    for (int y = std::max(b.y - 1, source.Top()); y <= std::min(b.y + b.h, source.Top() + latest_.height - 1); ++y) {
      const int x = std::clamp(b.x - source.Left(), 0, latest_.width - 1);
      __builtin_prefetch(latest_.pixels.data() + static_cast<size_t>(y - source.Top()) * latest_.width + x);
    }
  }
  for (size_t i = 0; i < rects_.size(); ++i) {
    const SDL_Rect& r = rects_[i];
    scale::RenderArea(source, geo_.place, geo_.taps_x, DrawTapsY(), scale::Rect{r.x, r.y, r.w, r.h}, pixels, out.stride,
                      rect_left_out_[i] != 0);
    pixels_drawn_ += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  }
  areas_drawn_ += rects_.size();
  shown_.Drawn(source, false);
}

bool WindowDisplay::SendImage() {
  // Each area's rows that were written go out as runs, and each row left
  // out (it repeats the one above) from the row it repeats.
  const std::vector<scale::Tap>& ty = DrawTapsY();
  auto repeats = [&](int y) {
    return ty[static_cast<size_t>(y - geo_.place.dest.y)] == ty[static_cast<size_t>(y - 1 - geo_.place.dest.y)];
  };
  for (size_t i = 0; i < rects_.size(); ++i) {
    const SDL_Rect& r = rects_[i];
    if (rect_left_out_[i] == 0) {
      image_->Put(r.x, r.y, r.w, r.h);
      continue;
    }
    int run = r.y, written = r.y;
    for (int y = r.y + 1; y <= r.y + r.h; ++y) {
      const bool left_out = y < r.y + r.h && repeats(y);
      if (left_out || y == r.y + r.h) {
        if (run >= 0 && y > run) {
          image_->Put(r.x, run, r.w, y - run);
        }
        run = -1;
      }
      if (y == r.y + r.h) {
        break;
      }
      if (left_out) {
        image_->PutRow(r.x, r.w, written, y);
      } else {
        written = y;
        if (run < 0) {
          run = y;
        }
      }
    }
  }
  return image_->Send();
}

bool WindowDisplay::SendSurface(bool whole, SDL_Surface& surface) {
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  if (whole) {
    return Checked(SDL_UpdateWindowSurface(window_) == 0, "SDL_UpdateWindowSurface");
  }
  return rects_.empty() ||
         Checked(SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size())) == 0,
                 "SDL_UpdateWindowSurfaceRects");
}

bool WindowDisplay::Draw() {
  if (latest_.width == 0 || latest_.height == 0) {
    return false;
  }
  if (surface_mode_) {
    return DrawSurface();
  }
  int out_w = 0, out_h = 0;
  if (!Checked(SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) == 0, "SDL_GetRendererOutputSize") || out_w <= 0 ||
      out_h <= 0) {
    return false;
  }
  const scale::Source source(latest_, border_);
  const scale::Placement p = scale::Place(source.Width(), source.Height(), out_w, out_h);
  if (!EnsureTextures(source, p) || !UploadChangedRows(source)) {
    return false;
  }
  const SDL_Rect dest{p.dest.x, p.dest.y, p.dest.w, p.dest.h};
  bool ok = true;
  SDL_Texture* shown = source_;
  if (p.exact || !targets_ || prescaled_ == nullptr) {
    ok = Checked(SDL_SetTextureScaleMode(source_, p.exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear) == 0,
                 "SDL_SetTextureScaleMode");
  } else if (prescaled_stale_) {
    // Sharp-bilinear: repeat each pixel by the integer prescale (nearest),
    // once per new picture, then let the linear sampler take it down to the
    // 4:3 area.
    ok = Checked(SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest) == 0, "SDL_SetTextureScaleMode") &&
         Checked(SDL_SetRenderTarget(renderer_, prescaled_) == 0, "SDL_SetRenderTarget") &&
         Checked(SDL_RenderCopy(renderer_, source_, nullptr, nullptr) == 0, "SDL_RenderCopy");
    prescaled_stale_ = !ok;
    shown = prescaled_;
  } else {
    shown = prescaled_;
  }
  ok = ok && Checked(SDL_SetRenderTarget(renderer_, nullptr) == 0, "SDL_SetRenderTarget") &&
       Checked(SDL_RenderClear(renderer_) == 0, "SDL_RenderClear") &&
       Checked(SDL_RenderCopy(renderer_, shown, nullptr, &dest) == 0, "SDL_RenderCopy");
  if (!ok) {
    return false;
  }
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace pc::window_detail

#endif  // DEMO_HAVE_SDL2
