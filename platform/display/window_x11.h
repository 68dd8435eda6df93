#pragma once
// The one thing the window needs from below SDL: the X server connection's
// socket, so that it can sleep on it with a precise timeout and wake the
// moment input arrives, in one system call. Kept apart because the X headers
// define macros (None, Bool, Status) that clash with ordinary names.

struct SDL_Window;

namespace pc::window {

// The file descriptor of the X connection that `window` lives on, or -1 when
// the window is not an X11 window (Wayland, a dummy driver) or SDL cannot say.
int X11ConnectionFd(SDL_Window* window);

}  // namespace pc::window
