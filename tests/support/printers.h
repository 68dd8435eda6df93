#pragma once
// How the tests print what they compare, so that a failure says what differs
// as a person reads it. tests/CMakeLists.txt puts this header first in every
// test, so no comparison prints a byte as a character ('\0', '3', '\a') or a
// DAC entry as "3-byte object <03-04 05>".

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/frame.h"
#include "platform/machine.h"

// A byte (uint8_t) as 0x0F, in EXPECT_EQ and in containers alike. gtest
// prints unsigned char as a character and offers no hook for a built-in type
// but its printer template, which this specialises for every test.
namespace testing::internal {
template <>
class UniversalPrinter<unsigned char> {
 public:
  static void Print(unsigned char c, std::ostream* os) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    *os << "0x" << kHex[c >> 4] << kHex[c & 15];
  }
};
}  // namespace testing::internal

namespace pc {
void PrintTo(const Rgb6& c, std::ostream* os);                // Rgb6{63,0,42}
void PrintTo(const ScriptedKey& k, std::ostream* os);         // key 0x01 down 10 up 11
void PrintTo(const PaletteChange& change, std::ostream* os);  // from row 5: Rgb6{..}, ... (the first entries)
void PrintTo(const Border& b, std::ostream* os);              // border 4,4,8,8 in 216 lines
}  // namespace pc

namespace testing_support {

// Whether `got` and `want` hold the same items; if not, how many differ and
// the first that does: its index (as column and row of a `width`-wide
// picture when `width` is given) and both values, printed as gtest prints
// them (so a type needs a PrintTo). `same` compares two items.
template <typename T, typename Same = std::equal_to<>>
testing::AssertionResult SameItems(std::span<const T> got, std::span<const T> want, int width = 0, Same same = {}) {
  if (got.size() != want.size()) {
    return testing::AssertionFailure() << got.size() << " items, not " << want.size();
  }
  size_t first = got.size(), count = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (!same(got[i], want[i])) {
      first = count == 0 ? i : first;
      ++count;
    }
  }
  if (count == 0) {
    return testing::AssertionSuccess();
  }
  std::ostringstream where;
  where << "item " << first;
  if (width > 0) {
    where << " (x " << first % static_cast<size_t>(width) << ", y " << first / static_cast<size_t>(width) << ")";
  }
  return testing::AssertionFailure() << count << " of " << got.size() << " items differ; the first is " << where.str()
                                     << ": got " << testing::PrintToString(got[first]) << ", want "
                                     << testing::PrintToString(want[first]);
}

// The same for two byte buffers (a segment, a plane, a frame's indices).
inline testing::AssertionResult SameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                          int width = 0) {
  return SameItems<uint8_t>(got, want, width);
}

}  // namespace testing_support
