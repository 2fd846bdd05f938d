#include "posix/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace novra {

PosixClock::PosixClock()
    : startMicrosOfDay_(MicrosOfDay(Now())), startMonotonic_(std::chrono::steady_clock::now()) {}

std::int64_t PosixClock::CarriedOnMicros() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - startMonotonic_);
  return CarriedOnMicrosOfDay(startMicrosOfDay_, elapsed.count());
}

std::uint32_t PosixClock::TickCount() {
  return TicksOfDayMicros(CarriedOnMicros());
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
