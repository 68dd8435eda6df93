#pragma once
// A display backend: turns the machine's finished frames into pictures and the
// host's input into key events. The machine never knows which one it has.

#include <cstdint>
#include <string_view>

#include "platform/frame.h"

namespace pc {

using Picos = int64_t;  // emulated time in picoseconds since the machine started

// What a display may tell the machine.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // A key went down or up: its set-1 scan code (1..7Fh) and whether it came
  // with the E0h prefix (the grey cursor keys, right Ctrl/Alt, keypad Enter...).
  virtual void Key(uint8_t scan, bool extended, bool pressed) = 0;
  // The user closed the display: the program ends with exit code 0.
  virtual void Quit() = 0;
};

// Present() is called at the start of every vertical retrace with the picture
// the refresh showed, many times in a row when the machine jumps over idle time.
class Display : public FrameSink {
 public:
  // The machine has nothing to do until emulated time `until`. A real-time
  // display sleeps until the wall clock gets there, delivering host input to
  // `input` meanwhile; it returns the emulated time it reached, which is
  // earlier than `until` when input arrived. A virtual-time display returns
  // `until` at once.
  virtual Picos Idle(Picos now, Picos until, InputSink& input) = 0;
  // Emulated time follows the wall clock (a window) or jumps (headless).
  virtual bool RealTime() const = 0;
  // The program has ended (normally or not); flush what is buffered and give
  // back whatever the display took over.
  virtual void Finish() {}
  // Whether the display draws on the process's own terminal: the console
  // text the run time mirrors to standard output must then wait until
  // Finish() has given the terminal back.
  virtual bool HoldsConsole() const { return false; }
  // Text for the process's standard output (fd 1) or error (fd 2) once the
  // program has ended, after Finish(). A display that holds the terminal
  // writes it itself, the way it wrote its pictures: what the terminal does
  // not take within a moment is dropped, so the end never waits on a
  // terminal that takes nothing. False: the caller writes it as usual.
  virtual bool WriteAtEnd(int /*fd*/, std::string_view /*text*/) { return false; }
  // Whether a screenshot or recording asked for at the display (F12,
  // Shift+F12) could not be written whole: the run then does not end as a
  // success, though the program went on.
  virtual bool LostAFile() const { return false; }
};

}  // namespace pc
