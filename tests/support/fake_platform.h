#pragma once

// Fakes of every platform service, driven by a virtual clock, so that the
// whole door runs in-process: a scripted caller, a scripted keyboard, a
// display that keeps what it was shown, and a shell that only counts.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "errors/door_error.h"
#include "line/telnet_protocol.h"
#include "platform/platform.h"
#include "support/fake_files.h"

namespace novra::testing {

// A clock that moves only when the door waits (TickDelay, the idle release)
// or when a test moves it. Events scheduled at a time run when the clock
// reaches it.
class FakeClock final : public Clock {
 public:
  // Starts at the given local date and time.
  explicit FakeClock(LocalDateTime start = {2026, 12, 22, 12, 0, 0, 0});
  LocalDateTime Now() override;
  LocalDateTime LocalTimeAt(std::int64_t unixSeconds) override;
  // The tick count runs on the virtual time alone; a step of the wall clock
  // does not move it.
  std::uint32_t TickCount() override;
  void TickDelay(int ticks) override;

  // The zone of LocalTimeAt: minutes east of UTC, with no summer time.
  int utcOffsetMinutes = 0;

  // Moves the clock forward, running every event that falls due.
  void Advance(std::int64_t microseconds);
  void AdvanceSeconds(double seconds) { Advance(static_cast<std::int64_t>(seconds * 1e6)); }
  // Moves to the next tick boundary.
  void AdvanceOneTick();
  // Moves forward by at most this much, stopping at the first scheduled
  // event (which runs).
  void AdvanceToEventOr(std::int64_t microseconds);
  void Set(LocalDateTime time);
  // The wall clock jumps (summer time, the sysop setting the clock): Now()
  // moves by this much, the time that passes does not.
  void StepWallClock(std::int64_t microseconds) { wallStep_ += microseconds; }
  // Microseconds since the clock started (for measuring waits).
  std::int64_t Elapsed() const { return now_ - start_; }
  std::int64_t NowMicros() const { return now_; }
  // Runs the action once the clock has moved this far past its start.
  void At(double secondsFromStart, std::function<void()> action);
  // Runs the action after the door has waited this many times more (each
  // TickDelay or idle release counts once). Lets scripts react to prompts.
  void AfterWaits(int waits, std::function<void()> action);
  std::int64_t WaitCount() const { return waits_; }
  void CountWait();

 private:
  void RunDue();
  std::int64_t start_ = 0;  // microseconds since 1970-01-01 00:00 local
  std::int64_t now_ = 0;
  std::int64_t wallStep_ = 0;
  std::int64_t waits_ = 0;
  std::multimap<std::int64_t, std::function<void()>> timed_;
  std::multimap<std::int64_t, std::function<void()>> afterWaits_;
};

// Keys the sysop types, already decoded (as the keyboard decoder gives them).
class FakeKeyboard final : public Keyboard {
 public:
  std::optional<Key> PollKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  bool AltKeyNext() override;
  // Each byte of text is one ordinary key.
  void Type(std::string_view text);
  // Alt + the key with this PC scan code (Alt-X is 45).
  void PressAlt(int scanCode);
  void PressExtended(int scanCode);
  std::size_t Pending() const { return keys_.size(); }

 private:
  std::deque<Key> keys_;
};

// The display that the tests read: the last screen flushed and the lines
// echoed for a host's log.
class FakeDisplay final : public Display {
 public:
  void Flush(const Screen& screen) override;
  void Suspend() override { ++suspends; }
  void Resume(const Screen& screen) override;
  bool Headless() const override { return headless; }
  void EchoLine(std::string_view text) override { echoed.emplace_back(text); }
  int DisplayClass() const override { return displayClass; }
  void TakeStandardStreams() override { standardStreamsTakenAt = echoed.size(); }
  // A change due at once, shown by the next flush (a notice whose time is
  // up): until then every wait is to end at once.
  int WaitLimitMs() const override { return dueAtNextFlush ? 0 : -1; }

