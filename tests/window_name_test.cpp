// Screenshot and recording names: the first free "<stem>-NNNN.<ext>",
// taken with exclusive create so nothing is ever overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/display/window.h"
#include "support/run.h"

namespace {

// A file that cannot be opened reads as an empty string, so a lost file fails a content check too.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowName, NamesAreUniqueAndNeverOverwriteAFile) {
  testing_support::ScratchDir dir("window_name");
  const std::string stem = dir.File("shot");
  // An existing file in the middle of the sequence keeps its contents.
  std::ofstream(stem + "-0002.png") << "keep";
  std::set<std::string> names;
  // Nothing here creates the files between calls, so each call must itself leave its name taken
  // for the next. With 0002 occupied, the five calls give 0001, 0003, 0004, 0005 and 0006.
  for (int i = 0; i < 5; ++i) {
    std::string error;
    const std::string name = pc::window::ReserveName(stem, "png", &error);
    ASSERT_FALSE(name.empty()) << error;
    EXPECT_TRUE(names.insert(name).second) << name << " handed out twice";
  }
  // The set is sorted and the numbers are zero-padded, so its first element is the lowest number.
  EXPECT_EQ(*names.begin(), stem + "-0001.png");
  EXPECT_EQ(names.count(stem + "-0002.png"), 0u);
  EXPECT_EQ(names.count(stem + "-0006.png"), 1u);
  EXPECT_EQ(ReadAll(stem + "-0002.png"), "keep");
}

TEST(WindowName, ExtensionsCountSeparately) {
  testing_support::ScratchDir dir("window_name_ext");
  std::string error;
  EXPECT_EQ(pc::window::ReserveName(dir.File("rec"), "png", &error), dir.File("rec") + "-0001.png");
  // The png reserved just above leaves number 0001 free for the gif.
  EXPECT_EQ(pc::window::ReserveName(dir.File("rec"), "gif", &error), dir.File("rec") + "-0001.gif");
}

TEST(WindowName, UnwritableDirectoryIsAnErrorNamingTheFile) {
  std::string error;
  // With no directory even the first candidate cannot be created; that must end the search with an
  // empty name, not move on to 0002.
  const std::string name = pc::window::ReserveName("/nonexistent-dir/shot", "png", &error);
  EXPECT_TRUE(name.empty());
  EXPECT_NE(error.find("/nonexistent-dir/shot-0001.png"), std::string::npos) << error;
}

}  // namespace
