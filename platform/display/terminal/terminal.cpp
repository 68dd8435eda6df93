#include "platform/display/terminal/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "platform/display/keymap.h"
#include "platform/display/terminal/keys.h"
#include "platform/display/terminal/picture.h"
#include "platform/display/terminal/tty.h"

#ifdef DEMO_HAVE_CHAFA
#include <chafa.h>

extern char** environ;
#endif

namespace pc {

#ifdef DEMO_HAVE_CHAFA

namespace terminal_detail {

using terminal::Form;
using terminal::KeyEvent;
using Nanos = int64_t;

Nanos WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// As in the window: behind the wall clock by more than kMaxLag (a stop, a
// stall) the emulated clock takes a new base; a stretch that ends within
// kRunAhead is not slept; a program that never waits is serviced every
// kServiceGap.
constexpr Nanos kMaxLag = 500'000'000;
constexpr Nanos kRunAhead = 2'000'000;
constexpr Nanos kServiceGap = 50'000'000;
// Input is looked at no later than this after the last look.
constexpr Nanos kInputGap = 4'000'000;
// A terminal shows at most about 60 pictures a second: more is drawn unseen.
constexpr Nanos kMinInterval = 16'666'667;
// The release a terminal never sends comes this long after the press, on
// the emulated clock: a program held up meanwhile (a busy host, a slow
// picture) still has the key down for that much of its own time.
constexpr Picos kHold = 100'000'000'000;
// How long the terminal may take to answer the start-up queries.
constexpr Nanos kProbeWait = 300'000'000;
// The end of the run waits this long at most for the picture in flight.
constexpr Nanos kFlushWait = 500'000'000;

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay() = default;
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  bool Open(const TerminalOptions& options, std::string* error);

  void Present(const Frame& frame) override;
  Picos Idle(Picos now, Picos until, InputSink& input) override;
  bool RealTime() const override { return true; }
  void Finish() override;
  bool HoldsConsole() const override { return true; }

 private:
  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }
  // Asks the terminal what it is: the kitty keyboard flags and the device attributes.
  void Probe(bool& kitty_keys, bool& sixel);
  Form Choose(TerminalForm wanted, bool sixel_answer) const;
  // Takes terminal events, moves output on, draws a new picture when due.
  void Service(Nanos wall, bool events);
  void WriteSome(Nanos wall);
  // Reads and delivers keys, pressed at emulated time `reached`; true when
  // any reached the program.
  bool TakeInput(Nanos wall, Picos reached, InputSink& input);
  void Deliver(const KeyEvent& e, Picos reached, InputSink& input);
  void Send(uint16_t usage, bool down, InputSink& input);
  void ReleaseTap(InputSink& input);

  TerminalOptions options_;
  terminal::Tty tty_;
  ChafaTermInfo* info_ = nullptr;
  std::unique_ptr<terminal::Picture> picture_;
  terminal::KeyDecoder decoder_;
  std::vector<KeyEvent> keys_;  // decoded, not yet delivered
  bool kitty_keys_ = false;

  Frame latest_;
  bool have_frame_ = false;
  bool fresh_ = false;  // latest_ not drawn yet (or the screen needs it again)
  std::string out_;     // one picture's output at most
  size_t out_done_ = 0;
  Nanos out_started_ = 0;
  Nanos next_send_ = 0;
  double cost_ns_ = 0;  // how long a picture takes to go out, smoothed

  bool have_base_ = false;
  Nanos base_ = 0;
  Nanos last_service_ = 0;
  Nanos last_input_ = 0;

  struct Tap {
    bool active = false;
    uint16_t usage = 0;
    uint8_t mods = 0;
    Picos release_at = 0;  // emulated
  } tap_;

  uint64_t frames_in_ = 0, frames_drawn_ = 0, bytes_ = 0, cells_converted_ = 0;
  Nanos first_wall_ = 0;
};

TerminalDisplay::~TerminalDisplay() {
  tty_.Close();
  picture_.reset();
  if (info_) chafa_term_info_unref(info_);
}

