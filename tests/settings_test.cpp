// The DEMO_* settings: every bad value refused with the variable named, the
// host paths checked before anything runs, the key script's taps and holds.

#include "platform/settings.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

TEST(Settings, BadValuesAreRefusedNamingTheVariable) {
  struct Case {
    const char* var;
    const char* value;
  };
  // Besides unknown words, the rows cover ranges that run backwards (9..2), a step of zero
  // (1..9/0) and one left unfinished (1..9/). For DEMO_RECORD the last extension counts, so
  // foo.gif.txt is refused, and so is .gif with no name before it.
  for (const Case& c : {Case{"DEMO_DISPLAY", "tv"},
                        Case{"DEMO_KEYS", "esc"},
                        Case{"DEMO_KEYS", "f1@3"},
                        Case{"DEMO_KEYS", "esc@9..3"},
                        Case{"DEMO_KEYS", "esc@-1"},
                        Case{"DEMO_KEYS", "esc@1,"},
                        Case{"DEMO_KEYS", ""},
                        Case{"DEMO_CAPTURE_FRAMES", "5"},
                        Case{"DEMO_CAPTURE_FRAMES", "9..2"},
                        Case{"DEMO_CLOCK", "24:00:00"},
                        Case{"DEMO_CLOCK", "1:2:3"},
                        Case{"DEMO_SPEED", "fast"},
                        Case{"DEMO_CAPTURE", ""},
                        Case{"DEMO_STATS", "yes"},
                        Case{"DEMO_CAPTURE_BORDER", "yes"},
                        Case{"DEMO_CAPTURE_BORDER", "2"},
                        Case{"DEMO_WINDOW_BORDER", "on"},
                        Case{"DEMO_STATS", ""},
                        Case{"DEMO_RECORD", "foo.txt"},
                        Case{"DEMO_RECORD", "foo.gif.txt"},
                        Case{"DEMO_RECORD", "gif"},
                        Case{"DEMO_RECORD", ".gif"},
                        Case{"DEMO_RECORD", "out/.gif"},
                        Case{"DEMO_RECORD", ""},
                        Case{"DEMO_DOS_DIR", ""},
                        Case{"DEMO_RECORD_FRAMES", "7"},
                        Case{"DEMO_RECORD_FRAMES", "9..2"},
                        Case{"DEMO_RECORD_FRAMES", "1..9/0"},
                        Case{"DEMO_RECORD_FRAMES", "1..9/"},
                        Case{"DEMO_RECORD_FRAMES", "/2"}}) {
    pc::Settings s;
    std::string error;
    // The lookup stands in for the environment: it returns the value for the one variable under
    // test and nullptr, meaning unset, for the others, so a refusal can come from that variable
    // alone.
    const bool ok =
        pc::ParseSettings([&](const char* name) { return std::string(name) == c.var ? c.value : nullptr; }, s, error);
    EXPECT_FALSE(ok) << c.var << "=" << c.value;
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the variable's name.
    EXPECT_EQ(error.rfind(c.var, 0), 0u) << error;
  }
}

// The ending is matched without regard to case, but the path itself is stored exactly as given.
TEST(Settings, RecordTakesAnyPathEndingInGif) {
  for (const char* path : {"out.gif", "OUT.GIF", "a/b/c.Gif", "/tmp/x.gif"}) {
    pc::Settings s;
    std::string error;
    EXPECT_TRUE(pc::ParseSettings([&](const char* name) { return std::string(name) == "DEMO_RECORD" ? path : nullptr; },
                                  s, error))
        << path << ": " << error;
    EXPECT_EQ(s.record, path);
  }
}

TEST(Settings, HostPathsThatCannotBeHonouredAreRefusedNamingTheVariable) {
  testing_support::ScratchDir dir("host-paths");
  std::ofstream(dir.File("file")) << "x";
  // This directory has an acceptable extension, so its refusal must come from what it is on disk,
  // not from its name. "missing" is never created.
  std::filesystem::create_directory(dir.File("folder.gif"));
  struct Case {
    std::string capture, dos_dir, record;
    const char* refusal;  // the start of the one line; nullptr: accepted
  };
  const Case cases[] = {
      {"", dir.path(), dir.File("new.gif"), nullptr},
      {dir.path(), dir.path() + "/", dir.File("file"), nullptr},  // an old file is replaced when the new one is whole
      {"", dir.File("missing"), "", "DEMO_DOS_DIR: directory "},
      {"", dir.File("file"), "", "DEMO_DOS_DIR: "},
      {"", "", "/dev/null", "DEMO_RECORD: '/dev/null' is not a regular file"},
      {"", "", dir.File("folder.gif"), "DEMO_RECORD: "},
      {dir.File("missing"), "", "", "DEMO_CAPTURE: directory "},
  };
  for (const Case& c : cases) {
    // The fields are filled directly, without ParseSettings, so only the state of the disk is
    // judged here. That is why a record path named "file", without .gif, is accepted.
    pc::Settings s;
    s.capture_dir = c.capture;
    s.dos_dir = c.dos_dir;
    s.record = c.record;
    const std::string why = pc::CheckHostPaths(s);
    if (c.refusal == nullptr) {
      EXPECT_EQ(why, "") << c.capture << " | " << c.dos_dir << " | " << c.record;
    } else {
      // Only the start is compared, because the rest of the message may hold the scratch
      // directory's path, which the table cannot spell out.
      EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos);
    }
  }
}

