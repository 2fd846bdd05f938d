#include "platform/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace novra {

std::uint32_t TicksOfDay(const LocalDateTime& time) {
  const std::int64_t micros =
      ((time.hour * 60LL + time.minute) * 60LL + time.second) * 1000000LL + time.microsecond;
  const std::int64_t ticks = micros * 1193182LL / (65536LL * 1000000LL);
  // The PC's count wraps at 1,573,040; the last two and a half ticks of the
  // exact rate fold into the day's last tick.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ticks, kTicksPerDay - 1));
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
