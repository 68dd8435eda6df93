// The run time's entry, which every program goes through: settings, the
// machine, its display and capture, signals, and the report of how the run ended.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/capture.h"
#include "platform/display/gif.h"
#include "platform/display/select.h"
#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/quote.h"
#include "platform/settings.h"

#if defined(__SANITIZE_ADDRESS__)
// SDL loads the D-Bus client library itself and unloads it again when a video
// driver fails to start; what libdbus allocated for its own life then has no
// reference left. Not ours to free: the leak check of a sanitizer build is
// told so, quietly (a program's standard error is one line at most).
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

extern char** environ;  // the process environment (POSIX)

namespace pc {

namespace {

void WriteFd(int fd, std::string_view text) {
  // Best effort: a closed or broken standard output must not stop the program,
  // whose screen output goes on regardless.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void WriteStdout(std::string_view text) { WriteFd(STDOUT_FILENO, text); }

// The display of the run, once it is open: what is written at the end goes
// through it when it holds the terminal.
Display* g_display = nullptr;

void WriteAtEnd(int fd, std::string_view text) {
  if (g_display == nullptr || !g_display->WriteAtEnd(fd, text)) {
    WriteFd(fd, text);
  }
}

// Console text kept while a display holds the terminal, written out once it
// has given the terminal back, so that it stays in the scroll-back. The
// programs write a few lines at most; a runaway writer is cut off.
constexpr size_t kTranscriptMax = 1 << 20;
std::string g_transcript;

void KeepTranscript(std::string_view text) {
  g_transcript.append(text.substr(0, kTranscriptMax - std::min(kTranscriptMax, g_transcript.size())));
}

extern "C" void OnSignal(int sig) { detail::RaiseSignal(sig); }

// The signals that would end the process unasked end the program instead,
// at its next wait, with 128 + the signal and its recording finished. A
// file-size limit makes a write fail, reported as on a full disk.
void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

void Report(const char* program, const std::string& line) {
  WriteAtEnd(STDERR_FILENO,
             (line.rfind(std::string(program) + ":", 0) == 0 ? "" : std::string(program) + ": ") + line + "\n");
}

// The machine as the settings describe it.
MachineConfig ConfigFrom(const Settings& settings, const char* program) {
  MachineConfig config = MachineConfig::VgaColor();
  config.program = program;
  config.clock_seconds = settings.clock_seconds;
  config.speed = settings.speed;
  config.keys = settings.keys;
  config.halt_when_stuck = settings.display == DisplayKind::Headless;
  config.dos_dir = settings.dos_dir;
  return config;
}

// One line: the refreshes begun and the emulated time, then each mode's own
// rate over the refreshes that ran to their end in it, then the frames drawn.
void ReportStats(const char* program, const Machine& machine) {
  uint64_t whole = 0;
  Picos time = 0;
  std::string modes;
  for (const Machine::ModeRefreshes& m : machine.RefreshesByMode()) {
    whole += m.count;
    time += m.time;
    char part[64];
    std::snprintf(part, sizeof part, "%s mode %02Xh %.3f Hz x %llu", modes.empty() ? ";" : ",", m.bios_mode, m.Hz(),
                  static_cast<unsigned long long>(m.count));
    modes += part;
  }
  // The frames the program drew, and flat out how fast on the host's clock.
  const Machine::FrameCounts frames = machine.Frames();
  char drawn[128];
  std::snprintf(drawn, sizeof drawn, "; frames drawn %llu", static_cast<unsigned long long>(frames.drawn));
  std::string frames_part = drawn;
  if (frames.flat_out > 0) {
    std::snprintf(
        drawn, sizeof drawn, ", %llu flat out at %.1f a second", static_cast<unsigned long long>(frames.flat_out),
        frames.flat_out_host_seconds > 0 ? static_cast<double>(frames.flat_out) / frames.flat_out_host_seconds : 0.0);
    frames_part += drawn;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%s: refreshes: %llu in %.3f s (%.3f Hz), retraces %llu", program,
                static_cast<unsigned long long>(machine.Refresh()), machine.Seconds(),
                time > 0 ? static_cast<double>(whole) * 1e12 / static_cast<double>(time) : 0.0,
                static_cast<unsigned long long>(machine.Retraces()));
  WriteAtEnd(STDERR_FILENO, line + modes + frames_part + "\n");
}

// Where the pictures go: the display, and the capture and recording the settings ask for.
struct Outputs {
  std::unique_ptr<Display> display;
  std::unique_ptr<CaptureSink> capture;
  std::unique_ptr<GifRecorder> recorder;
};

// The settings from the environment, checked; 0, or the exit code of a refusal (reported).
int ReadSettings(const char* program, Settings& settings) {
  std::vector<std::string_view> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    names.push_back(entry.substr(0, entry.find('=')));
  }
  if (const std::string why = CheckSettingNames(names); !why.empty()) {
    Report(program, why);
    return exit_code::kBadSetting;
  }
  std::string error;
  if (!ParseSettings([](const char* name) { return std::getenv(name); }, settings, error)) {
    Report(program, error);
    return exit_code::kBadSetting;
  }
  if (const std::string why = CheckHostPaths(settings); !why.empty()) {
    Report(program, why);
    return exit_code::kBadSetting;
  }
  return 0;
}

// 0 with every output open, or the exit code of the one that could not be (reported).
int OpenOutputs(const Settings& settings, const char* program, Outputs& out) {
  std::string error;
  out.display = MakeDisplay(settings, program, error);
  if (!out.display) {
    Report(program, error);
    return exit_code::kNoDisplay;
  }
  if (!settings.capture_dir.empty()) {
    out.capture = std::make_unique<CaptureSink>(settings.capture_dir, settings.capture_range, settings.capture_first,
                                                settings.capture_last, settings.capture_border);
  }
  if (!settings.record.empty()) {
    out.recorder = MakeRecorder(settings.record, error);
    if (!out.recorder) {
      out.display.reset();  // gives a terminal back first, so that the report is seen
      Report(program, "DEMO_RECORD: " + error);
      return exit_code::kBadSetting;
    }
    if (settings.record_range) {
      out.recorder->Limit(settings.record_first, settings.record_last, settings.record_every);
    }
  }
  return 0;
}

// Runs `body` on a machine built from the settings, feeding the outputs; its
// exit code, and the report it ended with in `message`.
int RunBody(const Settings& settings, const char* program, const Outputs& out, void (*body)(), std::string& message) {
  int code = 0;
  Machine machine(ConfigFrom(settings, program));
  g_transcript.clear();
  machine.SetConsoleMirror(out.display->HoldsConsole() ? KeepTranscript : WriteStdout);
  machine.SetDisplay(out.display.get());
  machine.AddSink(out.display.get());
  if (out.capture) machine.AddSink(out.capture.get());
  if (out.recorder) machine.AddSink(out.recorder.get());
  MachineScope scope(machine);
  try {
    body();
  } catch (const ProgramEnd& end) {
    code = end.code;
    message = end.message;
  }
  out.display->Finish();
  if (code == 0 && out.display->LostAFile()) {
    code = exit_code::kWriteFailed;  // said when it failed
  }
  if (out.display->HoldsConsole() && !g_transcript.empty() && g_transcript.back() != '\n') {
    // Written after the terminal was given back: a last line left open (the
    // cube's prompt) gets its end, so the shell's prompt starts a line of its own.
    g_transcript += '\n';
  }
  WriteAtEnd(STDOUT_FILENO, g_transcript);
  g_transcript.clear();
  if (settings.stats) ReportStats(program, machine);
  return code;
}

}  // namespace

int Run(const char* program, int argc, char** argv, void (*body)()) {
  // Before anything is opened: a closed standard output or error must not
  // hand its number to the recording.
  EnsureStandardDescriptors();
  InstallSignals();
  // The programs took nothing on the DOS command line; what a user gives
  // here would be ignored, so it is refused and the settings are named.
  if (argc > 1) {
    Report(program, "takes no arguments (given " + Quoted(argv[1]) +
                        (argc > 2 ? " and " + std::to_string(argc - 2) + " more" : std::string()) +
                        "); the machine's settings come from the environment, DEMO_DISPLAY, DEMO_KEYS and the others");
    return exit_code::kBadSetting;
  }
  Settings settings;
  if (const int refused = ReadSettings(program, settings); refused != 0) {
    return refused;
  }
  Outputs out;
  if (const int failed = OpenOutputs(settings, program, out); failed != 0) {
    return failed;
  }
  g_display = out.display.get();
  std::string message;
  int code = RunBody(settings, program, out, body, message);
  if (!message.empty()) {
    Report(program, message);
  }
  std::string error;
  if (out.recorder && !out.recorder->Close(&error)) {
    Report(program, "recording failed: " + error);
    if (code == 0) {
      code = exit_code::kWriteFailed;
    }
  }
  g_display = nullptr;
  return code;
}

}  // namespace pc