  Screen last;
  int flushes = 0;
  int suspends = 0;
  int resumes = 0;
  bool headless = false;
  int displayClass = 6;
  bool dueAtNextFlush = false;
  std::vector<std::string> echoed;
  // How many lines had been echoed when the run took standard input and
  // output for the sysop's screen; nothing while it never did.
  std::optional<std::size_t> standardStreamsTakenAt;
};

// The caller's side of a line: what the caller sends, what the door sent.
struct FakeLineEnd {
  std::deque<std::uint8_t> toDoor;
  std::string fromDoor;
  bool carrier = true;
  bool dtr = true;
  std::vector<bool> dtrChanges;
  // How much of fromDoor had been sent when DTR first dropped: the bytes
  // after it go to a line that is hung up.
  std::optional<std::size_t> hungUpAt;
  std::string ReachedCaller() const { return fromDoor.substr(0, hungUpAt.value_or(fromDoor.size())); }
  bool open = false;
  bool closed = false;
  int handshake = -1;
  int port = -1;
  bool inherited = false;
  void Send(std::string_view bytes) { toDoor.insert(toDoor.end(), bytes.begin(), bytes.end()); }
  // With gathers, the door's sends wait in gathered until it flushes, as on
  // the real line; whileFlushing runs at each flush that has bytes to send
  // (a slow caller may move the clock there).
  bool gathers = false;
  std::string gathered;
  std::function<void()> whileFlushing;
  // A telnet client: the door frames the line, its timing mark goes out in
  // the stream as kFakeSyncMark, and AnswerSyncMark answers it. The door's
  // answers to the client's own requests (its offers at open) go apart.
  bool telnet = false;
  std::string answers;
  void AnswerSyncMark();
  // Once the door has sent a text containing trigger (after this call), the
  // action runs: a caller that answers prompts.
  void WhenReceived(std::string trigger, std::function<void()> action);
  struct Reply {
    std::string trigger;
    std::size_t from;
    std::function<void()> action;
  };
  std::vector<Reply> replies;
};

// A caller that answers prompts in turn: each reply is sent once the door
// has sent its trigger after the reply before it.
struct CallerStep {
  std::string trigger;
  std::string reply;
};
void AnswerInTurn(FakeLineEnd& caller, std::vector<CallerStep> steps);

// A telnet timing-mark request as the door sends it.
inline constexpr char kFakeSyncMarkBytes[] = {static_cast<char>(kTelnetIac),
                                              static_cast<char>(kTelnetDo),
                                              static_cast<char>(kTelnetOptionTimingMark)};
inline constexpr std::string_view kFakeSyncMark(kFakeSyncMarkBytes, sizeof kFakeSyncMarkBytes);

class FakeLine final : public CommLine {
 public:
  explicit FakeLine(std::shared_ptr<FakeLineEnd> end) : end_(std::move(end)) {}
  void Send(std::string_view bytes, bool giveUpOnCarrierLoss) override;
  bool TakesBytes() const override { return !end_->hungUpAt && !end_->closed; }
  void SendAnswer(std::string_view bytes) override { end_->answers.append(bytes); }
  void ReceiveInto(LineInbox& inbox) override { inbox_ = &inbox; }
  void Receive(bool askNow) override;
  bool SpeaksTelnet() const override { return end_->telnet; }
  bool CarrierLost() override { return !end_->carrier; }
  void SetDtr(bool on) override;
  void PurgeInput() override {
    if (inbox_ != nullptr) inbox_->Clear();
  }
  void Close() override {
    Flush();
    end_->closed = true;
  }
  void Flush() override;

 private:
  // The bytes reach the caller: replies that wait for them run.
  void Deliver(std::string_view bytes);
  std::shared_ptr<FakeLineEnd> end_;
  LineInbox* inbox_ = nullptr;
};

class FakeLineProvider final : public LineProvider {
 public:
  bool InheritedLinePresent() override { return inheritedPresent; }
  std::unique_ptr<CommLine> OpenInheritedLine(int handshake) override;
  std::unique_ptr<CommLine> OpenSerialDevice(int port, int irq, int handshake) override;
  StreamsOwner StandardStreamsOwner() override { return standardStreamsOwner; }
  void TellStartFailure(std::string_view text) override { toldStartFailure += text; }

