#include "platform/display/window_x11.h"

#ifdef DEMO_HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#endif

namespace pc::window {

int X11ConnectionFd([[maybe_unused]] SDL_Window* window) {
#if defined(DEMO_HAVE_SDL2) && defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return -1;
  }
  return ConnectionNumber(info.info.x11.display);
#else
  return -1;
#endif
}

}  // namespace pc::window
