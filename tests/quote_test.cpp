// Outside input in a report: quoted, every byte that is not printable ASCII
// (and the backslash that would make the shown form ambiguous) as \xNN, long
// values cut.

#include "platform/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quoted, ControlBytesAreShownAndLongValuesCut) {
  struct Case {
    std::string in;
    std::string shown;
  };
  const std::string a120(120, 'a');
  const Case cases[] = {
      {"", "''"},
      {"out/frames", "'out/frames'"},
      {"a b~", "'a b~'"},
      {"two\nlines", "'two\\x0Alines'"},
      {"\x1b]2;title\x07", "'\\x1B]2;title\\x07'"},
      {"\r\t\x7f", "'\\x0D\\x09\\x7F'"},
      {"caf\xc3\xa9", "'caf\\xC3\\xA9'"},
      {"a\\b", "'a\\x5Cb'"},
      {std::string("nul\0byte", 8), "'nul\\x00byte'"},
      {a120, "'" + a120 + "'"},
      {a120 + "b", "'" + a120 + "...'"},
      {std::string(119, 'a') + "\n", "'" + std::string(119, 'a') + "\\x0A'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::Quoted(c.in), c.shown);
  }
}

}  // namespace
