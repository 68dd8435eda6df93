#pragma once
// What the window needs from below SDL on X11. Kept apart because the X
// headers define macros (None, Bool, Status) that clash with ordinary names.
//
// The X server connection's socket, so that the window can sleep on it with
// a precise timeout and wake the moment input arrives, in one system call.
//
// And, without a GPU, the window's pixels in a shared-memory image of its
// own: SDL's window surface waits for the server to finish with each picture
// (a round trip every picture); here the picture goes out with a request for
// word when it is done, which has come back by the time the next picture is
// drawn, so the program never waits on the server. And a row of the picture
// that repeats the row above it (sharp pixels scaled up: a source row covers
// several window rows) is written once and put on the window from there as
// often as it repeats, so that the pixels written are the picture's own.

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace pc::window {

// The file descriptor of the X connection that `window` lives on, or -1 when
// the window is not an X11 window (Wayland, a dummy driver) or SDL cannot say.
int X11ConnectionFd(SDL_Window* window);

class SharedImage {
 public:
  // The image for `window`, or nullptr (and why) when it cannot have one:
  // not an X11 window, a server without shared memory (a remote one), a
  // window whose pixels are not 32-bit 0x00RRGGBB.
  static std::unique_ptr<SharedImage> Open(SDL_Window* window, std::string* why);
  virtual ~SharedImage() = default;
  // The image's pixels for a w x h window, `stride` words a row, once the
  // server is done with the last picture (it usually is: no wait). A new
  // size gives a new image, whose pixels are undefined. nullptr when no
  // image of that size can be made.
  virtual uint32_t* Pixels(int w, int h, int& stride) = 0;
  // Puts rows [y, y + h) of the image's columns [x, x + w) on the window at
  // the same place.
  virtual void Put(int x, int y, int w, int h) = 0;
  // Puts row `from` of the image's columns [x, x + w) on the window's row `to`.
  virtual void PutRow(int x, int w, int from, int to) = 0;
  // Sends what was put; false when the connection has failed.
  virtual bool Send() = 0;
  // Whether the last Pixels() waited for the server (a round trip, which
  // may have read input off the connection).
  virtual bool Waited() const = 0;
  // Reads what the connection has, takes the server's word that it is done
  // with a picture (one comes after every picture sent) and says whether
  // that was all: then nothing waits for the event pump.
  virtual bool OnlyCompletions() = 0;
};

}  // namespace pc::window
