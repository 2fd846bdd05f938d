#include "support/fake_platform.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "errors/door_error.h"
#include "posix/sqlite_database.h"

namespace novra::testing {

namespace {

std::int64_t ToMicros(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                      std::chrono::day{static_cast<unsigned>(t.day)}};
  const std::int64_t days = day.time_since_epoch().count();
  return days * kMicrosPerDay + ((t.hour * 60LL + t.minute) * 60LL + t.second) * 1000000LL +
         t.microsecond;
}

// The microsecond at which tick number `tick` of a day begins.
std::int64_t TickStart(std::int64_t tick) {
  return TickStartMicros(tick);
}

}  // namespace

FakeClock::FakeClock(LocalDateTime start) : start_(ToMicros(start)), now_(start_) {}

namespace {

// Microseconds since 1970-01-01 00:00 as a date and time of day.
LocalDateTime FromMicros(std::int64_t micros) {
  using namespace std::chrono;
  const std::int64_t days =
      micros >= 0 ? micros / kMicrosPerDay : -((-micros + kMicrosPerDay - 1) / kMicrosPerDay);
  const std::int64_t ofDay = micros - days * kMicrosPerDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  LocalDateTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.hour = static_cast<int>(ofDay / 3600000000LL);
  t.minute = static_cast<int>(ofDay / 60000000LL % 60);
  t.second = static_cast<int>(ofDay / 1000000LL % 60);
  t.microsecond = static_cast<int>(ofDay % 1000000LL);
  return t;
}

}  // namespace

LocalDateTime FakeClock::Now() {
  return FromMicros(now_ + wallStep_);
}

std::uint32_t FakeClock::TickCount() {
  return TicksOfDay(FromMicros(now_));
}

LocalDateTime FakeClock::LocalTimeAt(std::int64_t unixSeconds) {
  return FromMicros((unixSeconds + utcOffsetMinutes * 60LL) * 1000000LL);
}

void FakeClock::AdvanceOneTick() {
  const std::int64_t dayStart = now_ / kMicrosPerDay * kMicrosPerDay;
  const std::int64_t tick = static_cast<std::int64_t>(TickCount());
  std::int64_t next = dayStart + TickStart(tick + 1);
  if (tick + 1 >= kTicksPerDay) next = dayStart + kMicrosPerDay;
  Advance(next - now_);
}

void FakeClock::TickDelay(int ticks) {
  CountWait();
  for (int i = ticks < 0 ? -ticks : ticks; i > 0; --i) AdvanceOneTick();
}

void FakeClock::AdvanceToEventOr(std::int64_t microseconds) {
  if (!timed_.empty() && timed_.begin()->first <= now_ + microseconds) {
    Advance(std::max<std::int64_t>(0, timed_.begin()->first - now_));
    return;
  }
  Advance(microseconds);
}

void FakeClock::Advance(std::int64_t microseconds) {
  const std::int64_t target = now_ + microseconds;
  // Run due events in time order, each at its own time.
  while (!timed_.empty() && timed_.begin()->first <= target) {
    auto node = timed_.extract(timed_.begin());
    if (node.key() > now_) now_ = node.key();
    node.mapped()();
  }
  if (target > now_) now_ = target;
}

void FakeClock::Set(LocalDateTime time) {
  now_ = ToMicros(time);
  wallStep_ = 0;
  RunDue();
}

void FakeClock::At(double secondsFromStart, std::function<void()> action) {
  timed_.emplace(start_ + static_cast<std::int64_t>(secondsFromStart * 1e6), std::move(action));
  RunDue();
}

void FakeClock::AfterWaits(int waits, std::function<void()> action) {
  afterWaits_.emplace(waits_ + waits, std::move(action));
}

void FakeClock::CountWait() {
  ++waits_;
  while (!afterWaits_.empty() && afterWaits_.begin()->first <= waits_) {
    auto node = afterWaits_.extract(afterWaits_.begin());
    node.mapped()();
  }
}

