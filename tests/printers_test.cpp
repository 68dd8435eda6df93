// What a failing comparison prints: bytes as 0x0F (gtest's own printer shows
// them as characters), the machine's values by their fields, and for two
// buffers the first difference with its place and both values.

#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Printers, BytesAndTheMachinesValuesPrintAsAPersonReadsThem) {
  EXPECT_EQ(testing::PrintToString(uint8_t{0}), "0x00");
  EXPECT_EQ(testing::PrintToString(uint8_t{0x3A}), "0x3A");
  EXPECT_EQ(testing::PrintToString(uint8_t{7}), "0x07");
  EXPECT_EQ(testing::PrintToString(std::vector<uint8_t>{1, 0xFF}), "{ 0x01, 0xFF }");
  EXPECT_EQ(testing::PrintToString(pc::Rgb6{63, 0, 42}), "Rgb6{63,0,42}");
  EXPECT_EQ(testing::PrintToString(pc::ScriptedKey{0x01, 10, 11}), "key 0x01 down 10 up 11");
  pc::Border border;
  border.left = 4;
  border.top = 8;
  border.index.assign(216, 1);
  EXPECT_EQ(testing::PrintToString(border), "border left 4, right 0, top 8, bottom 0 in 216 lines");
}

TEST(Printers, TwoBuffersSayHowManyDifferAndWhereTheFirstIs) {
  std::vector<uint8_t> want(320 * 3, 0), got = want;
  got[320 * 2 + 5] = 0x1F;
  got[320 * 2 + 9] = 0x20;
  const testing::AssertionResult r = testing_support::SameBytes(got, want, 320);
  ASSERT_FALSE(r);
  EXPECT_STREQ(r.message(), "2 of 960 items differ; the first is item 645 (x 5, y 2): got 0x1F, want 0x00");
  EXPECT_STREQ(testing_support::SameBytes({1, 2}, {1}).message(), "2 items, not 1");
  EXPECT_TRUE(testing_support::SameBytes(want, want));
}

}  // namespace
