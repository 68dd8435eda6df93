#pragma once
// Which display a run gets: the one the settings name, built for `program`.
// Every display is made here and nowhere else, so a new one is a case below
// and a file or folder of its own.

#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/display/gif.h"
#include "platform/settings.h"

namespace pc {

// The display the settings ask for. nullptr with a one-line `error` that says
// what was tried and what to use instead when it cannot be shown.
std::unique_ptr<Display> MakeDisplay(const Settings& settings, const char* program, std::string& error);

// The recorder DEMO_RECORD asks for (nullptr and `error` when it cannot be made).
std::unique_ptr<GifRecorder> MakeRecorder(const std::string& path, std::string& error);

}  // namespace pc