bool TerminalDisplay::Open(const TerminalOptions& options, std::string* error) {
  options_ = options;
  // One thread: the cells converted a frame are few, and a pool's hand-offs
  // would cost more than they save.
  chafa_set_n_threads(1);
  if (!tty_.Open(error)) {
    return false;
  }
  bool sixel = false;
  Probe(kitty_keys_, sixel);
  if (kitty_keys_) {
    // Disambiguate (1), report event types (2), every key as a sequence (8).
    tty_.SetKeyboardMode("\x1b[>11u", "\x1b[<u");
    decoder_.SetEventTypes(true);
  }
  ChafaTermDb* db = chafa_term_db_get_default();
  info_ = chafa_term_db_detect(db, environ);
  const Form form = Choose(options.form, sixel);
  // A forced form needs its sequences even where the terminal's entry lacks them.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info_, fallback);
  chafa_term_info_unref(fallback);
  picture_ = std::make_unique<terminal::Picture>(form, info_);
  picture_->Layout(tty_.Size());
  return true;
}

void TerminalDisplay::Probe(bool& kitty_keys, bool& sixel) {
  if (!tty_.HasInput()) {
    return;
  }
  // The keyboard-flags query is answered only by terminals that know the
  // protocol; every terminal answers the device-attributes query, so its
  // answer ends the wait.
  if (!tty_.WriteAll("\x1b[?u\x1b[c", kProbeWait)) {
    return;
  }
  const Nanos deadline = WallNow() + kProbeWait;
  std::vector<KeyEvent> events;
  while (true) {
    const Nanos now = WallNow();
    if (now >= deadline) {
      break;
    }
    pollfd fd{tty_.InputFd(), POLLIN, 0};
    const int left_ms = static_cast<int>((deadline - now + 999'999) / 1'000'000);
    if (::poll(&fd, 1, left_ms) <= 0) {
      continue;
    }
    char buf[256];
    const ssize_t n = ::read(tty_.InputFd(), buf, sizeof buf);
    if (n <= 0) {
      continue;
    }
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), now, events);
    bool answered = false;
    for (const KeyEvent& e : events) {
      if (e.kind == KeyEvent::Kind::Report && e.final == 'u') {
        kitty_keys = true;
      } else if (e.kind == KeyEvent::Kind::Report && e.final == 'c') {
        // Attribute 4 of the primary device attributes: sixel graphics.
        sixel = std::find(e.params.begin() + (e.params.empty() ? 0 : 1), e.params.end(), 4) != e.params.end();
        answered = true;
      } else if (e.kind != KeyEvent::Kind::Report) {
        keys_.push_back(e);  // typed while we asked: delivered at the first wait
      }
    }
    events.clear();
    if (answered) {
      break;
    }
  }
}

Form TerminalDisplay::Choose(TerminalForm wanted, bool sixel_answer) const {
  switch (wanted) {
    case TerminalForm::Kitty:
      return Form::Kitty;
    case TerminalForm::Sixel:
      return Form::Sixel;
    case TerminalForm::Symbols:
      return Form::Symbols;
    case TerminalForm::Colors256:
      return Form::Colors256;
    case TerminalForm::Auto:
      break;
  }
  // What the terminal's entry (TERM, COLORTERM, the terminal's own
  // variables) says it takes, best first; sixels also when it says so itself.
  if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    return Form::Kitty;
  }
  if (sixel_answer || chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    return Form::Sixel;
  }
  if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    return Form::Symbols;
  }
  return Form::Colors256;
}

void TerminalDisplay::Present(const Frame& frame) {
  // Only keep it: the machine is in the middle of its retrace.
  latest_.width = frame.width;
  latest_.height = frame.height;
  latest_.palette = frame.palette;
  latest_.refresh = frame.refresh;
  latest_.refresh_hz = frame.refresh_hz;
  latest_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  have_frame_ = true;
  fresh_ = true;
  ++frames_in_;
  const Nanos wall = WallNow();
  if (have_base_ && wall - last_service_ > kServiceGap) {
    Service(wall, true);  // a program that never waits still gets its picture
  }
}

