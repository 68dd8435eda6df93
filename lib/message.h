#pragma once
// The demos' message record, one line of text as the programs that show text
// keep it: a length byte, then 30 character bytes of which those past the
// length are 0. Leading and trailing blanks count in the length.

#include <array>
#include <cstdint>
#include <string_view>

namespace demolib {

constexpr int kMessageChars = 30;

struct MessageRecord {
  uint8_t length = 0;
  std::array<char, kMessageChars> text{};
  // The characters the length covers; a length byte past 30 (a record that
  // lies) covers no more than the record holds.
  constexpr std::string_view View() const {
    return {text.data(), length < kMessageChars ? length : static_cast<size_t>(kMessageChars)};
  }
};
static_assert(sizeof(MessageRecord) == 31, "a message record is 31 bytes");

// The record of `text`, cut to 30 characters.
constexpr MessageRecord MakeRecord(std::string_view text) {
  MessageRecord r;
  r.length = static_cast<uint8_t>(text.size() < kMessageChars ? text.size() : kMessageChars);
  for (size_t i = 0; i < r.length; ++i) {
    r.text[i] = text[i];
  }
  return r;
}

}  // namespace demolib
