#include "platform/display/terminal/terminal.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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

bool TerminalDrawsSextants(const std::function<const char*(const char*)>& getenv) {
  const auto value = [&](const char* name) {
    const char* v = getenv(name);
    return v == nullptr ? std::string_view() : std::string_view(v);
  };
  const std::string_view term = value("TERM");
  return term == "xterm-kitty" || term.rfind("foot", 0) == 0 || value("TERM_PROGRAM") == "WezTerm" ||
         getenv("KITTY_WINDOW_ID") != nullptr;
}

#ifdef DEMO_HAVE_CHAFA

namespace terminal_detail {

using terminal::Form;
using terminal::KeyEvent;
using Nanos = int64_t;

Nanos WallNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// CPU time this thread has used: what drawing a picture costs, whatever
// else the machine is doing meanwhile.
Nanos ThreadCpu() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<Nanos>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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
// The end of the run waits this long at most for the picture in flight,
// then as long again for the end of its sequence; whatever is written after
// the terminal is given back (console text, messages) goes within kEndWait
// of the end, or is dropped.
constexpr Nanos kFlushWait = 500'000'000;
constexpr Nanos kCloseWait = 200'000'000;
constexpr Nanos kEndWait = 1'000'000'000;
// How often the terminal's modes are checked, in case something outside changed them.
constexpr Nanos kKeepRawGap = 100'000'000;
// Share of one core that drawing may take: images half of one (they are
// whole pictures), symbols a few per cent (a picture that changes all over
// goes less often; one that changes a little, at the full rate).
constexpr double kImageShare = 0.5;
constexpr double kSymbolShare = 0.03;
// What a single costly picture (the first, one after a resize or a
// continue, when every cell is new) may take at once without holding up
// the pictures after it.
constexpr double kBurst = 40'000'000;
// The sixel image a terminal that does not say takes at most.
constexpr int kDefaultGraphics = 1000;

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
  bool WriteAtEnd(int fd, std::string_view text) override;

 private:
  Nanos WallOf(Picos t) const { return base_ + t / 1000; }
  Picos EmulatedOf(Nanos wall) const { return (wall - base_) * 1000; }
  // Writes `queries` (the last one the device-attributes query, which every
  // terminal answers) and hands each answer to `answer` until that one comes.
  void Ask(std::string_view queries, const std::function<void(const KeyEvent&)>& answer);
  // Asks the terminal what it is: the kitty keyboard flags and the device attributes.
  void Probe(bool& kitty_keys, bool& sixel);
  // Asks a sixel terminal for its largest image and its colour registers.
  void ProbeGraphics(terminal::PictureOptions& picture);
  Form Choose(TerminalForm wanted, bool sixel_answer) const;
  // Takes terminal events, moves output on, draws a new picture when due.
  void Service(Nanos wall, bool events);
  void WriteSome(Nanos wall);
  // The form's share of a core for drawing, and when the next picture may
  // be drawn.
  double Share() const;
  Nanos DrawDue(Nanos wall) const;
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
  std::string pending_close_;  // ends a kitty upload cut off by a stop, before the next picture
  Nanos out_started_ = 0;
  Nanos next_send_ = 0;
  double cost_ns_ = 0;  // how long a picture takes to go out, smoothed
  // CPU time drawing may still take: it grows by the form's share of the
  // wall clock, up to kBurst, and each picture drawn takes what it cost.
  double credit_ns_ = 0;
  Nanos credit_wall_ = 0;

  bool have_base_ = false;
  Nanos base_ = 0;
  Nanos last_service_ = 0;
  Nanos last_input_ = 0;
  Nanos last_keep_raw_ = 0;
  bool finished_ = false;
  Nanos end_deadline_ = 0;

  struct Tap {
    bool active = false;
    uint16_t usage = 0;
    uint8_t mods = 0;
    Picos release_at = 0;  // emulated
  } tap_;

  uint64_t frames_in_ = 0, frames_drawn_ = 0, bytes_ = 0, cells_converted_ = 0, cells_sent_ = 0;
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
  terminal::PictureOptions picture;
  picture.graphics_w = picture.graphics_h = kDefaultGraphics;
  Probe(kitty_keys_, sixel);
  picture.sextants = options.symbols == TerminalSymbols::Sextants ||
                     (options.symbols == TerminalSymbols::Auto && TerminalDrawsSextants(std::getenv));
  if (kitty_keys_) {
    // Disambiguate (1), report event types (2), every key as a sequence (8).
    tty_.SetKeyboardMode("\x1b[>11u", "\x1b[<u");
    decoder_.SetEventTypes(true);
  }
  ChafaTermDb* db = chafa_term_db_get_default();
  info_ = chafa_term_db_detect(db, environ);
  const Form form = Choose(options.form, sixel);
  if (form == Form::Sixel) {
    ProbeGraphics(picture);
  }
  // A forced form needs its sequences even where the terminal's entry lacks them.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info_, fallback);
  chafa_term_info_unref(fallback);
  picture_ = std::make_unique<terminal::Picture>(form, info_, picture);
  picture_->Layout(tty_.Size());
  return true;
}

