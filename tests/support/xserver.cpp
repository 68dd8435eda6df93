#include "tests/support/xserver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {

bool Installed(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Xvfb picks the display itself (-displayfd): it takes the first number
// whose lock file it can create, which no other server can take at the same
// moment, and writes the number once it listens. A number chosen here by
// looking for a free lock file would race with a test starting beside it.
XServer::XServer(const std::string& fbdir) {
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) {
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    if (fbdir.empty()) {
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
    } else {
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-fbdir",
               fbdir.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c = 0;
  ssize_t got = 0;
  // The number and a newline, or nothing when Xvfb could not start.
  while ((got = ::read(fds[0], &c, 1)) == 1 && c != '\n') {
    number += c;
  }
  ::close(fds[0]);
  if (pid_ < 0 || number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    Stop();
    return;
  }
  name_ = ":" + number;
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
