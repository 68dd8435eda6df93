#include "tests/support/xserver.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace testing_support {

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool Installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

XServer::XServer(const std::string& fbdir) {
  for (int n = 150; n < 250; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (Exists("/tmp/.X" + std::to_string(n) + "-lock") || Exists(socket)) {
      continue;
    }
    name_ = ":" + std::to_string(n);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (fbdir.empty()) {
        ::execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
      } else {
        ::execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-fbdir",
                 fbdir.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    for (int i = 0; i < 100 && !Exists(socket); ++i) {
      ::usleep(50'000);
    }
    return;
  }
}

XServer::~XServer() { Stop(); }

void XServer::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

}  // namespace testing_support
