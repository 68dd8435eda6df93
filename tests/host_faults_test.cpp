// Faults of the host around a running program: the window closed mid-frame,
// SIGTERM and SIGINT during each program's loop, a capture directory that is
// missing, read-only or on a full disk, and standard output closed or a broken
// pipe; recordings and captures onto a full disk, a device, a planted link,
// with standard output or error closed, cut short by a signal, and Shift+F12's
// in a window. Each has one clear outcome: an exit code, at most one line on
// standard error, and no half-written capture file.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gif_lib.h>

#include "platform/display/capture.h"
#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "tests/support/programs.h"
#include "tests/support/run.h"
#include "tests/support/xserver.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;

using testing_support::Installed;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::Stdout;
using testing_support::XServer;

bool OneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

const testing_support::ProgramCase& Program(const std::string& name) {
  for (const auto& c : testing_support::kPrograms) {
    if (c.name == name) {
      return c;
    }
  }
  throw std::invalid_argument(name);
}

// Keys that end each program far beyond any test's patience, so a signal lands in its loop.
std::string FarKeys(const std::string& program) { return testing_support::KeysAt(Program(program).ends, 100000000); }

// ---------------------------------------------------------------------------
// Signals.

struct SignalCase {
  const char* program;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.program << " " << ::strsignal(c.signal); }

class HostSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(HostSignal, EndsWith128PlusSignalAndNoReport) {
  const SignalCase& c = GetParam();
  ScratchDir cwd(std::string("signal-") + c.program);
  RunOptions s;
  s.program = c.program;
  s.env = {{"DEMO_KEYS", FarKeys(c.program)}, {"DEMO_STATS", "1"}};
  s.cwd = cwd.path();
  s.signal = c.signal;
  // Headless time is virtual, so 700 refreshes take a fraction of this even
  // under the sanitizers; the margin is for a machine busy with other tests.
  s.signal_after_ms = 1500;
  const RunResult r = RunProgram(s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + c.signal) << r.err;
  // The statistics line shows the run was well into its loop when the signal came.
  const auto at = r.err.find("refreshes: ");
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_GT(std::stoull(r.err.substr(at + 11)), 700u) << r.err;
  EXPECT_TRUE(OneLine(r.err)) << r.err;
}

std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> out;
  for (const auto& c : testing_support::kPrograms) {
    out.push_back({c.name, SIGTERM});
    out.push_back({c.name, SIGINT});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, HostSignal, testing::ValuesIn(SignalCases()), [](const auto& param_info) {
  return std::string(param_info.param.program) + (param_info.param.signal == SIGTERM ? "Sigterm" : "Sigint");
});

// ---------------------------------------------------------------------------
// The window closed mid-frame: a real-time display (so the machine hands it
// every wait, as it does a window) that returns at once and, after a number of
// waits, reports Quit from inside one, as the window does when its close
// button is pressed.

class ClosingDisplay final : public pc::Display {
 public:
  explicit ClosingDisplay(int close_after_idles) : left_(close_after_idles) {}
  bool Wants(uint64_t) const override { return false; }
  void Present(const pc::Frame&) override {}
  pc::Picos Idle(pc::Picos, pc::Picos until, pc::InputSink& input) override {
    if (--left_ == 0) {
      input.Quit();
    }
    return until;
  }
  bool RealTime() const override { return true; }

 private:
  int left_;
};

TEST(HostWindowClose, StarfieldEndsWithCodeZeroInItsLoop) {
  pc::MachineConfig cfg = pc::MachineConfig::VgaColor();
  cfg.program = "starfield";
  cfg.keys = {{0x01, 100000, 100001}};
  pc::Machine m(cfg);
  ClosingDisplay display(500);
  m.SetDisplay(&display);
  EXPECT_EQ(testing_support::RunInProcess(m, Program("starfield")).code, 0);
  EXPECT_TRUE(m.QuitRequested());
  EXPECT_LT(m.Refresh(), 1000u) << "the close ends the run at once, not at the scripted Escape";
}