  bool inheritedPresent = true;
  StreamsOwner standardStreamsOwner = StreamsOwner::NoLine;
  std::string toldStartFailure;
  bool serialOpens = true;
  std::shared_ptr<FakeLineEnd> caller = std::make_shared<FakeLineEnd>();
};

// Each release of the time slice is one tick of virtual time.
class FakeMultitasker final : public Multitasker {
 public:
  explicit FakeMultitasker(FakeClock& clock) : clock_(clock) {}
  int Detect() override { return kind; }
  // Moves the clock on by one tick, or, with sleepsUntilDue, by the whole
  // timeout as a real release would when nothing arrives, ending early at
  // the first event the clock has scheduled.
  // Gives mayHaveInput and mayHaveHungUp.
  WaitOutcome ReleaseTimeSlice(std::span<const int>, std::span<const int>,
                               int timeoutMs) override;
  void ReleaseFreedMemory() override { ++memoryReleases; }
  int kind = 0;
  int memoryReleases = 0;
  std::uint32_t mayHaveInput = kMayAllHaveInput;
  bool mayHaveHungUp = true;
  int releases = 0;
  int lastTimeoutMs = 0;
  int zeroTimeouts = 0;  // releases that were to return at once
  bool sleepsUntilDue = false;

 private:
  FakeClock& clock_;
};

class FakeShell final : public Shell {
 public:
  explicit FakeShell(FakeClock& clock) : clock_(clock) {}
  void RunInteractive() override;
  int runs = 0;
  double secondsInside = 0;           // virtual time the sysop spends in the shell
  std::function<void()> whileInside;  // runs while the shell is open
  bool fails = false;

 private:
  FakeClock& clock_;
};

class FakeSignals final : public ProcessSignals {
 public:
  bool HangupRequested() override { return hangup; }
  bool LeaveRequested() override { return leave; }
  bool hangup = false;
  bool leave = false;
};

// The real SQLite reader, with a failure that a test can inject: at the
// open, or after some rows of a query.
class FakeSqlDatabases final : public SqlDatabases {
 public:
  std::unique_ptr<SqlDatabase> OpenReadOnly(const std::filesystem::path& path,
                                            std::chrono::milliseconds busyWait) override;
  std::filesystem::path LogPath(const std::filesystem::path& path) override;
  std::optional<ErrorCode> failOpenWith;
  std::optional<ErrorCode> failQueryWith;
  int failAfterRows = 0;
  int opens = 0;
  std::chrono::milliseconds lastBusyWait{0};
};

// Variables set by the test; an empty value counts as not set, as it does
// for the real environment.
class FakeEnvironment final : public Environment {
 public:
  std::optional<std::string> Get(std::string_view name) override;
  void Set(std::string name, std::string value) { variables_[std::move(name)] = std::move(value); }

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

// All fakes together, and the Platform that points at them.
struct FakePlatform {
  // A test may put a keyboard or a display of its own in the fakes' place.
  explicit FakePlatform(std::filesystem::path workingDirectory, Keyboard* ownKeyboard = nullptr,
                        Display* ownDisplay = nullptr);
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeDisplay display;
  FakeLineProvider lines;
  FakeMultitasker multitasker{clock};
  FakeShell shell{clock};
  FakeSignals signals;
  FakeFiles files;
  FakeSqlDatabases databases;
  FakeEnvironment environment;
  Platform platform;
};

// The text of one row of a screen (80 characters).
std::string ScreenRow(const Screen& screen, int row);
// The text of a span of cells of one row.
std::string ScreenText(const Screen& screen, int row, int column, int length);

}  // namespace novra::testing
