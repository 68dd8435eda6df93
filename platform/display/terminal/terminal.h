#pragma once
// The terminal display: the emulated picture drawn in the terminal that
// standard output is (over ssh, in a multiplexer's pane, on a machine with
// no desktop) by libchafa, in the best form the terminal takes: kitty
// images, sixels, or Unicode symbols in truecolor or 256 colours. Emulated
// time follows the wall clock as in the window; the terminal is sent the
// newest frame at most as often as it takes them. Keys are read from
// standard input; the terminal is given back as it was on every way out.

#include <functional>
#include <memory>
#include <string>

#include "platform/display/display.h"
#include "platform/settings.h"

namespace pc {

struct TerminalOptions {
  TerminalForm form = TerminalForm::Auto;
  TerminalSymbols symbols = TerminalSymbols::Auto;
  bool stats = false;  // a line of figures on standard error at the end
};

// nullptr and a one-line error when standard output is not a terminal.
std::unique_ptr<Display> MakeTerminalDisplay(const TerminalOptions& options, std::string* error);

// Whether the terminal that the environment describes is known to draw the
// sextant symbols itself, whatever its font (kitty, foot, WezTerm); fonts
// elsewhere mostly lack them.
bool TerminalDrawsSextants(const std::function<const char*(const char*)>& getenv);

}  // namespace pc
