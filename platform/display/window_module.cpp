// The window display lives in a module beside the programs (demo-window.so),
// linked with SDL. The programs load it only when a window is asked for, so a
// headless run never maps SDL or the sound, X and Wayland client libraries it
// brings. This file is both sides: the module's one exported entry, and the
// programs' MakeWindowDisplay that loads it.

#include <memory>
#include <string>

#include "platform/display/window.h"

#if defined(DEMO_HAVE_SDL2)

// The entry: the display, owned by the caller, or nullptr and `error`.
extern "C" __attribute__((visibility("default"))) pc::Display* DemoWindowMake(const pc::WindowOptions* options,
                                                                              std::string* error) {
  return pc::MakeWindowDisplay(*options, error).release();
}

#elif defined(DEMO_WINDOW_MODULE)

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace pc {

namespace {

// The module's path: beside the running executable.
std::string ModulePath() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    return DEMO_WINDOW_MODULE;
  }
  std::string path(exe, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + DEMO_WINDOW_MODULE;
}

}  // namespace

std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions& options, std::string* error) {
  using Make = Display* (*)(const WindowOptions*, std::string*);
  const std::string path = ModulePath();
  // Never unloaded: the display's code lives in it until the process ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const char* why = module == nullptr ? ::dlerror() : nullptr;
  auto make = module != nullptr ? reinterpret_cast<Make>(::dlsym(module, "DemoWindowMake")) : nullptr;
  if (make == nullptr) {
    if (error) {
      *error = "the window display cannot be loaded (" + std::string(why ? why : path + " has no entry") +
               "); run with DEMO_DISPLAY=headless";
    }
    return nullptr;
  }
  return std::unique_ptr<Display>(make(&options, error));
}

}  // namespace pc

#endif
