#pragma once
// A program run on a pseudo-terminal that the test itself plays: it answers
// the display's queries as a terminal of the kind described would, takes
// what the program writes (at a pace of its choosing, or not at all), and
// hands back every byte, for the test to decode.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace testing_support {

struct FakeTerminal {
  int cols = 160, rows = 50;
  int cell_w = 0, cell_h = 0;  // pixels of a cell; 0: the terminal does not say
  // The answer to the device-attributes query (with 4 for sixels).
  std::string device_attributes = "\x1b[?62;22c";
  // Answers to XTSMGRAPHICS: the largest sixel image, the colour registers;
  // empty: none (a terminal that does not know the query).
  std::string graphics_geometry, graphics_registers;
  // Bytes a second the terminal takes; 0: everything as it comes.
  size_t bytes_per_second = 0;
  // It takes nothing more once it has this many (until the program ended).
  size_t stop_after = SIZE_MAX;
};

struct FakeTerminalRun {
  int exit_code = -1;  // 128 + the signal when one ended it
  std::string output;  // everything the program wrote to the terminal, in order
  std::string err;     // standard error (a file, not the terminal)
  bool timed_out = false;
  double seconds = 0;  // from start to exit
  // The queries the program asked, in order: "c", "u", "S1", "S2".
  std::string queries;
};

struct FakeTerminalOptions {
  std::string program;
  std::map<std::string, std::string> env;  // DEMO_DISPLAY is terminal unless set here
  FakeTerminal terminal;
  int signal = 0;  // sent once after signal_after_ms, when not 0
  int signal_after_ms = 1000;
  int timeout_seconds = 60;
};

FakeTerminalRun RunOnFakeTerminal(const FakeTerminalOptions& options);

}  // namespace testing_support
