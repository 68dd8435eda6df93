// The window display is a module beside the programs, loaded only when a
// window is asked for: a headless run maps no SDL, and a program whose module
// is missing says so in one line instead of running without its window.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunProgram;
using testing_support::ScratchDir;

TEST(WindowModule, HeadlessRunLoadsNoSdl) {
  // The dynamic loader names every library it maps on standard error.
  const auto r = RunProgram("starfield", {{"DEMO_KEYS", "esc@3"}, {"LD_DEBUG", "files"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.err.find("libpng"), std::string::npos) << "the loader's report is there: " << r.err.substr(0, 400);
  EXPECT_EQ(r.err.find("SDL2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("demo-window"), std::string::npos) << r.err;
}

TEST(WindowModule, WindowWithoutItsModuleEndsWithOneLine) {
  if (!fs::exists(fs::path(DEMO_BIN_DIR) / "demo-window.so")) {
    GTEST_SKIP() << "this build has no window module (SDL2 was not found)";
  }
  ScratchDir dir("no-module");
  fs::copy_file(fs::path(DEMO_BIN_DIR) / "starfield", dir.File("starfield"));
  const std::string cmd = "cd '" + dir.path() + "' && DEMO_DISPLAY=window DISPLAY=:0 ./starfield 2>err >/dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(dir.File("err"));
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(err.rfind("starfield: the window display cannot be loaded (" + dir.File("demo-window.so"), 0), 0u) << err;
  EXPECT_NE(err.find("); run with DEMO_DISPLAY=headless\n"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

}  // namespace
