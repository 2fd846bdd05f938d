#include "posix/terminal_display.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "console/cp437.h"
#include "posix/bounded_write.h"
#include "posix/signals.h"

namespace novra {

namespace {

// How long one flush may wait for a terminal that does not take its bytes;
// after that the rest is kept for the next flush, which does not wait at all
// until the terminal has caught up.
constexpr int kFlushWaitMs = 250;
// Bytes kept for a terminal that stopped reading; past this they are dropped
// and the terminal gets a full redraw once it reads again.
constexpr std::size_t kMaxPending = 256 * 1024;
// The host's log may be a pipe that nobody reads: a line it does not take
// within this time is dropped with every later one, so that no ending (the
// error trap's included) waits on it.
constexpr auto kEchoWait = std::chrono::milliseconds(1000);

// xterm sends Alt and Meta keys as ESC + key only when asked (by default it
// sets the eighth bit, which reads as a letter such as "\u00E8"): asked for
// while the door has the terminal, its own settings saved and given back.
// Terminals without these modes ignore them.
constexpr std::string_view kAltSendsEscape = "\x1b[?1036;1039s\x1b[?1036;1039h";
constexpr std::string_view kAltModesBack = "\x1b[?1036;1039r";
// What a crash sends before the process dies: CAN ends a sequence left half
// sent, then the colours and xterm's own Alt keys are given back.
constexpr std::string_view kCrashFarewell = "\x18\x1b[0m\x1b[?1036;1039r";

}  // namespace

TerminalDisplay::TerminalDisplay(std::shared_ptr<SysopTerminal> terminal, bool monochrome,
                                 int echoDescriptor, std::chrono::milliseconds noticeTime)
    : terminal_(std::move(terminal)),
      monochrome_(monochrome),
      echoDescriptor_(echoDescriptor),
      noticeTime_(noticeTime),
      awaitingStandardStreams_(terminal_ && terminal_->StandardStreams()) {}

TerminalDisplay::~TerminalDisplay() {
  SetEmergencySysopFarewell({});
  if (Headless()) return;
  if (drewAnything_ && terminal_->Raw()) {
    std::string back = "\x1b[0m";
    if (altModesSet_) back.append(kAltModesBack);
    Send(back, kFlushWaitMs);
  }
  terminal_->RestoreMode();
}

bool TerminalDisplay::Headless() const {
  return !terminal_ || terminal_->Gone();
}

void TerminalDisplay::Flush(const Screen& screen) {
  // Not in the door's mode: the terminal belongs to the shell for now.
  if (Headless() || !terminal_->Raw() || awaitingStandardStreams_) return;
  if (terminal_->TakeScreenLost()) shown_.valid = false;
  if (TakeContinueSignal()) {
    // Stopped and continued: the terminal had its own modes meanwhile.
    shown_.valid = false;
    altModesSet_ = false;
  }
  std::string out;
  if (!altModesSet_) {
    out.append(kAltSendsEscape);
    altModesSet_ = true;
    SetEmergencySysopFarewell(kCrashFarewell);
  }
  if (cancelSequence_) {
    // CAN ends whatever sequence a dropped remainder left half sent.
    out.push_back('\x18');
    cancelSequence_ = false;
    shown_.valid = false;
  }
  TakeResizeSignal();
  const TerminalSize size = terminal_->Size();
  RenderScreenChanges(shown_, screen, size, monochrome_, out, Notice(size));
  // Even with nothing new, what a slow terminal has not taken yet goes now.
  if (out.empty() && pendingStart_ == pending_.size()) return;
  drewAnything_ = true;
  Send(out, stalled_ ? 0 : kFlushWaitMs);
}

int TerminalDisplay::WaitLimitMs() const {
  if (Headless()) return -1;
  // A redraw owed (the door continued after a stop, its terminal was
  // resized, the shell drew on it, a sequence to cancel) is due at once.
  if (terminal_->Raw() && !awaitingStandardStreams_ &&
      (ContinueSignalPending() || ResizeSignalPending() || terminal_->ScreenLost() ||
       cancelSequence_)) {
    return 0;
  }
  int limit = stalled_ ? kTickMilliseconds : -1;
  if (noticeShown_ && terminal_->Raw() && !awaitingStandardStreams_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                          noticeUntil_ - std::chrono::steady_clock::now())
                          .count();
    const int untilGone = static_cast<int>(std::max<decltype(left)>(left, 0));
    if (limit < 0 || untilGone < limit) limit = untilGone;
  }
  return limit;
}

std::string TerminalDisplay::Notice(TerminalSize size) {
  const auto now = std::chrono::steady_clock::now();
  noticeShown_ = false;
  if (!noticeGiven_) {
    if (SmallTerminalNotice(size).empty()) return {};
    // Once per run: the sysop knows after that.
    noticeGiven_ = true;
    noticeUntil_ = now + noticeTime_;
  } else if (now >= noticeUntil_) {
    return {};
  }
  std::string notice = SmallTerminalNotice(size);
  noticeShown_ = !notice.empty();
  return notice;
}

void TerminalDisplay::Send(std::string_view bytes, int waitMs) {
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  pending_.append(bytes);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (pendingStart_ < pending_.size() && !Headless()) {
    const ssize_t written = ::write(terminal_->Descriptor(), pending_.data() + pendingStart_,
                                    pending_.size() - pendingStart_);
    if (written > 0) {
      pendingStart_ += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      terminal_->MarkLost();  // hung up or gone: the door goes on headless
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd wait{terminal_->Descriptor(), POLLOUT, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready > 0 && (wait.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      terminal_->MarkLost();
      break;
    }
  }
  if (Headless()) {
    pending_.clear();
    pendingStart_ = 0;
    return;
  }
  stalled_ = pendingStart_ < pending_.size();
  if (pending_.size() - pendingStart_ > kMaxPending) {
    pending_.clear();
    pendingStart_ = 0;
    cancelSequence_ = true;
  }
}

void TerminalDisplay::Suspend() {
  if (Headless() || !terminal_->Raw()) return;
  // What the door drew last (the shell's notice) must be there before the
  // shell starts writing, and the shell gets the terminal's own Alt keys.
  Send(altModesSet_ ? kAltModesBack : std::string_view{}, kFlushWaitMs * 4);
  altModesSet_ = false;
  SetEmergencySysopFarewell({});
  terminal_->RestoreMode();
}

void TerminalDisplay::Resume(const Screen& screen) {
  if (Headless()) return;
  terminal_->EnterRawMode();
  shown_.valid = false;
  Flush(screen);
}

void TerminalDisplay::EchoLine(std::string_view text) {
  if ((!Headless() && !awaitingStandardStreams_) || echoDescriptor_ < 0) return;
  // Glyphs, not bytes: a control byte in the text must not reach a terminal
  // that may be behind standard error.
  std::string line = Cp437ToUtf8(text);
  line.push_back('\n');
  if (!WriteWithin(echoDescriptor_, line, kEchoWait)) echoDescriptor_ = -1;  // stuck or gone
}

void TerminalDisplay::ReleaseStandardStreams() {
  if (Headless() || !terminal_->StandardStreams()) return;
  pending_.clear();
  pendingStart_ = 0;
  terminal_->Release();
}

}  // namespace novra
