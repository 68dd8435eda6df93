#pragma once
// The terminal the picture is drawn on: taken over (raw input, the
// alternate screen, no cursor, no line wrap) and given back exactly as it
// was on every way out: a normal end, an error, a signal that ends the
// program, a crash, and for the time the program is suspended (Ctrl+Z).
// Only one Tty is open at a time; the signal handlers reach it through a
// static record that holds nothing but fds, modes and fixed byte strings.
//
// Nothing here ever blocks for long: input is read from a non-blocking
// descriptor (or only after a poll said it is there), output goes through a
// non-blocking descriptor of our own, and every write that must wait for
// the terminal gives up after a bounded time.

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::terminal {

struct WindowSize {
  int cols = 0, rows = 0;
  int cell_w = 0, cell_h = 0;  // pixels of one cell, 0 when the terminal does not say
};

class Tty {
 public:
  Tty() = default;
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  // Takes over standard output's terminal (and standard input when it is one).
  // False and a one-line `error` when standard output is not a terminal.
  bool Open(std::string* error);
  // Gives the terminal back; idempotent. The output descriptor stays open
  // for what is written after the end (WriteAll), until the Tty goes.
  void Close();

  // Whether keys can be read (standard input is the terminal).
  bool HasInput() const;
  int InputFd() const;
  // Reads what the terminal has sent, never waiting: 0 when nothing is
  // there (even when the line discipline was switched back to whole lines
  // from outside), -1 when input is gone.
  long Read(char* buf, size_t size) const;
  // A private non-blocking descriptor of the terminal for the picture, so
  // that a slow terminal never blocks the emulated clock and the shell's own
  // descriptor keeps its blocking mode.
  int OutputFd() const;
  // Becomes readable when the terminal needs attention: resized, or continued
  // after a stop (then the whole picture must be drawn again).
  int WakeFd() const;
  // Clears and returns what happened since the last call.
  struct Events {
    bool resized = false;
    bool continued = false;
  };
  Events TakeEvents();

  WindowSize Size() const;

  // Switches the terminal's keyboard protocol on with `push` (sent now and
  // again after a continue) and off with `pop` on every way out.
  void SetKeyboardMode(std::string_view push, std::string_view pop);

  // Whether the output so far stands inside a string sequence (a sixel
  // image's DCS, a kitty image's APC): giving the terminal back in a signal
  // handler then ends it first, so that the sequences that follow are read
  // as sequences.
  void SetInsideString(bool inside);

  // Takes the terminal's modes back when something outside changed them
  // while the picture is shown (an `stty icanon` from another terminal
  // would otherwise leave keys waiting for a line end).
  void KeepRaw();

  // Writes `bytes` within `timeout_ns` (waiting in poll; at 0 or less it
  // tries once without waiting); how many the terminal took.
  size_t Write(std::string_view bytes, int64_t timeout_ns) const;
  bool WriteAll(std::string_view bytes, int64_t timeout_ns) const { return Write(bytes, timeout_ns) == bytes.size(); }

  // Whether descriptor `fd` writes to this terminal.
  bool Writes(int fd) const;

 private:
  bool open_ = false;
};

}  // namespace pc::terminal
