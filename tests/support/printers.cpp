/*
 * Writes the text gtest shows for these value types when a comparison fails. gtest finds each
 * PrintTo through its argument's namespace, so they have to stay in pc.
 */
#include "tests/support/printers.h"

#include <algorithm>

namespace pc {

void PrintTo(const Rgb6& c, std::ostream* os) {
  *os << "Rgb6{" << int{c.r} << "," << int{c.g} << "," << int{c.b} << "}";
}

void PrintTo(const ScriptedKey& k, std::ostream* os) {
  *os << "key ";
  testing::internal::UniversalPrinter<unsigned char>::Print(k.scan, os);
  *os << " down " << k.press << " up " << k.release;
}

void PrintTo(const PaletteChange& change, std::ostream* os) {
  *os << "from row " << change.row << ":";
  // Only entries 0 to 3 are written, through the Rgb6 overload above.
  for (size_t i = 0; i < 4; ++i) {
    *os << " " << i << "=";
    PrintTo(change.palette[i], os);
  }
  *os << " ...";
}

void PrintTo(const Border& b, std::ostream* os) {
  *os << "border left " << b.left << ", right " << b.right << ", top " << b.top << ", bottom " << b.bottom << " in "
      << b.index.size() << " lines";
}

}  // namespace pc
