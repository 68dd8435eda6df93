/*
 * Turns environment settings into a short list of SDL video drivers and starts the first one that
 * works. ChooseDrivers looks only at its arguments, so its result doesn't depend on the process
 * environment; InitVideo reads the variables, tries the list in order and joins the failures into
 * one message. Built without SDL2, InitVideo just reports that and returns false.
 */
#include "platform/display/window_video.h"

#include <cstdlib>

#ifdef DEMO_HAVE_SDL2
#include <SDL.h>
#endif

namespace pc::window {

namespace {

// A variable set to the empty string counts as unset.
bool Set(const char* v) { return v != nullptr && *v != 0; }

}  // namespace

DriverChoice ChooseDrivers(const char* sdl_videodriver, const char* display, const char* wayland_display,
                           const char* xdg_runtime_dir) {
  DriverChoice c;
  if (Set(sdl_videodriver)) {
    c.requested = sdl_videodriver;
    c.drivers[c.count++] = sdl_videodriver;
    return c;
  }
  if (Set(display)) {
    c.drivers[c.count++] = "x11";
  }
  // An absolute socket path such as /tmp/w0 stands alone; a name such as wayland-0 is looked up
  // under XDG_RUNTIME_DIR.
  const bool wayland_reachable = Set(wayland_display) && (wayland_display[0] == '/' || Set(xdg_runtime_dir));
  if (wayland_reachable) {
    c.drivers[c.count++] = "wayland";
  }
  if (c.count == 0) {
    c.why = Set(wayland_display) ? "no screen to show a window on (DISPLAY is not set, and WAYLAND_DISPLAY=" +
                                       std::string(wayland_display) + " needs XDG_RUNTIME_DIR, which is not set)"
                                 : "no screen to show a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  return c;
}

#ifdef DEMO_HAVE_SDL2

bool InitVideo(std::string* error) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const DriverChoice choice =
      ChooseDrivers(std::getenv("SDL_VIDEODRIVER"), display, wayland, std::getenv("XDG_RUNTIME_DIR"));
  const std::string how = "; run with DEMO_DISPLAY=headless to run without a screen";
  if (choice.count == 0) {
    if (error) *error = choice.why + how;
    return false;
  }
  std::string tried;
  for (int i = 0; i < choice.count; ++i) {
    const std::string& driver = choice.drivers[i];
    // SDL reads the hint during initialisation, so it has to be set before each attempt.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      return true;
    }
    std::string what = driver;
    if (!choice.requested.empty()) {
      what = "SDL_VIDEODRIVER=" + driver;
    } else if (driver == "x11") {
      // `display` can't be null here: with no requested driver, x11 is listed only when DISPLAY is
      // set.
      what = "x11 on DISPLAY=" + std::string(display);
    } else if (driver == "wayland") {
      what = "wayland on WAYLAND_DISPLAY=" + std::string(wayland);
    }
    // SDL_GetError is read now because the next attempt may replace its text.
    tried += (tried.empty() ? "" : ", ") + what + " (" + SDL_GetError() + ")";
  }
  if (error) *error = "no window can be shown: tried " + tried + how;
  return false;
}

#else

bool InitVideo(std::string* error) {
  if (error) *error = "this build has no window support (SDL2 was not found); run with DEMO_DISPLAY=headless";
  return false;
}

#endif

}  // namespace pc::window
