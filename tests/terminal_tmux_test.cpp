// Every program in a terminal: each runs with DEMO_DISPLAY=terminal in a
// 160x50 tmux pane, is sent its keys with send-keys, and its screen is read
// back with capture-pane. The symbols' colours must match the headless
// capture of the same frame within what the conversion to symbols loses;
// Escape (or the program's own key) and Ctrl+C must end it with the right
// exit code; and afterwards the pane must show the shell's screen as it was,
// plus the program's console text, with the terminal's modes unchanged.
// Each test has a tmux server of its own (-L), so tests run in parallel.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/scale.h"
#include "tests/support/pane.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::Pane;

constexpr int kCols = 160, kRows = 50;
// The picture's cells in a 160x50 pane of 1:2 cells, worked out by hand:
// 50 rows are 100 units tall, and 4:3 of that is 133.3 units, so 133
// columns from column (160 - 133) / 2 = 13.
constexpr int kAreaX = 13, kAreaW = 133, kAreaH = 50;
constexpr int kCellPx = 8;  // sample points a cell side

std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(Trim(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TmuxPane {
 public:
  explicit TmuxPane(const std::string& tag) : socket_("demo-test-" + tag + "-" + std::to_string(::getpid())) {
    Tmux("kill-server");
    Tmux("-f /dev/null new-session -d -x " + std::to_string(kCols) + " -y " + std::to_string(kRows) + " " +
         Quote("env PS1='$ ' sh"));
  }
  ~TmuxPane() { Tmux("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& args) const { return Shell("tmux -L " + socket_ + " " + args + " 2>&1"); }
  void Type(const std::string& text) const { Tmux("send-keys -l " + Quote(text)); }
  void Keys(const std::string& keys) const { Tmux("send-keys " + keys); }
  // With escapes, trailing blank cells are kept too (-N): they carry colours.
  std::string Screen(bool escapes) const { return Tmux(std::string("capture-pane -p") + (escapes ? " -e -N" : "")); }
  // Whether the screen shows `text`, a line that wraps at the pane's edge read as one.
  bool Shows(const std::string& text) const { return Tmux("capture-pane -p -J").find(text) != std::string::npos; }
  std::string Format(const std::string& f) const { return Trim(Tmux("display-message -p " + Quote(f))); }

  // Polls `done` every 20 ms for up to `seconds`.
  template <typename F>
  static bool WaitFor(F done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

 private:
  std::string socket_;
};

// Mean colour of each picture cell of `frame`, sampled as the display
// samples it: 8 x 8 points a cell, each the source pixel under its centre.
std::vector<std::array<double, 3>> CellMeans(const pc::Frame& frame, int dx) {
  std::vector<std::array<double, 3>> means(static_cast<size_t>(kAreaW) * kAreaH);
  const auto src = [](int p, int src_size, int cells) {
    const int canvas = cells * kCellPx;
    return std::min(src_size - 1, static_cast<int>(((2LL * p + 1) * src_size) / (2LL * canvas)));
  };
  for (int cy = 0; cy < kAreaH; ++cy) {
    for (int cx = 0; cx < kAreaW; ++cx) {
      std::array<double, 3> sum{};
      // dx shifts the picture by whole cells (the negative control).
      const int sx_cell = std::clamp(cx - dx, 0, kAreaW - 1);
      for (int py = 0; py < kCellPx; ++py) {
        const int y = src(cy * kCellPx + py, frame.height, kAreaH);
        for (int px = 0; px < kCellPx; ++px) {
          const int x = src(sx_cell * kCellPx + px, frame.width, kAreaW);
          const pc::Rgb6 c = frame.palette[frame.At(x, y)];
          sum[0] += pc::Expand6(c.r);
          sum[1] += pc::Expand6(c.g);
          sum[2] += pc::Expand6(c.b);
        }
      }
      for (double& v : sum) v /= kCellPx * kCellPx;
      means[static_cast<size_t>(cy) * kAreaW + cx] = sum;
    }
  }
  return means;
}

struct Match {
  double mean_error = 1e9;  // mean over cells of the largest channel error
  double bad_share = 1.0;   // share of cells whose error exceeds the tolerance
  double worst = 0;
};

// What each picture cell of the pane shows on average: coverage * fg +
// (1 - coverage) * bg of its symbol. `unknown` names a character that is
// not a block or sextant symbol.
std::vector<std::array<double, 3>> ShownMeans(const Pane& pane, std::string& unknown) {
  std::vector<std::array<double, 3>> shown(static_cast<size_t>(kAreaW) * kAreaH);
  for (int cy = 0; cy < kAreaH; ++cy) {
    for (int cx = 0; cx < kAreaW; ++cx) {
      const testing_support::PaneCell& c = pane.At(kAreaX + cx, cy);
      bool known = false;
      const double cov = testing_support::Coverage(c.ch, &known);
      if (!known) {
        unknown = "U+" + std::to_string(static_cast<uint32_t>(c.ch)) + " at " + std::to_string(kAreaX + cx) + "," +
                  std::to_string(cy);
      }
      const int32_t fg = c.fg < 0 ? 0 : c.fg, bg = c.bg < 0 ? 0 : c.bg;
      for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        shown[static_cast<size_t>(cy) * kAreaW + cx][static_cast<size_t>(k)] =
            cov * ((fg >> shift) & 0xFF) + (1 - cov) * ((bg >> shift) & 0xFF);
      }
    }
  }
  return shown;
}

// Each cell's largest channel error between what it shows and the frame's mean.
std::vector<float> CellErrors(const std::vector<std::array<double, 3>>& shown,
                              const std::vector<std::array<double, 3>>& means) {
  std::vector<float> errors(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    double err = 0;
    for (size_t k = 0; k < 3; ++k) {
      err = std::max(err, std::abs(shown[i][k] - means[i][k]));
    }
    errors[i] = static_cast<float>(err);
  }
  return errors;
}

// The screen read while a picture was going out shows the newer frame in
// the cells before `split` (cells go out in reading order) and the older
// one from there on; split 0 is one whole frame.
Match Summarise(const std::vector<float>& newer, const std::vector<float>& older, size_t split, double tolerance) {
  Match m;
  double sum = 0;
  int bad = 0;
  for (size_t i = 0; i < older.size(); ++i) {
    const double err = i < split ? newer[i] : older[i];
    sum += err;
    bad += err > tolerance ? 1 : 0;
    m.worst = std::max(m.worst, err);
  }
  m.mean_error = sum / static_cast<double>(older.size());
  m.bad_share = static_cast<double>(bad) / static_cast<double>(older.size());
  return m;
}

// Whether the pane shows the state in which the program takes its last key.
using Ready = bool (*)(const Pane&);

// The cube's render loop: its faces fill the middle of the screen, where
// the console text and the scrolled title (rows 100..115) never reach.
bool CubeSpins(const Pane& p) {
  for (int y = 8; y <= 20; ++y) {
    for (int x = kAreaX + 40; x < kAreaX + kAreaW - 40; ++x) {
      // The colours that show: a space's foreground does not.
      const testing_support::PaneCell& c = p.At(x, y);
      const double cover = testing_support::Coverage(c.ch);
      if ((cover < 1 && c.bg > 0) || (cover > 0 && c.fg > 0)) return true;
    }
  }
  return false;
}

struct Case {
  const char* program;
  const char* form;                   // DEMO_TERMINAL, or "" for what the pane says it is
  double settle_s;                    // after the picture appears, before the screen is read
  std::vector<std::string> end_keys;  // send-keys arguments, one a step
  // Before the last step, the pane must show this state; nullptr: a picture
  // that moves (the program is in its loop, which looks at the key each frame).
  Ready ready;
  // The last key is held down (autorepeat) until the program ends: for a
  // program that looks at port 60h only now and then (after its drawing,
  // once a message), so a tap would be missed.
  bool held;
  int exit_code;
  std::string headless_keys;       // the headless run that gives the reference frames,
  std::string headless_frames;     // these of its refreshes
  std::vector<std::string> after;  // the pane's lines after the command's: console text, the prompt
  double tolerance;                // largest channel error of one cell counted as a match
  // How much worse the picture one cell to the side must match: less for a
  // colour palette, whose quantisation of dim colours is part of both errors.
  double control;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << " DEMO_TERMINAL=" << c.form; }

class TerminalRun : public testing::TestWithParam<Case> {};

TEST_P(TerminalRun, PictureKeysExitCodeAndTheShellsScreenAfterwards) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  const Case& c = GetParam();
  testing_support::ScratchDir dir(std::string("tmux-") + c.program);
  TmuxPane pane(c.program + std::string(*c.form ? "-" : "") + c.form);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Lines(pane.Screen(false)).empty(); }, 10))
      << "no shell prompt in the pane: " << pane.Screen(false);
  const std::string bin = std::string(DEMO_BIN_DIR) + "/" + c.program;
  pane.Type("cd " + dir.path() + " && stty -g > stty.before");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return fs::exists(dir.File("stty.before")); }, 10));
  // A held key's last repeats come after the program has given the
  // terminal back, as from a person, and go to the shell: run with the
  // shell's echo off (the program must give back that mode too), they leave
  // no trace on the screen compared below.
  std::string command = c.held ? "stty -echo && stty -g > stty.before && " : "";
  command += "DEMO_DISPLAY=terminal DEMO_CLOCK=12:00:00 ";
  if (*c.form) command += std::string("DEMO_TERMINAL=") + c.form + " ";
  // The 256 colours' dim single-pixel stars need the sextants' finer shapes
  // for the picture one cell to the side to match visibly worse.
  if (!*c.form) command += "DEMO_TERMINAL_SYMBOLS=sextants ";
  command += bin + "; echo $? > rc; stty -g > stty.after";
  pane.Type(command);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Shows("stty.after"); }, 10));
  const std::vector<std::string> before = Lines(pane.Screen(false));
  pane.Keys("Enter");

  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10))
      << "the program never took the alternate screen: " << pane.Screen(false);
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0") << "the cursor is hidden while the picture shows";
  std::this_thread::sleep_for(std::chrono::duration<double>(c.settle_s));
  const std::string shown = pane.Screen(true);

  // Each key once the program is where it takes it, not after a time: a key
  // that comes while the program is on its way out reaches the shell.
  for (size_t i = 0; i + 1 < c.end_keys.size(); ++i) {
    pane.Keys(c.end_keys[i]);
  }
  std::string previous = shown;
  const auto ready = [&] {
    const std::string now = pane.Screen(true);
    const bool moved = now != previous;
    previous = now;
    return c.ready ? c.ready(testing_support::ParsePane(now, kCols, kRows)) : moved;
  };
  ASSERT_TRUE(TmuxPane::WaitFor(ready, 30)) << c.program << " never showed the state that takes its key: " << previous;
  if (c.held) {
    do {
      pane.Keys(c.end_keys.back());
    } while (!TmuxPane::WaitFor([&] { return fs::exists(dir.File("rc")); }, 0.06) &&
             pane.Format("#{alternate_on}") == "1");
  } else {
    pane.Keys(c.end_keys.back());
  }
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return fs::exists(dir.File("stty.after")); }, 30))
      << c.program << " did not end: " << pane.Screen(false);
  TmuxPane::WaitFor([&] { return !ReadFile(dir.File("stty.after")).empty(); }, 5);
  EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), std::to_string(c.exit_code));

  // The shell's screen as it was, then the console text, then the prompt.
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0") << "still on the alternate screen";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1") << "the cursor was not given back";
  EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before"))) << "terminal modes changed";
  TmuxPane::WaitFor([&] { return Lines(pane.Screen(false)).back() == "$"; }, 5);
  std::vector<std::string> expected = before;
  expected.insert(expected.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(Lines(pane.Screen(false)), expected);

  // The picture against the headless frames: the one it matches best must match.
  testing_support::ScratchDir ref(std::string("tmux-ref-") + c.program);
  const testing_support::RunResult r =
      testing_support::RunProgram(c.program, {{"DEMO_KEYS", c.headless_keys},
                                              {"DEMO_CAPTURE", ref.path()},
                                              {"DEMO_CAPTURE_FRAMES", c.headless_frames},
                                              {"DEMO_CLOCK", "12:00:00"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Pane p = testing_support::ParsePane(shown, kCols, kRows);
  // Outside the picture only the overscan border, in the margin: on each
  // side a band of coloured spaces against the picture, as wide in every
  // row, then nothing. (Its size and colours are the unit tests'.)
  const auto band = [&](int y, int from, int step, int limit) {
    int n = 0;
    while (n < limit && p.At(from + step * n, y).bg >= 0) ++n;
    return n;
  };
  const int band_l = band(0, kAreaX - 1, -1, kAreaX), band_r = band(0, kAreaX + kAreaW, 1, kCols - kAreaX - kAreaW);
  for (int y = 0; y < kRows; ++y) {
    ASSERT_EQ(band(y, kAreaX - 1, -1, kAreaX), band_l) << "row " << y;
    ASSERT_EQ(band(y, kAreaX + kAreaW, 1, kCols - kAreaX - kAreaW), band_r) << "row " << y;
    for (int x = 0; x < kCols; ++x) {
      if (x >= kAreaX - band_l && x < kAreaX + kAreaW + band_r) {
        if (x < kAreaX || x >= kAreaX + kAreaW) {
          ASSERT_EQ(p.At(x, y).ch, U' ') << "a symbol in the border at " << x << "," << y;
        }
        continue;
      }
      ASSERT_TRUE(p.At(x, y).ch == U' ' && p.At(x, y).bg < 0) << "margin cell " << x << "," << y << " is drawn";
    }
  }
  EXPECT_LT(band_l + band_r, kAreaX) << "a border far wider than a VGA's";
  std::string unknown;
  const std::vector<std::array<double, 3>> shown_means = ShownMeans(p, unknown);
  EXPECT_TRUE(unknown.empty()) << "not a block or sextant symbol: " << unknown;
  // Every reference frame's cell errors, and their running sums for the split search.
  std::vector<unsigned long long> refreshes;
  std::vector<std::vector<float>> errors;
  std::vector<std::vector<double>> prefix;
  for (unsigned long long f = 0, left = testing_support::CountFrames(ref.path()); left > 0 && f < 100000; ++f) {
    if (!testing_support::HasFrame(ref.path(), f)) continue;
    --left;
    refreshes.push_back(f);
    errors.push_back(CellErrors(shown_means, CellMeans(testing_support::LoadFrame(ref.path(), f), 0)));
    std::vector<double>& run = prefix.emplace_back(errors.back().size() + 1, 0.0);
    for (size_t i = 0; i < errors.back().size(); ++i) run[i + 1] = run[i] + errors.back()[i];
  }
  ASSERT_FALSE(errors.empty());
  // The best frame, or pair of frames with the split where the newer one's
  // output had got to. The pair may be far apart: a picture that changes all
  // over gets a few per cent of a core, so on a busy machine the terminal
  // may be sent one every ten or more refreshes; a second bounds it.
  size_t best_new = 0, best_old = 0, best_split = 0;
  double best_sum = 1e300;
  for (size_t older = 0; older < errors.size(); ++older) {
    const double total = prefix[older].back();
    for (size_t newer = older; newer < std::min(errors.size(), older + 71); ++newer) {
      for (size_t split = 0; split < errors[older].size(); ++split) {
        const double sum = prefix[newer][split] + total - prefix[older][split];
        if (sum < best_sum) {
          best_sum = sum;
          best_new = newer;
          best_old = older;
          best_split = split;
        }
        if (newer == older) break;  // one frame: every split is the same
      }
    }
  }
  const Match best = Summarise(errors[best_new], errors[best_old], best_split, c.tolerance);
  std::ostringstream which;
  which << "refresh " << refreshes[best_old];
  if (best_split > 0) which << ", refresh " << refreshes[best_new] << " in its first " << best_split << " cells";
  // Chafa takes each cell's colours as the means of the pixels its symbol
  // covers and leaves bare, so a cell's mean is kept up to rounding and the
  // symbols' own geometry (a sextant's thirds fall between the rows of an
  // 8-pixel cell: up to about 20 at a sharp edge); a colour palette adds its
  // quantisation.
  EXPECT_LE(best.bad_share, 0.002) << "best match, " << which.str() << ": mean error " << best.mean_error << ", worst "
                                   << best.worst;
  EXPECT_LT(best.mean_error, c.tolerance / 16) << which.str();
  // The same comparison fails for the same frames one cell to the side.
  const auto shifted_errors = [&](size_t k) {
    return CellErrors(shown_means, CellMeans(testing_support::LoadFrame(ref.path(), refreshes[k]), 1));
  };
  const Match shifted = Summarise(shifted_errors(best_new), shifted_errors(best_old), best_split, c.tolerance);
  EXPECT_GT(shifted.mean_error, c.control * best.mean_error + 0.02)
      << "a picture one cell to the side matches as well (" << shifted.mean_error << " against " << best.mean_error
      << "): the check sees nothing";
  if (std::getenv("DEMO_TEST_VERBOSE")) {
    std::fprintf(stderr, "%s: %s; mean %.3f bad %.4f worst %.1f | shifted mean %.3f bad %.4f\n", c.program,
                 which.str().c_str(), best.mean_error, best.bad_share, best.worst, shifted.mean_error,
                 shifted.bad_share);
  }
}

const std::string kHit = "Hit any key to continue ...";

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, TerminalRun,
    testing::Values(
        // The cube's text screen at its prompt, a key, the title, then Escape in the render loop.
        Case{"cube",
             "symbols",
             1.0,
             {"Space", "Escape"},
             CubeSpins,
             false,
             0,
             "space@300,esc@1200",
             "0..250",
             {"", "", kHit, "$"},
             24,
             5},
        Case{"dotsphere",
             "symbols",
             2.0,
             {"Escape"},
             nullptr,
             false,
             0,
             "esc@600",
             "0..599",
             {"calculating sphere-data...", "$"},
             24,
             5},
        Case{"msgfade", "symbols", 2.0, {"Escape"}, nullptr, true, 0, "esc@600..700", "0..599", {"$"}, 24, 5},
        // The fan is drawn before the loop that looks at the key.
        Case{"linefan", "symbols", 1.5, {"Escape"}, nullptr, true, 0, "esc@600", "0..599", {"$"}, 24, 5},
        Case{"starfield", "symbols", 1.5, {"Escape"}, nullptr, false, 0, "esc@600", "0..599", {"$"}, 24, 5},
        Case{"credits", "symbols", 1.5, {"Space"}, nullptr, false, 0, "space@600", "0..599", {"$"}, 24, 5},
        // What tmux says it is: 256 colours, each cell's colour one of the palette's.
        Case{"starfield", "", 1.5, {"Escape"}, nullptr, false, 0, "esc@600", "0..599", {"$"}, 40, 2},
        // Ctrl+C ends a program as SIGINT does: 128 + 2.
        Case{"dotsphere",
             "256",
             1.0,
             {"C-c"},
             nullptr,
             false,
             130,
             "esc@600",
             "0..599",
             {"calculating sphere-data...", "$"},
             40,
             2}),
    [](const testing::TestParamInfo<Case>& param) {
      std::string name = param.param.program;
      name += *param.param.form
                  ? std::string("_") + (std::string(param.param.form) == "256" ? "c256" : param.param.form)
                  : std::string("_auto");
      if (param.param.exit_code != 0) name += "_interrupted";
      return name;
    });

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer's own handler reports a fault and ends the process its way.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Every other way out gives the terminal back too: a signal that ends the
// program, a crash, an error after the terminal was taken over; and a stop
// (Ctrl+Z) gives it back for as long as the program is stopped.
struct WayOut {
  const char* name;
  const char* settings;  // more settings for the run
  const char* signal;    // sent with kill once the picture shows; "" for none
  int exit_code;         // as the shell reports it
  const char* message;   // a line the program leaves on the screen, "" for none
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class TerminalWayOut : public testing::TestWithParam<WayOut> {};

// The pid of the one program the pane's shell runs.
std::string ProgramPid(const TmuxPane& pane) {
  const std::string shell = pane.Format("#{pane_pid}");
  return Trim(Shell("ps -o pid= --ppid " + shell + " | head -1 | tr -d ' '"));
}

TEST_P(TerminalWayOut, GivesTheTerminalBack) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  const WayOut& w = GetParam();
  testing_support::ScratchDir dir(std::string("tmux-way-") + w.name);
  TmuxPane pane(std::string("way-") + w.name);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Lines(pane.Screen(false)).empty(); }, 10));
  pane.Type("cd " + dir.path() + " && stty -g > stty.before");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return fs::exists(dir.File("stty.before")); }, 10));
  pane.Type(std::string(w.settings) + " DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols " + DEMO_BIN_DIR +
            "/starfield; echo $? > rc; stty -g > stty.after");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Shows("stty.after"); }, 10));
  const std::vector<std::string> before = Lines(pane.Screen(false));
  pane.Keys("Enter");
  if (*w.signal) {
    ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
    const std::string pid = ProgramPid(pane);
    ASSERT_FALSE(pid.empty());
    if (std::string(w.signal) == "TSTP") {
      // Stopped: the shell has its screen and modes back, and goes on with
      // the command line (which records the stop); continued: the terminal
      // is taken again and the whole picture drawn.
      pane.Keys("C-z");
      ASSERT_TRUE(TmuxPane::WaitFor([&] { return !ReadFile(dir.File("stty.after")).empty(); }, 10))
          << pane.Screen(false);
      EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
      EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
      EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before"))) << "modes while stopped";
      pane.Type("fg");
      pane.Keys("Enter");
      ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
      const auto drawn = [&] {
        const Pane p = testing_support::ParsePane(pane.Screen(true), kCols, kRows);
        return std::any_of(p.cells.begin(), p.cells.end(), [](const auto& cell) { return cell.bg >= 0; });
      };
      EXPECT_TRUE(TmuxPane::WaitFor(drawn, 10)) << "the picture was not drawn again after the continue";
      pane.Keys("Escape");
      ASSERT_TRUE(TmuxPane::WaitFor([&] { return !fs::exists("/proc/" + pid); }, 10)) << "Escape did not end it";
    } else if (std::string(w.signal) == "WINCH") {
      // A smaller pane: 30 rows of 1:2 cells take 80 columns from column 10
      // (the overscan border may take a few of the margin's beside them).
      pane.Tmux("resize-window -x 100 -y 30");
      const auto laid_out = [&] {
        const Pane p = testing_support::ParsePane(pane.Screen(true), 100, 30);
        for (int y = 0; y < 30; ++y) {
          for (int x = 0; x < 100; ++x) {
            const bool drawn = p.At(x, y).bg >= 0;
            if ((x >= 10 && x < 90 && !drawn) || ((x < 5 || x >= 95) && drawn)) return false;
          }
        }
        return true;
      };
      EXPECT_TRUE(TmuxPane::WaitFor(laid_out, 10)) << "the picture does not fill 80x30 cells from column 10";
      pane.Keys("Escape");
    } else {
      Shell("kill -" + std::string(w.signal) + " " + pid);
    }
  }
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !ReadFile(dir.File("stty.after")).empty(); }, 30)) << pane.Screen(false);
  const bool fatal = w.exit_code > 128 + 2 && std::string(w.signal) != "TSTP";
  if (!(kSanitized && fatal)) {
    EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), std::to_string(w.exit_code));
  }
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
  EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before")));
  TmuxPane::WaitFor([&] { return Lines(pane.Screen(false)).back() == "$"; }, 5);
  if (kSanitized && fatal) {
    return;  // the sanitizer's report follows the command
  }
  std::vector<std::string> after = Lines(pane.Screen(false));
  // The shell's screen as it was: the command, what the shell or the program
  // said, the prompt. A stopped job's lines come from the shell.
  if (std::string(w.signal) == "TSTP" || std::string(w.signal) == "WINCH") {
    return;  // the shell's lines about the job follow, or the narrower pane wrapped them
  }
  ASSERT_GE(after.size(), before.size() + 1);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(before.size())), before);
  EXPECT_EQ(after.back(), "$");
  const std::string said = after.size() > before.size() + 1 ? after[before.size()] : "";
  if (*w.message) {
    EXPECT_NE(said.find(w.message), std::string::npos) << "'" << said << "'";
  } else {
    EXPECT_EQ(after.size(), before.size() + 1) << "'" << said << "'";
  }
}