TEST(HostWindowClose, CubeRenderLoopEndsWithCodeZero) {
  pc::MachineConfig cfg = pc::MachineConfig::VgaColor();
  cfg.program = "cube";
  cfg.keys = {{0x39, 2, 3}, {0x01, 100000, 100001}};
  pc::Machine m(cfg);
  ClosingDisplay display(5000);  // past the title, inside SpinCube
  m.SetDisplay(&display);
  EXPECT_EQ(testing_support::RunInProcess(m, Program("cube")).code, 0);
  EXPECT_GT(m.Refresh(), 600u) << "closed during the render loop";
  EXPECT_LT(m.Refresh(), 100000u);
}

// ---------------------------------------------------------------------------
// The capture directory.

TEST(HostCapture, MissingDirectoryIsRefusedBeforeAnythingRuns) {
  ScratchDir cwd("capture-missing");
  RunOptions s;
  s.program = "starfield";
  s.env = {{"DEMO_KEYS", "esc@10"}, {"DEMO_CAPTURE", cwd.File("nowhere")}};
  const RunResult r = RunProgram(s);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("DEMO_CAPTURE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(cwd.File("nowhere")));
}

TEST(HostCapture, ReadOnlyDirectoryIsRefusedBeforeAnythingRuns) {
  ScratchDir cwd("capture-readonly");
  const std::string dir = cwd.File("ro");
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  RunOptions s;
  s.program = "starfield";
  s.env = {{"DEMO_KEYS", "esc@10"}, {"DEMO_CAPTURE", dir}};
  // Root writes into a mode-555 directory regardless; run as nobody instead.
  s.as_nobody = ::geteuid() == 0;
  const RunResult r = RunProgram(s);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_NE(r.err.find("DEMO_CAPTURE"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not writable"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir));
}

// A full disk: a 256 KiB tmpfs in a mount namespace of this test's own when
// that can be had (root), else a file-size limit that fails the write the same way.
TEST(HostCapture, FullDiskStopsWithOneLineAndNoHalfWrittenFile) {
  ScratchDir cwd("capture-full");
  const std::string dir = cwd.File("full");
  fs::create_directory(dir);
  bool mounted = false;
  if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
      ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0) {
    mounted = true;
  }
  RunOptions s;
  s.program = "starfield";
  s.env = {{"DEMO_KEYS", "esc@5000"}, {"DEMO_CAPTURE", dir}};
  if (!mounted) {
    std::printf("no tmpfs can be mounted here (not root?): a 100-byte file-size limit stands in for the full disk\n");
    s.file_size_limit = 100;  // the first PNG's write fails, as on a disk with no room left
  }
  const RunResult r = RunProgram(s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, pc::exit_code::kWriteFailed) << r.err;
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_EQ(r.err.rfind("starfield: capture: cannot write ", 0), 0u) << r.err;
  size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_EQ(e.path().extension(), ".png") << "left behind: " << e.path();
    pc::Frame f;
    std::string error;
    EXPECT_TRUE(pc::ReadPng(e.path().string(), f, &error)) << "a capture file is whole or absent: " << error;
    ++pngs;
  }
  if (mounted) {
    EXPECT_GT(pngs, 0u) << "frames were written until the disk was full";
    EXPECT_LT(pngs, 5000u);
    ::umount2(dir.c_str(), MNT_DETACH);
  }
}

// ---------------------------------------------------------------------------
// Standard output: the cube writes its prompt there too.

TEST(HostStdout, ClosedOrBrokenPipeChangesNothing) {
  for (const Stdout out : {Stdout::Closed, Stdout::BrokenPipe}) {
    ScratchDir cwd("stdout");
    RunOptions s;
    s.program = "cube";
    s.env = {{"DEMO_KEYS", "space@2,esc@700"}};
    s.cwd = cwd.path();
    s.out = out;
    const RunResult r = RunProgram(s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << (out == Stdout::Closed ? "closed: " : "broken pipe: ") << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// ---------------------------------------------------------------------------
// Recordings and captures written as a hostile user would try them: each row
// one whole run, then what the directory holds.

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `path` is a whole GIF: decodable to its trailer, with images.
bool WholeGif(const std::string& path, std::string& why) {
  const std::string bytes = FileBytes(path);
  if (bytes.size() < 14 || bytes.compare(0, 6, "GIF89a") != 0 || bytes.back() != 0x3B) {
    why = path + ": no GIF header or no trailer (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  if (gif == nullptr) {
    why = path + ": " + GifErrorString(err);
    return false;
  }
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  why = ok ? "" : path + ": not decodable or no image";
  DGifCloseFile(gif, &err);
  return ok;
}

const std::string kOldGif = std::string("GIF89a") + std::string(200, 'o') + ";";

struct OutputCase {
  const char* name;
  const char* program;
  // Sets up the scratch directory; fills in the run.
  std::function<void(const std::string& dir, RunOptions& s)> setup;
  int exit_code;
  const char* report;  // the start of standard error's one line; "" for none
  // Checks what the directory holds afterwards.
  std::function<void(const std::string& dir)> check;
  // When set, the run is in a window on an X server of the test's own, and
  // xdotool types these keys into it (xdotool's commands).
  const char* window_keys = nullptr;
  const char* note = "";  // a line the window prints before the report ("" for none)
};

void OnlyFiles(const std::string& dir, std::set<std::string> names) {
  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    found.insert(e.path().filename().string());
  }
  EXPECT_EQ(found, names) << "what the directory holds";
}

void ExpectWholeGif(const std::string& path) {
  std::string why;
  EXPECT_TRUE(WholeGif(path, why)) << why;
}

const OutputCase kOutputCases[] = {
    // (a) An old recording on a full disk: it stays as it was, and the run says so.
    {"FullDiskKeepsTheOldRecording", "starfield",
     [](const std::string& dir, RunOptions& s) {
       std::ofstream(dir + "/old.gif", std::ios::binary) << kOldGif;
       s.env = {{"DEMO_KEYS", "esc@300"}, {"DEMO_RECORD", dir + "/old.gif"}};
       s.file_size_limit = 4096;
     },
     pc::exit_code::kWriteFailed, "starfield: recording failed: cannot write ",
     [](const std::string& dir) {
       EXPECT_EQ(FileBytes(dir + "/old.gif"), kOldGif);
       OnlyFiles(dir, {"old.gif"});
     }},
    {"RecordingOntoADeviceIsRefused", "starfield",
     [](const std::string& dir, RunOptions& s) {
       fs::create_symlink("/dev/full", dir + "/full.gif");
       s.env = {{"DEMO_KEYS", "esc@300"}, {"DEMO_RECORD", dir + "/full.gif"}};
     },
     pc::exit_code::kBadSetting,
     "starfield: DEMO_RECORD: ", [](const std::string& dir) { OnlyFiles(dir, {"full.gif"}); }},
    {"RecordingToDevFullIsRefused", "starfield",
     [](const std::string&, RunOptions& s) {
       s.env = {{"DEMO_KEYS", "esc@300"}, {"DEMO_RECORD", "/dev/full"}};
     },
     pc::exit_code::kBadSetting, "starfield: DEMO_RECORD: ", [](const std::string&) {}},
    // (b) Standard output or error closed: the console text and the stats line go nowhere, not into the GIF.
    {"StdoutClosedKeepsConsoleTextOutOfTheRecording", "cube",
     [](const std::string& dir, RunOptions& s) {
       s.env = {{"DEMO_KEYS", "space@2,esc@700"}, {"DEMO_RECORD", dir + "/cube.gif"}};
       s.out = Stdout::Closed;
     },
     0, "",
     [](const std::string& dir) {
       ExpectWholeGif(dir + "/cube.gif");
       EXPECT_EQ(FileBytes(dir + "/cube.gif").find("Hit any key"), std::string::npos);
       OnlyFiles(dir, {"cube.gif"});
     }},
    {"StderrClosedKeepsTheStatsLineOutOfTheRecording", "starfield",
     [](const std::string& dir, RunOptions& s) {
       s.env = {{"DEMO_KEYS", "esc@300"}, {"DEMO_RECORD", dir + "/sf.gif"}, {"DEMO_STATS", "1"}};
       s.close_stderr = true;
     },
     0, "",
     [](const std::string& dir) {
       ExpectWholeGif(dir + "/sf.gif");
       EXPECT_EQ(FileBytes(dir + "/sf.gif").find("refreshes"), std::string::npos);
       OnlyFiles(dir, {"sf.gif"});
     }},
    // (c) Signals that would have killed the process: 128 + the signal, and the recording finished.
    {"SighupFinishesTheRecording", "starfield",
     [](const std::string& dir, RunOptions& s) {
       s.env = {{"DEMO_KEYS", FarKeys("starfield")}, {"DEMO_RECORD", dir + "/hup.gif"}};
       s.signal = SIGHUP;
     },
     128 + SIGHUP, "", [](const std::string& dir) { ExpectWholeGif(dir + "/hup.gif"); }},
    {"Sigusr1FinishesTheRecording", "dotsphere",
     [](const std::string& dir, RunOptions& s) {
       s.env = {{"DEMO_KEYS", FarKeys("dotsphere")}, {"DEMO_RECORD", dir + "/usr1.gif"}};
       s.signal = SIGUSR1;
     },
     128 + SIGUSR1, "", [](const std::string& dir) { ExpectWholeGif(dir + "/usr1.gif"); }},
    {"SigalrmFinishesTheRecording", "cube",
     [](const std::string& dir, RunOptions& s) {
       s.env = {{"DEMO_KEYS", FarKeys("cube")}, {"DEMO_RECORD", dir + "/alrm.gif"}};
       s.signal = SIGALRM;
     },
     128 + SIGALRM, "", [](const std::string& dir) { ExpectWholeGif(dir + "/alrm.gif"); }},
    // (d) Links planted where the capture writes are replaced, never written through.
    {"CaptureNeverWritesThroughAPlantedLink", "starfield",
     [](const std::string& dir, RunOptions& s) {
       fs::create_directory(dir + "/out");
       std::ofstream(dir + "/victim") << "not yours";
       fs::create_symlink(dir + "/victim", dir + "/out/000000.png");
       fs::create_symlink(dir + "/victim", dir + "/out/000000.png.part");
       s.env = {{"DEMO_KEYS", "esc@5"}, {"DEMO_CAPTURE", dir + "/out"}, {"DEMO_CAPTURE_FRAMES", "0..0"}};
     },
     0, "",
     [](const std::string& dir) {
       EXPECT_EQ(FileBytes(dir + "/victim"), "not yours");
       EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir + "/out/000000.png")));
       pc::Frame f;
       std::string error;
       EXPECT_TRUE(pc::ReadPng(dir + "/out/000000.png", f, &error)) << error;
       OnlyFiles(dir + "/out", {"000000.png", "000000.png.part"});
     }},
    // (e) Shift+F12's recording on a full disk: no file is left, not even an empty one, and the run says so.
    {"ShiftF12RecordingOnAFullDiskLeavesNoFile", "starfield",
     [](const std::string&, RunOptions& s) { s.file_size_limit = 4096; }, pc::exit_code::kWriteFailed,
     "starfield: recording failed after ", [](const std::string& dir) { OnlyFiles(dir, {}); },
     "key shift+F12 sleep 0.5 key shift+F12 sleep 0.3 key Escape",
     "starfield: recording to starfield-0001.gif (Shift+F12 stops)\n"},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class HostOutputFiles : public testing::TestWithParam<OutputCase> {};

TEST_P(HostOutputFiles, NothingIsLostAndAFailureIsSaidOnce) {
  const OutputCase& c = GetParam();
  ScratchDir dir(std::string("output-") + c.name);
  RunOptions s;
  s.program = c.program;
  s.cwd = dir.path();
  c.setup(dir.path(), s);
  std::unique_ptr<XServer> x;
  if (c.window_keys != nullptr) {
    if (!Installed("Xvfb") || !Installed("xdotool")) {
      GTEST_SKIP() << "needs Xvfb and xdotool (apt-get install xvfb xdotool)";
    }
    x = std::make_unique<XServer>();
    ASSERT_FALSE(x->name().empty()) << "no free X display number";
    s.env["DEMO_DISPLAY"] = "window";
    s.env["DISPLAY"] = x->name();
    // What SDL and the X and D-Bus client libraries keep is theirs, not a leak of ours.
    s.env["ASAN_OPTIONS"] = "detect_leaks=0";
    ASSERT_EQ(std::system(("DISPLAY=" + x->name() + " timeout 60 xdotool search --sync --onlyvisible --name " +
                           c.program + " windowfocus --sync " + c.window_keys + " >/dev/null 2>&1 &")
                              .c_str()),
              0);
  }
  const RunResult r = RunProgram(s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  std::string err = r.err;
  if (*c.note != 0) {
    EXPECT_EQ(err.rfind(c.note, 0), 0u) << err;
    err.erase(0, std::strlen(c.note));
  }
  if (*c.report == 0) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_TRUE(OneLine(err)) << err;
    EXPECT_EQ(err.rfind(c.report, 0), 0u) << err;
  }
  c.check(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Table, HostOutputFiles, testing::ValuesIn(kOutputCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// A hostile run: outside input with control bytes in it, mistyped and empty
// settings, arguments, and the part file of a recording killed by SIGKILL.
// Every refusal is one line of printable ASCII (a newline cannot split it, an
// escape sequence cannot reach the user's terminal) that holds `says`.

struct HostileCase {
  const char* name;
  // The run, given its scratch directory.
  std::function<void(const std::string& dir, RunOptions& run)> setup;
  int exit_code;
  std::vector<std::string> says;  // in the one line of standard error; none: nothing is said
  // What must hold in the directory afterwards (empty: nothing more).
  std::function<void(const std::string& dir)> after = {};
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

bool PrintableOneLine(const std::string& s) {
  if (!OneLine(s)) {
    return false;
  }
  return std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 32 && c < 127; });
}

// A process id that no process has now: a child that has been waited for.
long DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) {
    _exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<long>(child);
}

void Touch(const std::string& path) { std::ofstream(path) << "part"; }

const HostileCase kHostileCases[] = {
    {"ControlBytesInTheCapturePath",
     [](const std::string& dir, RunOptions& run) {
       run.env["DEMO_CAPTURE"] = dir + "/no\n\x1b]2;owned\x07such\x1b[2J";
     },
     2,
     {"starfield: DEMO_CAPTURE: directory '", "/no\\x0A\\x1B]2;owned\\x07such\\x1B[2J' does not exist"}},
    {"ControlBytesInTheRecordingPath",
     [](const std::string& dir, RunOptions& run) { run.env["DEMO_RECORD"] = dir + "/gone\x1b[2J\r/x.gif"; },
     2,
     {"starfield: DEMO_RECORD: cannot create a file beside '", "/gone\\x1B[2J\\x0D/x.gif': No such file"}},
    {"ControlBytesInARecordingThatIsNoFile",
     [](const std::string& dir, RunOptions& run) {
       fs::create_directory(dir + "/a\nb.gif");
       run.env["DEMO_RECORD"] = dir + "/a\nb.gif";
     },
     2,
     {"starfield: DEMO_RECORD: '", "/a\\x0Ab.gif' is not a regular file"}},
    {"AMistypedSettingName",
     [](const std::string&, RunOptions& run) { run.env["DEMO_SPEEED"] = "max"; },
     2,
     {"starfield: DEMO_SPEEED: no such setting; the settings are DEMO_DISPLAY, DEMO_KEYS, DEMO_CAPTURE, "
      "DEMO_CAPTURE_FRAMES, DEMO_CLOCK, DEMO_SPEED, DEMO_RECORD, DEMO_STATS, DEMO_DOS_DIR, DEMO_RECORD_FRAMES, "
      "DEMO_TERMINAL, DEMO_CAPTURE_BORDER, DEMO_TERMINAL_SYMBOLS, DEMO_WINDOW_BORDER\n"}},
    {"AKeyScriptUnderASingularName",
     [](const std::string&, RunOptions& run) {
       run.env.erase("DEMO_KEYS");
       run.env["DEMO_KEY"] = "esc@5";
     },
     2,
     {"starfield: DEMO_KEY: no such setting; "}},
    {"ControlBytesInASettingName",
     [](const std::string&, RunOptions& run) { run.env["DEMO_\x1b[2J"] = "1"; },
     2,
     {"starfield: DEMO_\\x1B[2J: no such setting; "}},
    {"ANameTheScriptsReadRuns",
     [](const std::string&, RunOptions& run) {
       run.env["DEMO_WEB_PORT"] = "8080";
       run.env["DEMO_SOAK_REFRESHES"] = "50";
     },
     0,
     {}},
    {"AnEmptyKeyScript",
     [](const std::string&, RunOptions& run) { run.env["DEMO_KEYS"] = ""; },
     2,
     {"starfield: DEMO_KEYS: empty; it accepts "}},
    {"AnEmptyStatsSetting",
     [](const std::string&, RunOptions& run) { run.env["DEMO_STATS"] = ""; },
     2,
     {"starfield: DEMO_STATS: empty; it accepts 1 or 0\n"}},
    {"ArgumentsGivenToAProgram",
     [](const std::string&, RunOptions& run) {
       run.args = {"--speed", "max", "\x1b[2J"};
     },
     2,
     {"starfield: takes no arguments (given '--speed' and 2 more); the machine's settings come from the "
      "environment"}},
    {"LeftoverPartFilesOfDeadRecordings",
     [](const std::string& dir, RunOptions& run) {
       Touch(dir + "/.old.gif." + std::to_string(DeadPid()) + ".0123abcd.part");
       Touch(dir + "/.new.gif." + std::to_string(DeadPid()) + ".89abcdef.part");
       Touch(dir + "/.live.gif." + std::to_string(::getpid()) + ".0badf00d.part");
       Touch(dir + "/.notes.part");
       run.env["DEMO_RECORD"] = dir + "/new.gif";
     },
     0,
     {},
     [](const std::string& dir) {
       std::set<std::string> left;
       for (const auto& e : fs::directory_iterator(dir)) {
         left.insert(e.path().filename().string());
       }
       // The dead processes' parts are gone; a running process's part and a
       // file of another pattern stay.
       const std::set<std::string> want = {"new.gif", ".live.gif." + std::to_string(::getpid()) + ".0badf00d.part",
                                           ".notes.part"};
       EXPECT_EQ(left, want);
     }},
};

class HostileRun : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileRun, IsRefusedInOnePrintableLineOrRunsClean) {
  const HostileCase& c = GetParam();
  ScratchDir dir(std::string("hostile-") + c.name);
  RunOptions run;
  run.program = "starfield";
  run.env = {{"DEMO_KEYS", "esc@3"}};
  run.cwd = dir.path();
  c.setup(dir.path(), run);
  const RunResult r = RunProgram(run);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  if (c.says.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_TRUE(PrintableOneLine(r.err)) << r.err;
    for (const std::string& part : c.says) {
      EXPECT_NE(r.err.find(part), std::string::npos) << "wanted: " << part << "\ngot: " << r.err;
    }
  }
  if (c.after) {
    c.after(dir.path());
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRun, testing::ValuesIn(kHostileCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