void TerminalDisplay::Ask(std::string_view queries, const std::function<void(const KeyEvent&)>& answer) {
  if (!tty_.HasInput() || !tty_.WriteAll(queries, kProbeWait)) {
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
    const long n = tty_.Read(buf, sizeof buf);
    if (n <= 0) {
      continue;
    }
    decoder_.Feed(std::string_view(buf, static_cast<size_t>(n)), now, events);
    bool answered = false;
    for (const KeyEvent& e : events) {
      if (e.kind != KeyEvent::Kind::Report) {
        keys_.push_back(e);  // typed while we asked: delivered at the first wait
        continue;
      }
      answer(e);
      answered = answered || e.final == 'c';
    }
    events.clear();
    if (answered) {
      break;
    }
  }
}

void TerminalDisplay::Probe(bool& kitty_keys, bool& sixel) {
  // The keyboard-flags query is answered only by terminals that know the
  // protocol; every terminal answers the device-attributes query, so its
  // answer ends the wait.
  Ask("\x1b[?u\x1b[c", [&](const KeyEvent& e) {
    if (e.final == 'u') {
      kitty_keys = true;
    } else if (e.final == 'c') {
      // Attribute 4 of the primary device attributes: sixel graphics.
      sixel = std::find(e.params.begin() + (e.params.empty() ? 0 : 1), e.params.end(), 4) != e.params.end();
    }
  });
}

void TerminalDisplay::ProbeGraphics(terminal::PictureOptions& picture) {
  // XTSMGRAPHICS: the colour registers and the largest sixel image, asked
  // with the value argument that xterm wants even to read them. Asked only
  // of a terminal that takes sixels (another may call it a bad sequence).
  Ask("\x1b[?1;1;0S\x1b[?2;1;0S\x1b[c", [&](const KeyEvent& e) {
    // CSI ? item ; 0 (success) ; values S
    if (e.final != 'S' || e.params.size() < 3 || e.params[1] != 0) {
      return;
    }
    if (e.params[0] == 1 && e.params[2] > 0) {
      picture.registers = std::min(e.params[2], 256);
    } else if (e.params[0] == 2 && e.params.size() >= 4 && e.params[2] > 0 && e.params[3] > 0) {
      picture.graphics_w = e.params[2];
      picture.graphics_h = e.params[3];
    }
  });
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
  latest_.palette_changes = frame.palette_changes;
  latest_.border = frame.border;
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
      // cut off (a sequence it stood in was ended when the terminal was
      // given back; a kitty upload it left open is ended before the next
      // picture), and the whole picture is drawn again.
      if (picture_->form() == terminal::Form::Kitty && !out_.empty()) {
        pending_close_ = std::string(picture_->CutAt(out_done_).close);
      }
      out_.clear();
      out_done_ = 0;
      tty_.SetInsideString(false);
      picture_->Forget();
      fresh_ = true;
    }
    if (e.resized) {
      picture_->Layout(tty_.Size());
      fresh_ = true;
    }
  }
  if (wall - last_keep_raw_ >= kKeepRawGap) {
    last_keep_raw_ = wall;
    tty_.KeepRaw();
  }
  WriteSome(wall);
  if (credit_wall_ == 0) {
    credit_ns_ = kBurst;
  } else {
    credit_ns_ = std::min(kBurst, credit_ns_ + static_cast<double>(wall - credit_wall_) * Share());
  }
  credit_wall_ = wall;
  if (out_.empty() && fresh_ && have_frame_ && wall >= DrawDue(wall)) {
    fresh_ = false;
    const Nanos cpu0 = ThreadCpu();
    const Nanos t0 = WallNow();
    out_.swap(pending_close_);
    pending_close_.clear();
    const size_t before = out_.size();
    picture_->Draw(latest_, out_);
    cells_converted_ += picture_->LastConverted();
    cells_sent_ += picture_->LastSent();
    credit_ns_ -= static_cast<double>(ThreadCpu() - cpu0);
    if (out_.size() > before) {
      ++frames_drawn_;
      bytes_ += out_.size();
      out_started_ = t0;
      // Never more often than the terminal takes them, nor than it can show.
      next_send_ = t0 + std::max(kMinInterval, static_cast<Nanos>(cost_ns_));
      WriteSome(WallNow());
    }
  }
}

double TerminalDisplay::Share() const {
  return picture_->form() == terminal::Form::Kitty || picture_->form() == terminal::Form::Sixel ? kImageShare
                                                                                                : kSymbolShare;
}