// Keys typed at the program that it has not read when it ends were meant
// for it: they are dropped with it, not run by the shell as a command line.
// The program is stopped (SIGSTOP: it keeps the terminal) while they arrive,
// so it cannot read them, then ended with SIGTERM. It runs under a shell
// without job control, which waits through the stop.
TEST(TerminalInput, KeysTheProgramNeverReadDoNotReachTheShell) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  testing_support::ScratchDir dir("tmux-unread");
  TmuxPane pane("unread");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Lines(pane.Screen(false)).empty(); }, 10));
  pane.Type("cd " + dir.path() + " && DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols sh -c " +
            Quote(std::string(DEMO_BIN_DIR) + "/starfield; exit $?") + "; echo $? > rc");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
  const std::string sh = ProgramPid(pane);
  ASSERT_FALSE(sh.empty());
  const std::string pid = Trim(Shell("ps -o pid= --ppid " + sh + " | head -1 | tr -d ' '"));
  ASSERT_FALSE(pid.empty());
  Shell("kill -STOP " + pid);
  ASSERT_TRUE(
      TmuxPane::WaitFor([&] { return Trim(Shell("ps -o stat= -p " + pid + " | tr -d ' '")).rfind('T', 0) == 0; }, 10));
  pane.Type("echo typed > leftover");
  // The bytes are in the terminal's input queue, unread.
  const int tty = ::open(pane.Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tty, 0);
  int queued = 0;
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return ::ioctl(tty, FIONREAD, &queued) == 0 && queued >= 20; }, 10))
      << queued << " bytes queued";
  ::close(tty);
  Shell("kill -TERM " + pid + "; kill -CONT " + pid);
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return fs::exists(dir.File("rc")); }, 10)) << pane.Screen(false);
  TmuxPane::WaitFor([&] { return Lines(pane.Screen(false)).back() == "$"; }, 5);
  // Whatever the shell was left ends with this Enter: a command line, if any.
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return Lines(pane.Screen(false)).size() >= 3; }, 10)) << pane.Screen(false);
  pane.Type("echo done > done");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return fs::exists(dir.File("done")); }, 10)) << pane.Screen(false);
  EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), "143");
  EXPECT_FALSE(fs::exists(dir.File("leftover"))) << "the shell ran the keys typed at the program";
}

