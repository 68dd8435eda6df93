#pragma once
// A file that is written whole or not at all. The bytes go to a new temporary
// file in the target's own directory, created exclusively and never through a
// link planted at its name; only Commit() renames it over the target, so a
// failed or interrupted write leaves the old file (or none) in place and never
// a half-written one. Captures, screenshots and recordings are written so.

#include <cstdio>
#include <string>

namespace pc {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons what was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `target`. False and a one-line `error`
  // naming the target and the cause when it cannot be made.
  bool Create(const std::string& target, std::string* error);
  // The open temporary file, read and write (nullptr before Create).
  std::FILE* Stream() const { return stream_; }
  // Flushes and closes the temporary file (and, with `sync`, waits until it
  // is on the disk), then renames it over the target. On any failure the
  // temporary file is removed, the target is left as it was, and `error`
  // says why in one line.
  bool Commit(bool sync, std::string* error);
  // Removes the temporary file; the target is left as it was.
  void Abandon();

 private:
  std::string target_;
  std::string temp_;
  std::FILE* stream_ = nullptr;
};

// Removes from `dir` the temporary files that OutputFile makes
// (".NAME.PID.TAG.part") whose process no longer exists: what a run killed
// in mid-write (SIGKILL, a power cut) left there. A part file of a process
// that is still running is left alone.
void RemoveLeftoverParts(const std::string& dir);

// Makes descriptors 0, 1 and 2 open (on /dev/null) where they are closed, so
// that no file the program opens later takes the place of standard input,
// output or error and receives the console text or a report.
void EnsureStandardDescriptors();

}  // namespace pc
