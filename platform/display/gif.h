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
  // Records to `path`: the file appears (replacing any old one) only when
  // Close() finishes it whole; until then, and when anything fails, the old
  // file stands. nullptr and a one-line `error` when no file can be made
  // beside it or the build has no GIF support.
  static std::unique_ptr<GifRecorder> Open(const std::string& path, std::string* error);
  // Records to the first free "<stem>-NNNN.gif" (Shift+F12), reserved at
  // once so that no other writer takes the name; a recording that fails
  // leaves no file of that name.
  static std::unique_ptr<GifRecorder> OpenNumbered(const std::string& stem, std::string* error);
  ~GifRecorder() override;  // closes; reports a failure on standard error
  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;

  // Only the refreshes first..last are recorded, every `every`th from first
  // (DEMO_RECORD_FRAMES); each held until the next, so the timing stays true.
  void Limit(uint64_t first, uint64_t last, uint64_t every = 1);
  bool Wants(uint64_t refresh) const override;
  void Present(const Frame& frame) override;
  // Writes the last frame and the trailer and puts the file in place. False
  // and `error` when any write failed; the old file (or none) then stands.
  // Later calls do nothing. A recording still open when the process exits is
  // finished then.
  bool Close(std::string* error = nullptr);

  const std::string& Path() const;
  uint64_t ImagesWritten() const;

  struct State;

 private:
  explicit GifRecorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The recorder as the runner attaches it for DEMO_RECORD.
std::unique_ptr<GifRecorder> MakeGifRecorder(const std::string& path, std::string* error);

}  // namespace pc