// A terminal that takes nothing (a stalled link): the program runs on at its
// own rate and ends on its key, the display sends at most what the terminal
// has room for and drops the other frames instead of queueing them.
TEST(TerminalPacing, ATerminalThatTakesNothingNeverHoldsTheProgram) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  testing_support::RunOptions o;
  o.program = "starfield";
  o.env = {{"DEMO_DISPLAY", "terminal"}, {"DEMO_TERMINAL", "symbols"}, {"DEMO_STATS", "1"}, {"DEMO_KEYS", "esc@350"}};
  o.out = testing_support::Stdout::StalledTerminal;
  o.timeout_seconds = 60;
  const testing_support::RunResult r = testing_support::RunProgram(o);
  ASSERT_FALSE(r.timed_out) << "the program waited for the terminal";
  ASSERT_EQ(r.exit_code, 0) << r.err;
  unsigned long long in = 0, drawn = 0, bytes = 0;
  const size_t at = r.err.find("frames in");
  ASSERT_NE(at, std::string::npos) << r.err;
  const size_t line = r.err.rfind(';', at);
  ASSERT_EQ(std::sscanf(r.err.c_str() + line, "; %llu frames in, %llu drawn (%*f/s), %llu bytes", &in, &drawn, &bytes),
            3)
      << r.err;
  EXPECT_GE(in, 350u) << r.err;
  // What a pseudo-terminal's buffer holds: the first picture and a few
  // changes; the rest of 350 were passed over.
  EXPECT_LE(drawn, 30u) << r.err;
  EXPECT_LE(bytes, 1u << 20) << r.err;
  if (std::getenv("DEMO_TEST_VERBOSE")) std::fprintf(stderr, "%s", r.err.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Starfield, TerminalWayOut,
    testing::Values(WayOut{"sigterm", "", "TERM", 143, ""}, WayOut{"sighup", "", "HUP", 129, ""},
                    // A crash: the handler that was there before ends the process after the terminal is back.
                    WayOut{"sigsegv", "", "SEGV", 139, "Segmentation fault"},
                    WayOut{"sigabrt", "", "ABRT", 134, "Abort"},
                    // Start-up fails after the terminal was taken: the report is seen on the shell's screen.
                    WayOut{"startup_error", "DEMO_RECORD=no/such/dir/x.gif", "", 2, "DEMO_RECORD"},
                    WayOut{"suspend_and_continue", "", "TSTP", 148, ""},
                    // Not a way out: a resize lays the picture out again, then Escape ends it.
                    WayOut{"resize", "", "WINCH", 0, ""}),
    [](const testing::TestParamInfo<WayOut>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// Whether the pane's picture changes within `seconds`: the program runs on.
bool Moves(const TmuxPane& pane, double seconds) {
  const std::string first = pane.Screen(true);
  return TmuxPane::WaitFor([&] { return pane.Screen(true) != first; }, seconds);
}

// Ctrl+Z where no job-control shell can continue the program (started as a
// multiplexer's window, by `sh -c`, by `ssh -t`): the kernel discards the
// stop, so the terminal is the program's again at once, and it runs on and
// takes its keys.
TEST(TerminalStop, CtrlZInAProcessGroupNoShellLooksAfterKeepsTheProgramRunning) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  testing_support::ScratchDir dir("tmux-orphan");
  TmuxPane pane("orphan");
  // The pane's own command, run by sh -c, as `tmux new-window CMD` runs it.
  pane.Tmux("respawn-pane -k " + Quote("cd " + dir.path() + " && DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols " +
                                       DEMO_BIN_DIR + "/starfield; echo $? > rc; sleep 60"));
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
  ASSERT_TRUE(Moves(pane, 5));
  pane.Keys("C-z");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pane.Format("#{alternate_on}"), "1") << "the terminal was given back for a stop that never happened";
  EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
  EXPECT_TRUE(Moves(pane, 5)) << "the program is frozen";
  pane.Keys("Escape");
  EXPECT_TRUE(TmuxPane::WaitFor([&] { return !ReadFile(dir.File("rc")).empty(); }, 10))
      << "Escape did not end the program: " << pane.Screen(false);
  EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), "0");
}

