#include "posix/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace novra {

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
  int changes = std::abs(ticks);
  std::uint32_t last = TicksOfDay(Now());
  while (changes > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint32_t current = TicksOfDay(Now());
    if (current != last) {
      last = current;
      --changes;
    }
  }
}

}  // namespace novra
