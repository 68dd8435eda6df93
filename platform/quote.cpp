/*
 * Escapes byte by byte and cuts long input; the backslash is escaped too, so \x in the result
 * always marks an escaped byte: newline gives \x0A.
 */
#include "platform/quote.h"

namespace pc {

std::string Quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  for (const char ch : s.substr(0, kQuotedBytes)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127 && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (s.size() > kQuotedBytes) {
    out += "...";
  }
  return out + "'";
}

}  // namespace pc
