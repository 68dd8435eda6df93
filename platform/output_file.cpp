#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace pc {

namespace {

std::string Cause(int err) { return std::strerror(err); }

// A name no one can guess ahead: the target's own name hidden behind a dot,
// this process and a random tag.
std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 tags{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  char tag[40];
  std::snprintf(tag, sizeof tag, ".%ld.%08llx.part", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(tags() & 0xFFFFFFFFull));
  return dir + "." + base + tag;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const std::string& target, std::string* error) {
  Abandon();
  target_ = target;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp_ = TemporaryName(target);
    do {
      fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    err = errno;
    if (fd < 0 && err != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    temp_.clear();
    if (error) *error = "cannot create a file beside " + target + ": " + Cause(err);
    return false;
  }
  stream_ = ::fdopen(fd, "w+b");
  if (stream_ == nullptr) {
    err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    if (error) *error = "cannot write " + target + ": " + Cause(err);
    return false;
  }
  return true;
}

bool OutputFile::Commit(bool sync, std::string* error) {
  if (stream_ == nullptr) {
    if (error) *error = "cannot write " + target_ + ": not open";
    return false;
  }
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
    err = errno != 0 ? errno : EIO;
  }
  if (err == 0 && sync && ::fsync(::fileno(stream_)) != 0) {
    err = errno;
  }
  if (std::fclose(stream_) != 0 && err == 0) {
    err = errno;
  }
  stream_ = nullptr;
  if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    if (error) *error = "cannot write " + target_ + ": " + Cause(err);
    return false;
  }
  temp_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // open() takes the lowest free descriptor, which is this one.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

}  // namespace pc
