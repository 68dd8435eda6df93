#pragma once
// The picture as kitty graphics: the frame's own pixels at the mode's own
// resolution (every colour exactly the DAC's), zlib-compressed, for the
// terminal to scale to the picture's cells. Two image numbers are used in
// turn: a new picture is uploaded and placed under the other number, and
// only then is the older one deleted, so that the screen is never without
// a picture while an upload is on its way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/terminal/colors.h"
#include "platform/frame.h"

namespace pc::terminal {

// Where a string sequence (a kitty APC, a sixel DCS) lies in an output, so
// that output cut off part-way can be ended cleanly.
struct StringSpan {
  size_t begin = 0, end = 0;    // the sequence's first byte, one past its ST
  bool upload_goes_on = false;  // a kitty chunk after which more of its upload follows
};

// A kitty upload's last chunk, sent on its own: it ends an upload that
// cannot be finished, which the terminal then drops (short of data) without
// showing anything.
inline constexpr std::string_view kKittyAbandon = "\x1b_Gm=0,q=2;\x1b\\";

class KittyEncoder {
 public:
  // Appends `frame` uploaded as image `id` and placed at the cursor over
  // cols x rows cells (the cursor stays), then the deletion of image
  // `older` (0: none); `spans` gets the sequences' places in `out`.
  void Append(const Frame& frame, const RowColors& colors, int cols, int rows, uint32_t id, uint32_t older,
              std::string& out, std::vector<StringSpan>& spans);
  // The deletion of image `id` and its data.
  static void AppendDelete(uint32_t id, std::string& out);

  // Payload bytes a chunk carries at most (base64), as the protocol asks.
  static constexpr size_t kChunk = 4096;

 private:
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> packed_;
};

// Standard base64 with padding.
void AppendBase64(const uint8_t* data, size_t size, std::string& out);

}  // namespace pc::terminal
