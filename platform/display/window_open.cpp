// Opening the window: the SDL hints, the video driver, the window at its start
// size, and the way it draws (the GPU's renderer, or the window surface
// without a GPU). Every SDL call is checked; a failure names the call.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/window.h"
#include "platform/display/window_renderer.h"
#include "platform/display/window_video.h"

#ifdef DEMO_HAVE_SDL2
#include "platform/display/window_display.h"
#include "platform/display/window_x11.h"
#endif

namespace pc {

namespace window {

Renderer ChooseRenderer(const char* render_driver, bool render_node) {
  if (render_driver != nullptr && *render_driver != 0) {
    return std::strcmp(render_driver, "software") == 0 ? Renderer::Surface : Renderer::Gpu;
  }
  return render_node ? Renderer::Gpu : Renderer::Surface;
}

bool HasRenderNode(const char* dri_dir) {
  DIR* dir = ::opendir(dri_dir);
  if (dir == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "renderD", 7) == 0 &&
        ::access((std::string(dri_dir) + "/" + e->d_name).c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace window

#ifdef DEMO_HAVE_SDL2

namespace window_detail {

namespace {

constexpr const char* kHeadless = "; run with DEMO_DISPLAY=headless";

// A one-line error for a call the window cannot do without.
bool Fail(std::string* error, const std::string& what, const char* call) {
  if (error) {
    *error = what + " (" + call + ": " + SDL_GetError() + ")" + kHeadless;
  }
  return false;
}

}  // namespace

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

WindowDisplay::~WindowDisplay() {
  recording_.reset();
  image_.reset();
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (source_) SDL_DestroyTexture(source_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowDisplay::Checked(bool ok, const char* call) {
  if (!ok && std::find(warned_.begin(), warned_.end(), call) == warned_.end()) {
    warned_.push_back(call);  // once per call: a failing call fails every picture
    std::fprintf(stderr, "%s: window: %s failed: %s\n", title_.c_str(), call, SDL_GetError());
  }
  return ok;
}

bool WindowDisplay::Open(const WindowOptions& options, std::string* error) {
  title_ = options.title;
  border_ = options.border;
  const char* stats = std::getenv("DEMO_STATS");
  stats_ = stats != nullptr && std::strcmp(stats, "1") == 0;
  SetHints();
  // Only a driver that shows a window to someone; never an off-screen one.
  if (!window::InitVideo(error) || !CreateWindow(options, error)) {
    return false;
  }
  if (window::ChooseRenderer(std::getenv("SDL_RENDER_DRIVER"), window::HasRenderNode()) == window::Renderer::Gpu &&
      !OpenRenderer(error)) {
    return false;
  }
  if (renderer_ == nullptr && !OpenSurface(error)) {
    return false;
  }
  if (stats_) {
    std::fprintf(stderr, "window: renderer %s, vsync %s, host refresh %.3f Hz\n",
                 !surface_mode_ ? renderer_name_.c_str()
                 : image_       ? "none (drawing changed tiles into a shared-memory image of the window)"
                                : "none (drawing changed tiles into the window surface)",
                 vsync_ ? "yes" : "no", 1e9 / static_cast<double>(host_interval_));
  }
  return true;
}

void WindowDisplay::SetHints() {
  // Without a GPU the window surface must be a plain shared-memory image,
  // not one more software OpenGL pass.
  Checked(SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0") == SDL_TRUE, "SDL_SetHint(FRAMEBUFFER_ACCELERATION)");
  // The runner owns SIGINT and SIGTERM.
  Checked(SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1") == SDL_TRUE, "SDL_SetHint(NO_SIGNAL_HANDLERS)");
  // Closing the window must end the program, not minimise it to nowhere.
  Checked(SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0") == SDL_TRUE,
          "SDL_SetHint(VIDEO_MINIMIZE_ON_FOCUS_LOSS)");
}

// 960x720 unless asked otherwise, smaller to fit the screen (keeping 4:3 and
// room for the title bar); the host's refresh interval from its display mode.
bool WindowDisplay::CreateWindow(const WindowOptions& options, std::string* error) {
  int w = options.width > 0 ? options.width : 960;
  int h = options.height > 0 ? options.height : 720;
  SDL_DisplayMode mode{};
  if (Checked(SDL_GetDesktopDisplayMode(0, &mode) == 0, "SDL_GetDesktopDisplayMode") && mode.refresh_rate > 0) {
    host_interval_ = 1'000'000'000 / mode.refresh_rate;
  }
  SDL_Rect usable{};
  if (options.width <= 0 && Checked(SDL_GetDisplayUsableBounds(0, &usable) == 0, "SDL_GetDisplayUsableBounds") &&
      usable.w > 0 && usable.h > 0) {
    const int max_h = usable.h * 9 / 10, max_w = usable.w * 9 / 10;
    if (h > max_h || w > max_w) {
      h = std::min(max_h, max_w * 3 / 4);
      w = h * 4 / 3;
    }
  }
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_ == nullptr) {
    return Fail(error, "cannot open a window", "SDL_CreateWindow");
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  x_fd_ = window::X11ConnectionFd(window_);
  return true;
}

// The GPU's renderer, with vsync where it has it. One that turns out to draw
// on the CPU (a software OpenGL) gives way to the window surface, which costs
// far less for the same picture; so does a GPU renderer that cannot be made.
bool WindowDisplay::OpenRenderer(std::string* error) {
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (!Checked(renderer_ != nullptr, "SDL_CreateRenderer")) {
    return true;  // the surface, then
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) {
    return Fail(error, "cannot draw in the window", "SDL_GetRendererInfo");
  }
  renderer_name_ = info.name;
  if (SoftwareRendering(info)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return true;
  }
  vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0) {
    return Fail(error, "cannot draw in the window", "SDL_SetRenderDrawColor");
  }
  Checked(SDL_RenderClear(renderer_) == 0, "SDL_RenderClear");
  SDL_RenderPresent(renderer_);
  return true;
}

// No GPU: the window's own surface, a shared-memory image of its pixels. A
// software renderer "with vsync" waits for nothing: pictures are paced here.
bool WindowDisplay::OpenSurface(std::string* error) {
  surface_mode_ = true;
  vsync_ = false;
  std::string why;
  image_ = window::SharedImage::Open(window_, &why);
  if (image_ == nullptr && SDL_GetWindowSurface(window_) == nullptr) {
    return Fail(error, "cannot draw in the window", "SDL_GetWindowSurface");
  }
  return true;
}

}  // namespace window_detail

#endif  // DEMO_HAVE_SDL2

}  // namespace pc
