#include "posix/clock_posix.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace novra {

namespace {

std::int64_t MonotonicMicros(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

PosixClock::PosixClock()
    : startMicrosOfDay_(MicrosOfDay(Now())),
      startMonotonicMicros_(MonotonicMicros(CLOCK_MONOTONIC)) {}

std::int64_t PosixClock::ElapsedMicros(bool recent) {
  const std::int64_t elapsed =
      MonotonicMicros(recent ? CLOCK_MONOTONIC_COARSE : CLOCK_MONOTONIC) - startMonotonicMicros_;
  // The coarse reading may be behind an exact one taken just before it.
  latestElapsedMicros_ = std::max(latestElapsedMicros_, elapsed);
  return latestElapsedMicros_;
}

std::int64_t PosixClock::CarriedOnMicros() {
  return CarriedOnMicrosOfDay(startMicrosOfDay_, ElapsedMicros(false));
}

std::uint32_t PosixClock::TickCount() {
  return TicksOfDayMicros(CarriedOnMicros());
}

std::uint32_t PosixClock::RecentTickCount() {
  // The coarse reading moves once a kernel tick; prints come far more often.
  const std::int64_t elapsed = ElapsedMicros(true);
  if (elapsed != recentElapsedMicros_) {
    recentElapsedMicros_ = elapsed;
    recentTickCount_ = TicksOfDayMicros(CarriedOnMicrosOfDay(startMicrosOfDay_, elapsed));
  }
  return recentTickCount_;
}

LocalDateTime PosixClock::Now() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return LocalDateTime{local.tm_year + 1900,
                       local.tm_mon + 1,
                       local.tm_mday,
                       local.tm_hour,
                       local.tm_min,
                       local.tm_sec,
                       static_cast<int>(now.tv_usec)};
}

LocalDateTime PosixClock::LocalTimeAt(std::int64_t unixSeconds) {
  const auto moment = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&moment, &local) == nullptr) return LocalDateTime{};
  return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}

void PosixClock::TickDelay(int ticks) {
  const std::int64_t changes = std::abs(ticks);
  if (changes == 0) return;
  const std::int64_t now = CarriedOnMicros();
  // The count has changed that many times once the tick that many ahead
  // begins. One sleep, never a spin.
  const std::int64_t wake = TickStartMicros(std::int64_t{TicksOfDayMicros(now)} + changes);
  std::this_thread::sleep_for(std::chrono::microseconds(std::max<std::int64_t>(0, wake - now)));
}

}  // namespace novra