void TerminalDisplay::Service(Nanos wall, bool events) {
  last_service_ = wall;
  if (events) {
    const terminal::Tty::Events e = tty_.TakeEvents();
    if (e.continued) {
      // The screen was given to the shell meanwhile: what was in flight is
      // cut off mid-sequence, and the whole picture is drawn again.
      out_.clear();
      out_done_ = 0;
      picture_->Forget();
      fresh_ = true;
    }
    if (e.resized) {
      picture_->Layout(tty_.Size());
      fresh_ = true;
    }
  }
  WriteSome(wall);
  if (out_.empty() && fresh_ && have_frame_ && wall >= next_send_) {
    fresh_ = false;
    const Nanos t0 = WallNow();
    picture_->Draw(latest_, out_);
    const Nanos convert = WallNow() - t0;
    cells_converted_ += picture_->LastConverted();
    if (!out_.empty()) {
      ++frames_drawn_;
      bytes_ += out_.size();
      out_started_ = t0;
      // Never more often than the terminal takes them, nor than it can
      // show, nor so often that converting takes more than half a core.
      next_send_ = t0 + std::max({kMinInterval, static_cast<Nanos>(cost_ns_), 2 * convert});
      WriteSome(WallNow());
    }
  }
}

void TerminalDisplay::WriteSome(Nanos wall) {
  while (out_done_ < out_.size()) {
    const ssize_t n = ::write(tty_.OutputFd(), out_.data() + out_done_, out_.size() - out_done_);
    if (n > 0) {
      out_done_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && errno != EAGAIN) {
      out_done_ = out_.size();  // the terminal is gone: nothing more to send
    }
    return;  // full: the rest goes when the terminal takes it
  }
  if (!out_.empty()) {
    const double took = static_cast<double>(wall - out_started_);
    cost_ns_ = cost_ns_ == 0 ? took : cost_ns_ * 0.75 + took * 0.25;
    out_.clear();
    out_done_ = 0;
  }
}

Picos TerminalDisplay::Idle(Picos now, Picos until, InputSink& input) {
  Nanos wall = WallNow();
  if (!have_base_) {
    have_base_ = true;
    base_ = wall - now / 1000;
    first_wall_ = wall;
  }
  if (!keys_.empty()) {
    if (TakeInput(wall, std::clamp(EmulatedOf(wall), now, until), input)) {
      return std::clamp(EmulatedOf(WallNow()), now, until);
    }
  }
  // Close to the deadline with input looked at a moment ago: no sleep.
  if (WallOf(until) - wall <= kRunAhead && wall - last_input_ < kInputGap && !tap_.active) {
    if (wall - WallOf(until) > kMaxLag) {
      base_ += wall - WallOf(until);
    }
    Service(wall, false);
    return until;
  }
  bool events = true;
  while (true) {
    Service(wall, events);
    events = false;
    if (TakeInput(wall, std::clamp(EmulatedOf(wall), now, until), input)) {
      return std::clamp(EmulatedOf(WallNow()), now, until);
    }
    wall = WallNow();
    const Nanos deadline = WallOf(until);
    if (deadline - wall <= kRunAhead) {
      if (wall - deadline > kMaxLag) {
        base_ += wall - deadline;
      }
      return until;
    }
    Nanos wake = deadline;
    if (tap_.active) wake = std::min(wake, WallOf(tap_.release_at));
    if (decoder_.Deadline() >= 0) wake = std::min(wake, decoder_.Deadline());
    if (out_.empty() && fresh_ && have_frame_) wake = std::min(wake, std::max(next_send_, wall));
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = pollfd{tty_.WakeFd(), POLLIN, 0};
    if (tty_.HasInput()) fds[n++] = pollfd{tty_.InputFd(), POLLIN, 0};
    if (!out_.empty()) fds[n++] = pollfd{tty_.OutputFd(), POLLOUT, 0};
    const Nanos left = std::max<Nanos>(0, wake - wall);
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    const int ready = ::ppoll(fds, n, &timeout, nullptr);
    wall = WallNow();
    if (ready < 0 && errno == EINTR) {
      // A signal: the machine looks at it when this wait returns.
      return std::clamp(EmulatedOf(wall), now, until);
    }
    events = ready > 0 && (fds[0].revents & POLLIN) != 0;
  }
}

bool TerminalDisplay::TakeInput(Nanos wall, Picos reached, InputSink& input) {
  if (tty_.HasInput()) {
    last_input_ = wall;
    char buf[512];
    while (true) {
      const ssize_t n = ::read(tty_.InputFd(), buf, sizeof buf);
      if (n <= 0) {
        break;
      }
      decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), wall, keys_);
    }
    decoder_.Expire(wall, keys_);
  }
  bool delivered = false;
  if (tap_.active && reached >= tap_.release_at) {
    ReleaseTap(input);
    delivered = true;
  }
  for (const KeyEvent& e : keys_) {
    Deliver(e, reached, input);
    delivered = delivered || e.kind != KeyEvent::Kind::Report;
  }
  keys_.clear();
  return delivered;
}

