#include "platform/clock.h"

#include <algorithm>

namespace novra {

std::int64_t MicrosOfDay(const LocalDateTime& time) {
  return ((time.hour * 60LL + time.minute) * 60LL + time.second) * 1000000LL + time.microsecond;
}

std::int64_t TickStartMicros(std::int64_t tick) {
  constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000LL;
  if (tick >= kTicksPerDay) return kMicrosPerDay + TickStartMicros(tick - kTicksPerDay);
  return (tick * kTimerCountsPerTick * 1000000LL + kTimerHz - 1) / kTimerHz;
}

std::uint32_t TicksOfDay(const LocalDateTime& time) {
  const std::int64_t micros = MicrosOfDay(time);
  const std::int64_t ticks = micros * kTimerHz / (kTimerCountsPerTick * 1000000LL);
  // The PC's count wraps at 1,573,040; the last two and a half ticks of the
  // exact rate fold into the day's last tick.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ticks, kTicksPerDay - 1));
}

}  // namespace novra