void FakeClock::RunDue() {
  while (!timed_.empty() && timed_.begin()->first <= now_) {
    auto node = timed_.extract(timed_.begin());
    node.mapped()();
  }
}

std::optional<Key> FakeKeyboard::PollKey() {
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool FakeKeyboard::AltKeyNext() {
  if (keys_.empty() || !keys_.front().extended) return false;
  const int scan = keys_.front().code;
  return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
         (scan >= 120 && scan <= 131);
}

void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) keys_.push_back(ByteKey(c));
}

void FakeKeyboard::PressAlt(int scanCode) {
  PressExtended(scanCode);
}

void FakeKeyboard::PressExtended(int scanCode) {
  keys_.push_back(ExtendedKey(scanCode));
}

void FakeDisplay::Flush(const Screen& screen) {
  last = screen;
  ++flushes;
  dueAtNextFlush = false;
}

void FakeDisplay::Resume(const Screen& screen) {
  ++resumes;
  Flush(screen);
}

void FakeLineEnd::WhenReceived(std::string trigger, std::function<void()> action) {
  replies.push_back(Reply{std::move(trigger), fromDoor.size(), std::move(action)});
}

namespace {

void AnswerFrom(FakeLineEnd& caller, const std::shared_ptr<const std::vector<CallerStep>>& steps,
                std::size_t next) {
  if (next >= steps->size()) return;
  // The end outlives its replies, so the step holds it by reference.
  caller.WhenReceived((*steps)[next].trigger, [&caller, steps, next] {
    caller.Send((*steps)[next].reply);
    AnswerFrom(caller, steps, next + 1);
  });
}

}  // namespace

void AnswerInTurn(FakeLineEnd& caller, std::vector<CallerStep> steps) {
  AnswerFrom(caller, std::make_shared<const std::vector<CallerStep>>(std::move(steps)), 0);
}

void FakeLine::Send(std::string_view bytes, bool giveUpOnCarrierLoss) {
  if (!end_->carrier && giveUpOnCarrierLoss) return;
  if (end_->gathers) {
    end_->gathered.append(bytes);
    return;
  }
  Deliver(bytes);
}

void FakeLine::Flush() {
  if (end_->gathered.empty()) return;
  if (end_->whileFlushing) end_->whileFlushing();
  const std::string bytes = std::move(end_->gathered);
  end_->gathered.clear();
  Deliver(bytes);
}

void FakeLineEnd::AnswerSyncMark() {
  Send(std::string{static_cast<char>(kTelnetIac), static_cast<char>(kTelnetWont),
                   static_cast<char>(kTelnetOptionTimingMark)});
}

void FakeLine::Deliver(std::string_view bytes) {
  end_->fromDoor.append(bytes);
  // Replies may register further replies; take the due ones out first.
  for (std::size_t i = 0; i < end_->replies.size();) {
    auto& reply = end_->replies[i];
    if (end_->fromDoor.find(reply.trigger, reply.from) != std::string::npos) {
      auto action = std::move(reply.action);
      end_->replies.erase(end_->replies.begin() + static_cast<std::ptrdiff_t>(i));
      action();
    } else {
      ++i;
    }
  }
}

void FakeLine::Receive(bool /*askNow*/) {
  if (inbox_ == nullptr) return;
  const std::span<std::uint8_t> room = inbox_->Room();
  const std::size_t n = std::min(room.size(), end_->toDoor.size());
  std::copy_n(end_->toDoor.begin(), n, room.begin());
  end_->toDoor.erase(end_->toDoor.begin(), end_->toDoor.begin() + static_cast<std::ptrdiff_t>(n));
  inbox_->count += n;
}

void FakeLine::SetDtr(bool on) {
  // As on the real lines: what was said before the hang-up goes first, and
  // nothing after it reaches the caller.
  if (!on && !end_->hungUpAt) {
    Flush();
    end_->hungUpAt = end_->fromDoor.size();
  }
  end_->dtr = on;
  end_->dtrChanges.push_back(on);
}

