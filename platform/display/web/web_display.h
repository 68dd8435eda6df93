#pragma once
// The page display (a canvas in a browser, built with emscripten): shows each
// finished emulated frame in the page's canvas at the mode's own resolution,
// sleeps with emscripten_sleep while the program waits (the program's blocking
// loops stay as they are: ASYNCIFY unwinds them into the browser's event loop),
// and takes the page's keys by KeyboardEvent.code. The page's script (demo.js)
// lays the canvas out in its 4:3 area, keeps fullscreen, and asks for
// screenshots and recordings, which are written with the native writers and
// handed to the page as downloads.

#include <memory>
#include <string>

#include "platform/display/display.h"

namespace pc {

struct WebOptions {
  std::string program = "demo";  // stem of screenshot and recording names
  // Real time: emulated time follows the wall clock. Otherwise virtual time
  // (DEMO_DISPLAY=headless): it jumps, and the canvas shows the newest frame
  // whenever the page gets its turn.
  bool real_time = true;
};

// nullptr and a one-line error when the page's script is not there.
std::unique_ptr<Display> MakeWebDisplay(const WebOptions& options, std::string* error);

}  // namespace pc