void TerminalDisplay::Send(uint16_t usage, bool down, InputSink& input) {
  const keymap::ScanCode code = keymap::FromUsbUsage(usage);
  if (code.code != 0) {
    input.Key(code.code, code.extended, down);
  }
}

void TerminalDisplay::ReleaseTap(InputSink& input) {
  Send(tap_.usage, false, input);
  if (tap_.mods & terminal::kAlt) Send(terminal::usage::kLeftAlt, false, input);
  if (tap_.mods & terminal::kCtrl) Send(terminal::usage::kLeftCtrl, false, input);
  if (tap_.mods & terminal::kShift) Send(terminal::usage::kLeftShift, false, input);
  tap_.active = false;
}

void TerminalDisplay::Deliver(const KeyEvent& e, Picos reached, InputSink& input) {
  switch (e.kind) {
    case KeyEvent::Kind::Report:
      return;  // a late answer to the start-up queries
    case KeyEvent::Kind::Interrupt:
      ::kill(::getpid(), SIGINT);  // as the terminal's own Ctrl+C would
      return;
    case KeyEvent::Kind::Suspend:
      ::kill(::getpid(), SIGTSTP);
      return;
    case KeyEvent::Kind::Press:
    case KeyEvent::Kind::Release:
      if (tap_.active) ReleaseTap(input);
      Send(e.usage, e.kind == KeyEvent::Kind::Press, input);
      return;
    case KeyEvent::Kind::Tap:
      break;
  }
  // A terminal tells presses only: this one is held until kHold has passed
  // or the next key comes, whichever is first.
  if (tap_.active) ReleaseTap(input);
  if (e.mods & terminal::kShift) Send(terminal::usage::kLeftShift, true, input);
  if (e.mods & terminal::kCtrl) Send(terminal::usage::kLeftCtrl, true, input);
  if (e.mods & terminal::kAlt) Send(terminal::usage::kLeftAlt, true, input);
  Send(e.usage, true, input);
  tap_ = Tap{true, e.usage, e.mods, reached + kHold};
}

void TerminalDisplay::Finish() {
  if (!out_.empty()) {
    // The picture in flight is finished, so that no sequence is left open.
    tty_.WriteAll(std::string_view(out_).substr(out_done_), kFlushWait);
    out_.clear();
    out_done_ = 0;
  }
  const terminal::WindowSize size = tty_.Size();
  tty_.Close();
  if (options_.stats && picture_) {
    const double wall = have_base_ ? static_cast<double>(WallNow() - first_wall_) * 1e-9 : 0.0;
    const scale::Rect& a = picture_->Area();
    const bool known = size.cell_w > 0 && size.cell_h > 0;
    std::fprintf(stderr,
                 "terminal: %s in %dx%d cells of %dx%d pixels%s, picture %dx%d at %d,%d; %llu frames in, %llu drawn "
                 "(%.2f/s), %llu bytes written (%.0f a drawn frame), %.1f symbol cells converted a drawn frame\n",
                 terminal::FormName(picture_->form()), size.cols, size.rows, known ? size.cell_w : 1,
                 known ? size.cell_h : 2, known ? "" : " (assumed)", a.w, a.h, a.x, a.y,
                 static_cast<unsigned long long>(frames_in_), static_cast<unsigned long long>(frames_drawn_),
                 wall > 0 ? static_cast<double>(frames_drawn_) / wall : 0.0, static_cast<unsigned long long>(bytes_),
                 frames_drawn_ ? static_cast<double>(bytes_) / static_cast<double>(frames_drawn_) : 0.0,
                 frames_drawn_ ? static_cast<double>(cells_converted_) / static_cast<double>(frames_drawn_) : 0.0);
  }
}

}  // namespace terminal_detail

std::unique_ptr<Display> MakeTerminalDisplay(const TerminalOptions& options, std::string* error) {
  auto display = std::make_unique<terminal_detail::TerminalDisplay>();
  if (!display->Open(options, error)) {
    return nullptr;
  }
  return display;
}

#else

std::unique_ptr<Display> MakeTerminalDisplay(const TerminalOptions&, std::string* error) {
  if (error) {
    *error = "this build has no terminal support (libchafa was not found); run with DEMO_DISPLAY=headless";
  }
  return nullptr;
}

#endif

}  // namespace pc