std::unique_ptr<CommLine> FakeLineProvider::OpenInheritedLine(int handshake) {
  caller->open = true;
  caller->inherited = true;
  caller->handshake = handshake;
  return std::make_unique<FakeLine>(caller);
}

std::unique_ptr<CommLine> FakeLineProvider::OpenSerialDevice(int port, int, int handshake) {
  if (!serialOpens) {
    throw DoorError(ErrorCode::DeviceUnavailable,
                    "open /dev/ttyS" + std::to_string(port - 1) + ": No such file or directory");
  }
  caller->open = true;
  caller->inherited = false;
  caller->port = port;
  caller->handshake = handshake;
  return std::make_unique<FakeLine>(caller);
}

WaitOutcome FakeMultitasker::ReleaseTimeSlice(std::span<const int>, std::span<const int>,
                                              int timeoutMs) {
  ++releases;
  lastTimeoutMs = timeoutMs;
  if (timeoutMs == 0) ++zeroTimeouts;
  clock_.CountWait();
  if (sleepsUntilDue && timeoutMs >= 0) {
    clock_.AdvanceToEventOr(std::int64_t{timeoutMs} * 1000);
  } else {
    clock_.AdvanceOneTick();
  }
  return WaitOutcome{mayHaveInput, mayHaveHungUp};
}

void FakeShell::RunInteractive() {
  ++runs;
  if (fails) throw DoorError(ErrorCode::IllegalFunctionCall, "shell cannot start");
  if (whileInside) whileInside();
  clock_.AdvanceSeconds(secondsInside);
}

namespace {

class FailingSqlDatabase final : public SqlDatabase {
 public:
  FailingSqlDatabase(std::unique_ptr<SqlDatabase> real, const FakeSqlDatabases& fake)
      : real_(std::move(real)), fake_(fake) {}
  void ForEachRow(std::string_view query, std::span<const std::string_view> parameters,
                  const std::function<void(std::span<const std::string_view>)>& visitor) override {
    int rows = 0;
    const auto check = [this, &rows] {
      if (fake_.failQueryWith && rows >= fake_.failAfterRows) {
        throw DoorError(*fake_.failQueryWith, "injected query failure");
      }
    };
    check();
    real_->ForEachRow(query, parameters, [&](std::span<const std::string_view> columns) {
      visitor(columns);
      ++rows;
      check();
    });
  }

 private:
  std::unique_ptr<SqlDatabase> real_;
  const FakeSqlDatabases& fake_;
};

}  // namespace

std::unique_ptr<SqlDatabase> FakeSqlDatabases::OpenReadOnly(const std::filesystem::path& path,
                                                            std::chrono::milliseconds busyWait) {
  ++opens;
  lastBusyWait = busyWait;
  if (failOpenWith) throw DoorError(*failOpenWith, "injected open failure");
  return std::make_unique<FailingSqlDatabase>(SqliteDatabases().OpenReadOnly(path, busyWait),
                                              *this);
}

std::filesystem::path FakeSqlDatabases::LogPath(const std::filesystem::path& path) {
  return SqliteDatabases().LogPath(path);
}

std::optional<std::string> FakeEnvironment::Get(std::string_view name) {
  const auto found = variables_.find(name);
  if (found == variables_.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

FakePlatform::FakePlatform(std::filesystem::path workingDirectory, Keyboard* ownKeyboard,
                           Display* ownDisplay)
    : platform{clock,
               ownKeyboard != nullptr ? *ownKeyboard : keyboard,
               ownDisplay != nullptr ? *ownDisplay : display,
               lines,
               multitasker,
               shell,
               signals,
               files,
               databases,
               environment,
               std::move(workingDirectory)} {}

std::string ScreenRow(const Screen& screen, int row) {
  return ScreenText(screen, row, 1, kScreenColumns);
}

std::string ScreenText(const Screen& screen, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length && c <= kScreenColumns; ++c) {
    text.push_back(static_cast<char>(screen.At(row, c).character));
  }
  return text;
}

}  // namespace novra::testing
