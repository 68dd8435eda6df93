#pragma once
// Animated GIF recording of the displayed frames at the emulated rate.
// GIF delays count hundredths of a second, so a 70.086 Hz refresh is held on
// average by delays of 1 and 2 that follow the emulated clock; frames that
// repeat the previous picture lengthen its delay instead of being stored.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/frame.h"

namespace pc {

class GifRecorder final : public FrameSink {
 public:
  // Creates (or truncates) `path`. nullptr and a one-line `error` when it
  // cannot be created or the build has no GIF support.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, std::string* error);
  ~GifRecorder() override;  // closes; reports a failure on standard error
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  void Present(const Frame& frame) override;
  // Writes the last frame and the trailer. False and `error` when any write
  // failed; the file is then incomplete. Later calls do nothing.
  bool Close(std::string* error = nullptr);

  const std::string& Path() const;
  uint64_t ImagesWritten() const;

  struct State;

 private:
  explicit GifRecorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The recorder as the runner attaches it for DEMO_RECORD.
std::unique_ptr<FrameSink> MakeGifRecorder(const std::string& path, std::string* error);

}  // namespace pc
