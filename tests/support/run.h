#pragma once
// Running a program headless from the tests, and reading its captured frames.

#include <sys/resource.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/frame.h"

namespace testing_support {

// Where a run's standard output goes.
// StalledTerminal: standard input and output are a 160x50 pseudo-terminal
// (the program's controlling terminal) whose other end nobody reads, as a
// terminal that has stopped taking output.
enum class Stdout { Captured, Closed, BrokenPipe, StalledTerminal };

// How to run one program: build/bin/<program> with DEMO_DISPLAY=headless, the
// other DEMO_* variables cleared and then `env` set, in `cwd` (the build
// directory when empty), standard input from /dev/null.
struct RunOptions {
  std::string program;
  std::vector<std::string> args;  // after the program's name (the programs refuse any)
  std::map<std::string, std::string> env;
  std::string cwd;
  Stdout out = Stdout::Captured;
  bool close_stderr = false;               // standard error closed (err is then empty)
  bool as_nobody = false;                  // drop to user and group 65534 first
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE; a longer write fails as on a full disk
  int signal = 0;                          // sent once after signal_after_ms, when not 0
  int signal_after_ms = 300;
  int timeout_seconds = 120;  // then the run is killed and timed_out set
};

struct RunResult {
  int exit_code = -1;  // 128 + the signal when a signal ended it
  std::string out;     // standard output, when captured
  std::string err;     // standard error
  bool timed_out = false;
};

// A fresh scratch directory under the build tree, removed when the object dies.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The one way tests start a program as a process.
RunResult RunProgram(const RunOptions& options);
// The common case: `program` with `env` in `cwd`.
RunResult RunProgram(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& cwd = {});

// Reads <dir>/NNNNNN.png.
pc::Frame LoadFrame(const std::string& dir, unsigned long long refresh);
bool HasFrame(const std::string& dir, unsigned long long refresh);
size_t CountFrames(const std::string& dir);

// The DAC after the BIOS sets graphics mode 13h on a fresh machine: the
// default palette that every mode-13h program starts from.
std::array<pc::Rgb6, 256> BiosPalette13h();

// The running machine's mode-13h screen as the program left it: the 64,000
// bytes at A000:0000 and the DAC, for in-process checks through FramesMatch.
pc::Frame Mode13hScreen();

// Every frame comparison of the tests. Compares size and pixels, and the
// palette when asked. On a mismatch it writes three PNGs under
// build/test-failures named after the running test (and `tag` when one test
// compares several frames): -actual, -expected and -diff (the actual picture
// dimmed to grey, each differing pixel bright red), and says how many pixels
// differ and where the first one is.
enum class Palette { Ignore, Compare };
testing::AssertionResult FramesMatch(const pc::Frame& actual, const pc::Frame& expected, const std::string& tag = {},
                                     Palette palette = Palette::Ignore);
// The same against bare pixels of a width x height screen.
testing::AssertionResult FrameShows(const pc::Frame& actual, int width, int height, const std::vector<uint8_t>& pixels,
                                    const std::string& tag = {});

}  // namespace testing_support
