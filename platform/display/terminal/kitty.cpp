/*
 * Writes a frame as a kitty graphics image: indices become RGB bytes through each row's palette,
 * are packed with zlib, turned into base64 and cut into escape sequences appended to `out`. Each
 * sequence also gets a span of offsets into `out`, in sending order.
 */
#include "platform/display/terminal/kitty.h"

#include <zlib.h>

#include <cstdio>

namespace pc::terminal {

void AppendBase64(const uint8_t* data, size_t size, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t start = out.size();
  // Rounds up to whole groups of three bytes: 4 bytes take (4 + 2) / 3 * 4 = 8 characters, padding
  // included.
  out.resize(start + (size + 2) / 3 * 4);
  char* p = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    *p++ = kDigits[v >> 18];
    *p++ = kDigits[(v >> 12) & 63];
    *p++ = kDigits[(v >> 6) & 63];
    *p++ = kDigits[v & 63];
  }
  // One byte left gives two digits and "==", two give three digits and "=": 0x4D alone becomes
  // "TQ==".
  if (i < size) {
    const uint32_t v =
        static_cast<uint32_t>(data[i]) << 16 | (i + 1 < size ? static_cast<uint32_t>(data[i + 1]) << 8 : 0);
    *p++ = kDigits[v >> 18];
    *p++ = kDigits[(v >> 12) & 63];
    *p++ = i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
}

void KittyEncoder::Append(const Frame& frame, const RowColors& colors, int cols, int rows, uint32_t id, uint32_t older,
                          std::string& out, std::vector<StringSpan>& spans) {
  const size_t w = frame.width, h = frame.height;
  rgb_.resize(w * h * 3);
  uint8_t* p = rgb_.data();
  for (size_t y = 0; y < h; ++y) {
    const ArgbTable& table = colors.Row(static_cast<int>(y));
    const uint8_t* row = frame.pixels.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      const uint32_t c = table[row[x]];
      *p++ = static_cast<uint8_t>(c >> 16);
      *p++ = static_cast<uint8_t>(c >> 8);
      *p++ = static_cast<uint8_t>(c);
    }
  }
  // The fastest level: a VGA picture is long runs of few colours, which
  // every level packs about as well.
  uLongf packed_size = compressBound(static_cast<uLong>(rgb_.size()));
  packed_.resize(packed_size);
  // packed_size goes in as the room available and comes back as the length used, so only that much
  // of packed_ is encoded. On failure nothing is appended, and the older image is not deleted
  // either.
  if (compress2(packed_.data(), &packed_size, rgb_.data(), static_cast<uLong>(rgb_.size()), Z_BEST_SPEED) != Z_OK) {
    return;
  }
  std::string payload;
  AppendBase64(packed_.data(), packed_size, payload);
  char keys[160];
  // The protocol wants every piece but the last to be a multiple of four characters long, so
  // kChunk has to be one.
  for (size_t at = 0; at < payload.size() || at == 0; at += kChunk) {
    const size_t n = std::min(kChunk, payload.size() - at);
    const bool more = at + n < payload.size();
    if (at == 0) {
      // q=2: no replies on our input; C=1: the cursor stays where it is.
      std::snprintf(keys, sizeof keys, "\x1b_Ga=T,i=%u,f=24,o=z,s=%zu,v=%zu,c=%d,r=%d,C=1,q=2,m=%d;", id, w, h, cols,
                    rows, more ? 1 : 0);
    } else {
      // Later pieces carry no image keys: the terminal adds them to the upload in progress, so no
      // other graphics command may come before the piece with m=0.
      std::snprintf(keys, sizeof keys, "\x1b_Gm=%d,q=2;", more ? 1 : 0);
    }
    StringSpan span;
    span.begin = out.size();
    out += keys;
    out.append(payload, at, n);
    out += "\x1b\\";
    span.end = out.size();
    span.upload_goes_on = more;
    spans.push_back(span);
    if (payload.empty()) {
      break;
    }
  }
  // Deleted after the upload, so the new image is in place before the old one goes; `older` must
  // differ from `id`, and 0 means there is none.
  if (older != 0) {
    StringSpan span;
    span.begin = out.size();
    AppendDelete(older, out);
    span.end = out.size();
    spans.push_back(span);
  }
}

void KittyEncoder::AppendDelete(uint32_t id, std::string& out) {
  char seq[48];
  std::snprintf(seq, sizeof seq, "\x1b_Ga=d,d=I,i=%u,q=2\x1b\\", id);
  out += seq;
}

}  // namespace pc::terminal
