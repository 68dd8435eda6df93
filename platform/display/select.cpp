/*
 * Turns the run's settings into one concrete display, out of a set fixed at compile time: a page
 * build has only the canvas, while other builds have headless, terminal and, where it is
 * configured in, a window. The chosen display's factory gets the address of `error`, as does the
 * recorder's.
 */
#include "platform/display/select.h"

#include "platform/display/headless.h"
#include "platform/display/terminal/terminal.h"

#if defined(__EMSCRIPTEN__)
#include "platform/display/web/web_display.h"
#elif defined(DEMO_HAVE_SDL2) || defined(DEMO_WINDOW_MODULE)
#include "platform/display/window.h"
#endif

namespace pc {

std::unique_ptr<Display> MakeDisplay(const Settings& settings, const char* program, std::string& error) {
#if defined(__EMSCRIPTEN__)
  // In a page every display draws into its canvas; headless keeps virtual time.
  WebOptions options;
  options.program = program;
  options.real_time = settings.display != DisplayKind::Headless;
  return MakeWebDisplay(options, &error);
#else
  switch (settings.display) {
    case DisplayKind::Headless:
      return std::make_unique<HeadlessDisplay>();
    case DisplayKind::Terminal: {
      TerminalOptions options;
      options.form = settings.terminal;
      options.symbols = settings.terminal_symbols;
      options.stats = settings.stats;
      return MakeTerminalDisplay(options, &error);
    }
    // The case exists in builds without a window too, so asking for one there gives a message
    // naming a display that works, not the unknown-display error.
    case DisplayKind::Window: {
#if defined(DEMO_HAVE_SDL2) || defined(DEMO_WINDOW_MODULE)
      WindowOptions options;
      options.title = program;
      options.border = settings.window_border;
      return MakeWindowDisplay(options, &error);
#else
      (void)program;
      error = "this build has no window support; run with DEMO_DISPLAY=headless";
      return nullptr;
#endif
    }
  }
  // Reached only when the setting holds a value outside the three kinds, since each case returns.
  error = "unknown display";
  return nullptr;
#endif
}

std::unique_ptr<GifRecorder> MakeRecorder(const std::string& path, std::string& error) {
  return MakeGifRecorder(path, &error);
}

}  // namespace pc