Nanos TerminalDisplay::DrawDue(Nanos wall) const {
  // Nor so often that drawing (converting, and handing the bytes to the
  // kernel, however many writes that takes) takes more than its share.
  const Nanos owed = credit_ns_ < 0 ? static_cast<Nanos>(-credit_ns_ / Share()) : 0;
  return std::max(next_send_, wall + owed);
}

void TerminalDisplay::WriteSome(Nanos wall) {
  if (out_.empty()) {
    return;
  }
  const Nanos cpu0 = ThreadCpu();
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
    break;  // full: the rest goes when the terminal takes it
  }
  credit_ns_ -= static_cast<double>(ThreadCpu() - cpu0);
  if (out_done_ < out_.size()) {
    tty_.SetInsideString(picture_->InsideString(out_done_));
    return;
  }
  tty_.SetInsideString(false);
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
    if (out_.empty() && fresh_ && have_frame_) wake = std::min(wake, DrawDue(wall));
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
    long n = 0;
    while ((n = tty_.Read(buf, sizeof buf)) > 0) {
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
  if (finished_) {
    return;
  }
  finished_ = true;
  end_deadline_ = WallNow() + kEndWait;
  bool inside = false;
  if (!out_.empty()) {
    // The picture in flight goes out whole if the terminal takes it in
    // time; else the sequence it stands in is finished and an upload it
    // leaves open abandoned, so that nothing is left open for the sequences
    // that give the terminal back.
    out_done_ += tty_.Write(std::string_view(out_).substr(out_done_), kFlushWait);
    if (out_done_ < out_.size()) {
      const terminal::Picture::Cut cut = picture_->CutAt(out_done_);
      std::string tail = out_.substr(out_done_, cut.finish_at - out_done_);
      tail += cut.close;
      // The tail is one chunk at most, but a slow link may take it in more
      // than kCloseWait: whatever of it is left is inside a string (the
      // rest of the one in flight, or the abandoning command), so it goes
      // on within the end's own wait, and nothing else may follow until it
      // is whole.
      size_t written = tty_.Write(tail, kCloseWait);
      if (written < tail.size()) {
        written += tty_.Write(std::string_view(tail).substr(written), end_deadline_ - WallNow());
      }
      inside = written < tail.size();
    }
    tty_.SetInsideString(inside);
    out_.clear();
    out_done_ = 0;
  }
  if (!inside) {
    // Never begun inside a string left open: giving the terminal back
    // closes that one first, and a delete inside it would be its payload.
    std::string last = pending_close_;
    picture_->Farewell(last);
    tty_.Write(last, end_deadline_ - WallNow());
  }
  const terminal::WindowSize size = tty_.Size();
  tty_.Close();
  if (options_.stats && picture_) {
    const double wall = have_base_ ? static_cast<double>(WallNow() - first_wall_) * 1e-9 : 0.0;
    const scale::Rect& a = picture_->Covered();
    const bool known = size.cell_w > 0 && size.cell_h > 0;
    char cells[64];
    if (known) {
      std::snprintf(cells, sizeof cells, "of %dx%d pixels", size.cell_w, size.cell_h);
    } else {
      std::snprintf(cells, sizeof cells, "of a size it does not say (taken as 1:2)");
    }
    char image[96] = "";
    if (picture_->form() == terminal::Form::Sixel) {
      std::snprintf(image, sizeof image, " (an image of %dx%d pixels)", picture_->ImageWidth(),
                    picture_->ImageHeight());
    }
    const double drawn = static_cast<double>(frames_drawn_);
    char line[512];
    std::snprintf(line, sizeof line,
                  "terminal: %s in %dx%d cells %s, picture %dx%d cells at %d,%d%s; %llu frames in, %llu drawn "
                  "(%.2f/s), %llu bytes written (%.0f a drawn frame), %.1f symbol cells converted and %.1f sent a "
                  "drawn frame\n",
                  terminal::FormName(picture_->form()), size.cols, size.rows, cells, a.w, a.h, a.x, a.y, image,
                  static_cast<unsigned long long>(frames_in_), static_cast<unsigned long long>(frames_drawn_),
                  wall > 0 ? drawn / wall : 0.0, static_cast<unsigned long long>(bytes_),
                  frames_drawn_ ? static_cast<double>(bytes_) / drawn : 0.0,
                  frames_drawn_ ? static_cast<double>(cells_converted_) / drawn : 0.0,
                  frames_drawn_ ? static_cast<double>(cells_sent_) / drawn : 0.0);
    if (!WriteAtEnd(STDERR_FILENO, line)) {
      std::fputs(line, stderr);
    }
  }
}

bool TerminalDisplay::WriteAtEnd(int fd, std::string_view text) {
  if (!finished_ || !tty_.Writes(fd)) {
    return false;
  }
  tty_.Write(text, end_deadline_ - WallNow());
  return true;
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
