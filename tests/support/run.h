#pragma once
// Running a program headless from the tests, and reading its captured frames.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/frame.h"

namespace testing_support {

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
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

// Runs build/bin/<program> with DEMO_DISPLAY=headless plus `env`, in `cwd`
// (the build directory when empty), with a time limit.
RunResult RunProgram(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& cwd = {}, int timeout_seconds = 120);

// Reads <dir>/NNNNNN.png.
pc::Frame LoadFrame(const std::string& dir, unsigned long long refresh);
bool HasFrame(const std::string& dir, unsigned long long refresh);
size_t CountFrames(const std::string& dir);

// On a mismatch, writes actual and expected frames as PNGs next to each other
// and returns a message naming them.
std::string DumpMismatch(const pc::Frame& actual, const pc::Frame& expected, const std::string& tag);

// Whether a captured frame is width x height and shows exactly `pixels`; on a
// pixel mismatch both pictures are written out as DumpMismatch does.
testing::AssertionResult FrameShows(const pc::Frame& f, int width, int height, const std::vector<uint8_t>& pixels,
                                    const std::string& tag);

}  // namespace testing_support
