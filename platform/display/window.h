#pragma once
// The window backend (SDL2): shows the newest finished emulated frame at each
// host refresh in a 4:3 area with sharp pixels, sleeps on the host clock while
// the program waits, and turns host keys into PC scan codes. Alt+Enter and F11
// toggle desktop fullscreen, F12 and PrintScreen write a screenshot, Shift+F12
// starts and stops a GIF recording; those keys never reach the program.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace pc {

struct WindowOptions {
  std::string title = "demo";  // window title, and the stem of screenshot and recording names
  int width = 0;               // start size; 0: 960x720, or smaller to fit the screen
  int height = 0;
  bool border = true;  // the overscan border around the picture, as a VGA monitor shows it
};

// nullptr and a one-line error (e.g. "no display available (DISPLAY is not
// set); run with DEMO_DISPLAY=headless") when no window can be opened.
std::unique_ptr<Display> MakeWindowDisplay(const WindowOptions& options, std::string* error);

namespace window {

// The first free name "<stem>-NNNN.<ext>" in the current directory, created
// empty with exclusive-create so that no other writer can take it and no
// existing file is overwritten. Empty and `error` when none can be created.
std::string ReserveName(const std::string& stem, const std::string& ext, std::string* error);

}  // namespace window

}  // namespace pc
