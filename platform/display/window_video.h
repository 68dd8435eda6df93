#pragma once
// The window's video driver: only one that shows a window to a person (X11 or
// Wayland, or whichever the user names with SDL_VIDEODRIVER), never an
// off-screen fallback that would run the program unseen.

#include <string>

namespace pc::window {

// What to try, from the environment: the user's SDL_VIDEODRIVER alone when
// set; otherwise x11 when DISPLAY is set and wayland when WAYLAND_DISPLAY is
// set (and reachable: a relative socket name needs XDG_RUNTIME_DIR). Empty
// when there is nothing to try, with `why` saying so.
struct DriverChoice {
  std::string requested;  // the user's SDL_VIDEODRIVER, or empty
  std::string drivers[2];
  int count = 0;
  std::string why;  // when count == 0
};
DriverChoice ChooseDrivers(const char* sdl_videodriver, const char* display, const char* wayland_display,
                           const char* xdg_runtime_dir);

// Starts SDL's video on the first of the chosen drivers that works. False
// and a one-line `error` naming what was tried and how to run without a
// screen (DEMO_DISPLAY=headless) when none does.
bool InitVideo(std::string* error);

}  // namespace pc::window
