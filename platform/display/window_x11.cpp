#include "platform/display/window_x11.h"

#ifdef DEMO_HAVE_SDL2
#include <SDL.h>
#include <SDL_syswm.h>
#endif

#if defined(DEMO_HAVE_SDL2) && defined(SDL_VIDEO_DRIVER_X11) && defined(DEMO_HAVE_XSHM)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

#if defined(DEMO_HAVE_SDL2) && defined(SDL_VIDEO_DRIVER_X11) && defined(DEMO_HAVE_XSHM)

namespace {

// An X error while the segment is attached means the server cannot share
// memory with us (it is on another machine): noted here, not fatal.
bool g_attach_failed = false;
int NoteAttachError(Display*, XErrorEvent*) {
  g_attach_failed = true;
  return 0;
}

class XShmImage final : public SharedImage {
 public:
  XShmImage(Display* display, Window window, Visual* visual, int depth)
      : display_(display), window_(window), visual_(visual), depth_(depth) {
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    completion_ = XShmGetEventBase(display_) + ShmCompletion;
  }
  ~XShmImage() override {
    Release();
    if (gc_ != nullptr) {
      XFreeGC(display_, gc_);
    }
  }
  XShmImage(const XShmImage&) = delete;
  XShmImage& operator=(const XShmImage&) = delete;

  // Makes (or remakes) the image at w x h; false when it cannot be shared.
  bool Make(int w, int h) {
    Release();
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (image_ == nullptr || image_->bits_per_pixel != 32 || image_->red_mask != 0xFF0000 ||
        image_->green_mask != 0xFF00 || image_->blue_mask != 0xFF) {
      Release();
      return false;
    }
    shm_.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(h), IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      Release();
      return false;
    }
    void* at = shmat(shm_.shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      shm_.shmid = -1;
      Release();
      return false;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(at);
    shm_.readOnly = False;
    g_attach_failed = false;
    XErrorHandler previous = XSetErrorHandler(NoteAttachError);
    const bool attached = XShmAttach(display_, &shm_) != 0;
    XSync(display_, False);
    XSetErrorHandler(previous);
    // Both sides hold it now (or the server never will): it goes when they let go.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    attached_ = attached && !g_attach_failed;
    if (!attached_) {
      Release();
      return false;
    }
    width_ = w;
    height_ = h;
    return true;
  }

  uint32_t* Pixels(int w, int h, int& stride) override {
    waited_ = false;
    if (image_ == nullptr || w != width_ || h != height_) {
      waited_ = true;  // making one syncs with the server
      if (!Make(w, h)) {
        return nullptr;
      }
    } else if (pending_ && XLastKnownRequestProcessed(display_) < last_put_) {
      // The server has not yet said it is done with the last picture (its
      // word usually comes back long before the next one): wait for it.
      XSync(display_, False);
      waited_ = true;
    }
    pending_ = false;
    stride = image_->bytes_per_line / 4;
    return reinterpret_cast<uint32_t*>(image_->data);
  }

  bool Waited() const override { return waited_; }

  bool OnlyCompletions() override {
    XEventsQueued(display_, QueuedAfterReading);
    XEvent event;
    while (XCheckTypedEvent(display_, completion_, &event)) {
    }
    return XQLength(display_) == 0;
  }
  void Put(int x, int y, int w, int h) override { Queue(x, y, x, y, w, h); }
  void PutRow(int x, int w, int from, int to) override { Queue(x, from, x, to, w, 1); }

  bool Send() override {
    if (queued_) {
      // The last request of the picture asks for word when the server has
      // read it (a completion event, which the event pump reads and drops;
      // reading it tells Xlib how far the server has got).
      last_put_ = NextRequest(display_);
      XShmPutImage(display_, window_, gc_, image_, last_.x, last_.y, last_.to_x, last_.to_y,
                   static_cast<unsigned>(last_.w), static_cast<unsigned>(last_.h), True);
      queued_ = false;
      pending_ = true;
    }
    return XFlush(display_) != 0;
  }

 private:
  struct Rectangle {
    int x, y, to_x, to_y, w, h;
  };
  // Holds one put back so that the last of a picture can ask for completion.
  void Queue(int x, int y, int to_x, int to_y, int w, int h) {
    if (w <= 0 || h <= 0) {
      return;
    }
    if (queued_) {
      XShmPutImage(display_, window_, gc_, image_, last_.x, last_.y, last_.to_x, last_.to_y,
                   static_cast<unsigned>(last_.w), static_cast<unsigned>(last_.h), False);
    }
    last_ = Rectangle{x, y, to_x, to_y, w, h};
    queued_ = true;
  }

  void Release() {
    if (image_ != nullptr) {
      if (attached_) {
        XShmDetach(display_, &shm_);
        XSync(display_, False);
      }
      if (shm_.shmaddr != nullptr) {
        shmdt(shm_.shmaddr);
      }
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    image_ = nullptr;
    shm_ = XShmSegmentInfo{};
    shm_.shmid = -1;
    attached_ = false;
    queued_ = false;
    pending_ = false;
    width_ = height_ = 0;
  }

  Display* display_;
  Window window_;
  Visual* visual_;
  int depth_;
  int completion_ = 0;  // the event type of the server's word that a picture is done
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  int width_ = 0, height_ = 0;
  Rectangle last_{};
  bool queued_ = false;
  bool pending_ = false;  // a picture was sent whose completion may not have been read
  bool waited_ = false;
  unsigned long last_put_ = 0;
};

}  // namespace

std::unique_ptr<SharedImage> SharedImage::Open(SDL_Window* window, std::string* why) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    if (why) *why = "not an X11 window";
    return nullptr;
  }
  Display* display = info.info.x11.display;
  if (XShmQueryExtension(display) != True) {
    if (why) *why = "the X server has no shared memory";
    return nullptr;
  }
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display, info.info.x11.window, &attrs) == 0) {
    if (why) *why = "the window's attributes cannot be read";
    return nullptr;
  }
  auto image = std::make_unique<XShmImage>(display, info.info.x11.window, attrs.visual, attrs.depth);
  // A first image of the window's size: the server must be able to attach it.
  if (!image->Make(attrs.width > 0 ? attrs.width : 1, attrs.height > 0 ? attrs.height : 1)) {
    if (why) *why = "the X server cannot share an image of 32-bit pixels with this program";
    return nullptr;
  }
  return image;
}

#else

std::unique_ptr<SharedImage> SharedImage::Open(SDL_Window*, std::string* why) {
  if (why) *why = "this build draws through SDL's window surface";
  return nullptr;
}

#endif

}  // namespace pc::window