TEST(Settings, OnlyKnownDemoNamesPass) {
  struct Case {
    std::vector<std::string_view> names;
    const char* refusal;  // the start of the one line; nullptr: accepted
  };
  // The prefix DEMO_ is matched exactly, so demo_keys is ignored as someone else's variable, while
  // DEMO_keys carries the prefix and is refused as an unknown setting.
  const Case cases[] = {
      {{"PATH", "HOME", "DEMO_KEYS", "DEMO_STATS", "DEMO_RECORD_FRAMES", "DEMO_TERMINAL"}, nullptr},
      {{"DEMO_WEB_PORT", "DEMO_BENCH_REPS", "DEMO_JOBS", "DEMO_SOAK_REFRESHES", "DEMO_TEST_VERBOSE"}, nullptr},
      {{"DEMO", "DEMOS", "demo_keys", "XDEMO_KEYS"}, nullptr},  // not DEMO_ names
      {{"DEMO_KEYS", "DEMO_SPEEED"}, "DEMO_SPEEED: no such setting; the settings are DEMO_DISPLAY, DEMO_KEYS, "},
      {{"DEMO_"}, "DEMO_: no such setting"},
      {{"DEMO_KEYS_"}, "DEMO_KEYS_: no such setting"},
      {{"DEMO_keys"}, "DEMO_keys: no such setting"},
      {{"DEMO_\n"}, "DEMO_\\x0A: no such setting"},
  };
  for (const Case& c : cases) {
    const std::string why = pc::CheckSettingNames(c.names);
    if (c.refusal == nullptr) {
      EXPECT_EQ(why, "") << c.names.back();
    } else {
      EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
      // A name may itself contain a line break; shown as \x0A, it cannot split the refusal over
      // two lines.
      EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
  }
}

// A program inherits what the project's scripts and tests read from the
// environment (./demo, bench/, tools/, the page's build, the tests), so none
// of those names may be refused as a mistyped setting.
TEST(Settings, EveryDemoNameTheProjectReadsIsKnown) {
  namespace fs = std::filesystem;
  // Matches a shell's $DEMO_X and ${DEMO_X, C++'s getenv("DEMO_X and JavaScript's
  // process.env.DEMO_X; group 1 is the bare name. The getenv call in the soak test, for one,
  // yields DEMO_SOAK_REFRESHES.
  const std::regex read(R"((?:\$\{?|getenv\("|process\.env\.)(DEMO_[A-Z0-9_]+))");
  std::set<std::string> names;
  const fs::path root(DEMO_SOURCE_DIR);
  // The iterator is kept by name instead of using a range-for, because disable_recursion_pending
  // below is called on it to skip a directory's contents.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with(".") || name == "node_modules")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    // The script named demo has no extension, so it is picked by its whole name.
    if (!it->is_regular_file() || !(name == "demo" || ext == ".sh" || ext == ".mjs" || ext == ".js" || ext == ".cpp")) {
      continue;
    }
    std::ifstream in(it->path());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration. The string has to outlive the loop below, whose matches point into it.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto m = std::sregex_iterator(text.begin(), text.end(), read); m != std::sregex_iterator(); ++m) {
      names.insert((*m)[1]);
    }
  }
  // Guards against an empty pass: with a wrong root or a broken pattern, the loop below would have
  // nothing to check and would succeed.
  EXPECT_GE(names.size(), 8u) << "the scan found the names ./demo and the tests read";
  for (const std::string& n : names) {
    EXPECT_EQ(pc::CheckSettingNames({n}), "") << n;
  }
}

TEST(Settings, KeyScriptTapsAndHolds) {
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(pc::ParseKeyScript("space@10,esc@300,a@5..9,0@1", keys, error)) << error;
  // The keys stay in script order, not in order of time: 0@1 is pressed first but comes last. A
  // tap is released one refresh after its press (10 and 11), while a hold such as a@5..9 is
  // released at the end of its range.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].scan, 0x39);
  EXPECT_EQ(keys[0].press, 10u);
  EXPECT_EQ(keys[0].release, 11u);
  EXPECT_EQ(keys[1].scan, 0x01);
  EXPECT_EQ(keys[2].scan, 0x1E);
  EXPECT_EQ(keys[2].release, 9u);
  EXPECT_EQ(keys[3].scan, 0x0B);
}

}  // namespace
