#pragma once
// An X server of the test's own (Xvfb) on a free display number, for the
// tests that open a real window; ended with the object.

#include <string>

namespace testing_support {

// Whether `tool` is on the PATH.
bool Installed(const char* tool);

class XServer {
 public:
  // name() is empty when no display number was free. With `fbdir`, the
  // screen (1920x1080, 24-bit) is also the file <fbdir>/Xvfb_screen0, in
  // XWD format, for a test to read what the screen shows.
  explicit XServer(const std::string& fbdir = "");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  void Stop();
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int pid_ = -1;
};

}  // namespace testing_support