// The terminal's modes changed from outside while the picture shows (an
// `stty icanon` from another terminal): keys still come one by one, the
// program never waits for a line end.
TEST(TerminalStop, ModesChangedFromOutsideAreTakenBack) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  testing_support::ScratchDir dir("tmux-icanon");
  TmuxPane pane("icanon");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Lines(pane.Screen(false)).empty(); }, 10));
  pane.Type("cd " + dir.path() + " && stty -g > stty.before && DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols " +
            DEMO_BIN_DIR + "/starfield; echo $? > rc; stty -g > stty.after");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
  ASSERT_TRUE(Moves(pane, 5));
  Shell("stty -F " + pane.Format("#{pane_tty}") + " icanon echo");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Moves(pane, 5)) << "the program is frozen";
  pane.Keys("Escape");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !ReadFile(dir.File("stty.after")).empty(); }, 10))
      << "Escape did not end the program: " << pane.Screen(false);
  EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), "0");
  EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before")))
      << "the modes the program found are the ones given back";
}

// Stops and continues in quick succession (a continue may come while a
// stop is giving the terminal back): the program is either stopped with the
// terminal given back (a continue that came just before its stop took
// effect), or running with the terminal taken, never stopped holding the
// terminal nor running without it; continued, it runs and ends on its key
// with the terminal given back. It runs under a shell without job control,
// so that the interactive shell leaves the terminal's foreground to it.
TEST(TerminalStop, QuickStopsAndContinuesLeaveTheProgramRunning) {
#ifndef DEMO_HAVE_CHAFA
  GTEST_SKIP() << "this build has no terminal picture (libchafa)";
#endif
  testing_support::ScratchDir dir("tmux-stops");
  TmuxPane pane("stops");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !Lines(pane.Screen(false)).empty(); }, 10));
  pane.Type("cd " + dir.path() + " && stty -g > stty.before && DEMO_DISPLAY=terminal DEMO_TERMINAL=symbols sh -c " +
            Quote(std::string(DEMO_BIN_DIR) + "/starfield; echo $? > rc") + "; stty -g > stty.after");
  pane.Keys("Enter");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 10));
  const std::string sh = ProgramPid(pane);
  ASSERT_FALSE(sh.empty());
  const std::string pid = Trim(Shell("ps -o pid= --ppid " + sh + " | head -1 | tr -d ' '"));
  ASSERT_FALSE(pid.empty());
  const std::string tty = pane.Format("#{pane_tty}");
  ASSERT_TRUE(Moves(pane, 5));
  const auto stopped = [&] { return Trim(Shell("ps -o stat= -p " + pid)).rfind('T', 0) == 0; };
  // Each round ends in a state of its own: looked at after every one.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Shell("for i in $(seq 20); do kill -TSTP " + pid + "; kill -CONT " + pid + "; done");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    if (stopped()) {
      EXPECT_EQ(pane.Format("#{alternate_on}"), "0") << "stopped with the terminal still taken";
      EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
      EXPECT_EQ(Shell("stty -g < " + tty), ReadFile(dir.File("stty.before"))) << "stopped with the modes still raw";
      Shell("kill -CONT " + pid);
    }
    EXPECT_TRUE(TmuxPane::WaitFor([&] { return pane.Format("#{alternate_on}") == "1"; }, 2))
        << "running with the terminal given back";
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
    ASSERT_TRUE(Moves(pane, 2)) << "the program is frozen";
  }
  pane.Keys("Escape");
  ASSERT_TRUE(TmuxPane::WaitFor([&] { return !ReadFile(dir.File("stty.after")).empty(); }, 10))
      << "Escape did not end the program: " << pane.Screen(false);
  EXPECT_EQ(Trim(ReadFile(dir.File("rc"))), "0");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  EXPECT_EQ(ReadFile(dir.File("stty.after")), ReadFile(dir.File("stty.before")));
}

}  // namespace
