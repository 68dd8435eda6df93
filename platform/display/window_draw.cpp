// The window's presentation: the newest frame scaled into the window (GPU
// textures, or the changed tiles of the window surface without a GPU), and
// the keys it keeps for itself: fullscreen, screenshot, recording.

#ifdef DEMO_HAVE_SDL2

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/display/capture.h"
#include "platform/display/window_display.h"

namespace pc::window_detail {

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
  if (!WritePng(latest_, path, &error)) {
    ::unlink(path.c_str());
    std::fprintf(stderr, "%s: screenshot not saved: %s\n", title_.c_str(), error.c_str());
    lost_a_file_ = true;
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

// Only the rows that changed since the last upload are expanded through the
// palette into the streaming texture (all of it after a palette change).
// False when the texture cannot be written.
bool WindowDisplay::UploadChangedRows() {
  const Frame& f = latest_;
  diff_.Take(boxes_);
  int y0 = f.height, y1 = 0;
  if (upload_all_ || f.palette != texture_palette_) {
    y0 = 0;
    y1 = f.height;
  }
  for (const scale::Rect& b : boxes_) {
    y0 = std::min(y0, b.y);
    y1 = std::max(y1, b.y + b.h);
  }
  if (y1 <= y0) {
    return true;
  }
  const SDL_Rect rows{0, y0, f.width, y1 - y0};
  void* pixels = nullptr;
  int pitch = 0;
  if (!Checked(SDL_LockTexture(source_, &rows, &pixels, &pitch) == 0, "SDL_LockTexture")) {
    upload_all_ = true;
    return false;
  }
  const std::array<uint32_t, 256> pal = scale::PaletteArgb(f);
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y - y0) * pitch);
    const uint8_t* src = f.pixels.data() + static_cast<size_t>(y) * f.width;
    for (int x = 0; x < f.width; ++x) {
      row[x] = pal[src[x]];
    }
  }
  SDL_UnlockTexture(source_);
  texture_palette_ = f.palette;
  upload_all_ = false;
  prescaled_stale_ = true;
  return true;
}

bool WindowDisplay::DrawSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!Checked(surface != nullptr, "SDL_GetWindowSurface") || surface->format->BytesPerPixel != 4 ||
      surface->format->Rmask != 0x00FF0000u || surface->format->Gmask != 0x0000FF00u ||
      surface->format->Bmask != 0x000000FFu) {
    return false;
  }
  const Frame& f = latest_;
  const bool full = redraw_ || surface->w != shown_win_w_ || surface->h != shown_win_h_ || f.width != shown_w_ ||
                    f.height != shown_h_ || f.palette != shown_palette_;
  if (SDL_MUSTLOCK(surface) && !Checked(SDL_LockSurface(surface) == 0, "SDL_LockSurface")) {
    return false;
  }
  const bool sent = full ? DrawWholeSurface(*surface) : DrawChangedAreas(*surface);
  if (!sent) {
    redraw_ = true;  // what was taken is lost: all of it next time
  }
  return sent;
}

// All of the window: the picture, its borders, and the placement and filter
// taps that the changed areas of the frames to come are drawn with.
bool WindowDisplay::DrawWholeSurface(SDL_Surface& surface) {
  const int w = surface.w, h = surface.h, stride = surface.pitch / 4;
  std::span<uint32_t> out(static_cast<uint32_t*>(surface.pixels), static_cast<size_t>(stride) * h);
  const Frame& f = latest_;
  scale::Render(f, w, h, out, stride);
  pixels_drawn_ += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  if (!Checked(SDL_UpdateWindowSurface(window_) == 0, "SDL_UpdateWindowSurface")) {
    return false;
  }
  place_ = scale::Place(f.width, f.height, w, h);
  taps_x_ = scale::AxisTaps(f.width, place_.prescale_x, place_.dest.w);
  taps_y_ = scale::AxisTaps(f.height, place_.prescale_y, place_.dest.h);
  xs_ = window::PixelSpans(taps_x_, f.width, place_.dest.x);
  ys_ = window::PixelSpans(taps_y_, f.height, place_.dest.y);
  shown_pal_ = scale::PaletteArgb(f);
  shown_palette_ = f.palette;
  shown_w_ = f.width;
  shown_h_ = f.height;
  diff_.Take(boxes_);  // all of it is on the surface now
  shown_win_w_ = w;
  shown_win_h_ = h;
  return true;
}

// Only the changed pixels of each changed tile (found as the frames came),
// with the window pixels that their filter taps reach. The palette is the
// surface's: a new one redraws everything.
bool WindowDisplay::DrawChangedAreas(SDL_Surface& surface) {
  const int stride = surface.pitch / 4;
  std::span<uint32_t> out(static_cast<uint32_t*>(surface.pixels), static_cast<size_t>(stride) * surface.h);
  diff_.Take(boxes_);
  window::JoinAlongBands(boxes_, 0);
  rects_.clear();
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
    scale::RenderArea(latest_, place_, taps_x_, taps_y_, shown_pal_, scale::Rect{r.x, r.y, r.w, r.h}, out, stride);
    pixels_drawn_ += static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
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
  const scale::Placement p = scale::Place(latest_.width, latest_.height, out_w, out_h);
  if (!EnsureTextures(p) || !UploadChangedRows()) {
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
