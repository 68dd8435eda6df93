/*
 * Carries a file from a temporary name to its target through two shared members: temp_ is
 * non-empty while there is a file to unlink, and stream_ is non-null while it is open. Create sets
 * both, the caller writes through the stream, and Commit or Abandon clears both, so the destructor
 * finds nothing to do after a commit. The process id that TemporaryName puts into a name is what
 * PartOwner later reads back when a directory is cleared of leftovers.
 */
#include "platform/output_file.h"
#include "platform/quote.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

namespace pc {

namespace {

std::string Cause(int err) { return std::strerror(err); }

// A name no one can guess ahead: the target's own name hidden behind a dot,
// this process and a random tag.
std::string TemporaryName(const std::string& target) {
  static std::mt19937_64 tags{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  const size_t slash = target.rfind('/');
  // The slash stays with the directory: "caps/a.raw" splits into "caps/" and "a.raw". Staying in
  // that directory keeps the later rename within one file system, which rename() requires.
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  char tag[40];
  std::snprintf(tag, sizeof tag, ".%ld.%08llx.part", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(tags() & 0xFFFFFFFFull));
  return dir + "." + base + tag;
}

// The process id of a name TemporaryName made (".NAME.PID.TAG.part", TAG
// eight hex digits), or 0 when the name is none of those.
long PartOwner(std::string_view name) {
  constexpr std::string_view kPart = ".part";
  if (name.size() < 1 + 1 + 1 + 1 + 1 + 8 + kPart.size() || name[0] != '.' || !name.ends_with(kPart)) {
    return 0;
  }
  name.remove_suffix(kPart.size());
  // Fields are peeled off from the right because NAME may hold dots itself:
  // ".a.b.77.0000beef.part" gives tag 0000beef, then process id 77.
  const size_t tag = name.rfind('.');
  if (tag == std::string_view::npos || name.size() - tag - 1 != 8 ||
      name.substr(tag + 1).find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return 0;
  }
  name = name.substr(0, tag);
  const size_t pid = name.rfind('.');
  // At most nine digits pass, so std::stol cannot overflow and the value fits a 32-bit pid_t. A
  // dot at position 0 is the leading one, which means the NAME field is absent.
  if (pid == std::string_view::npos || pid == 0 || pid + 1 == name.size() || pid + 1 + 9 < name.size() ||
      name.substr(pid + 1).find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return std::stol(std::string(name.substr(pid + 1)));
}

}  // namespace

void RemoveLeftoverParts(const std::string& dir) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    return;  // the write itself says what is wrong with the directory
  }
  while (const dirent* e = ::readdir(d)) {
    // Owner 0 must be skipped, since kill(0, 0) would ask about the caller's own process group. A
    // failure with EPERM means the process exists, so its file stays.
    const long owner = PartOwner(e->d_name);
    // kill(pid, 0) fails with ESRCH only when no such process exists.
    if (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      ::unlinkat(::dirfd(d), e->d_name, 0);
    }
  }
  ::closedir(d);
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const std::string& target, std::string* error) {
  Abandon();
  target_ = target;
  int fd = -1;
  int err = 0;
  // Only a name already taken (EEXIST) earns another try with a fresh tag; other errors would just
  // repeat.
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
    if (error) *error = "cannot create a file beside " + Quoted(target) + ": " + Cause(err);
    return false;
  }
  stream_ = ::fdopen(fd, "w+b");
  if (stream_ == nullptr) {
    err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    // Cleared so that a later Abandon does not unlink this name again.
    temp_.clear();
    if (error) *error = "cannot write " + Quoted(target) + ": " + Cause(err);
    return false;
  }
  return true;
}

bool OutputFile::Commit(bool sync, std::string* error) {
  if (stream_ == nullptr) {
    if (error) *error = "cannot write " + Quoted(target_) + ": not open";
    return false;
  }
  int err = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0) {
    err = errno != 0 ? errno : EIO;
  }
  if (err == 0 && sync && ::fsync(::fileno(stream_)) != 0) {
    err = errno;
  }
  // Closed even after an earlier error, to release the stream; the first error is the one
  // reported.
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
    if (error) *error = "cannot write " + Quoted(target_) + ": " + Cause(err);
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
    // errno means something only when fcntl has failed, hence the order of the tests.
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
