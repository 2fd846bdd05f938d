#include "platform/clock.h"

#include <algorithm>

namespace novra {

std::uint32_t TicksOfDay(const LocalDateTime& time) {
  const std::int64_t micros =
      ((time.hour * 60LL + time.minute) * 60LL + time.second) * 1000000LL + time.microsecond;
  const std::int64_t ticks = micros * kTimerHz / (kTimerCountsPerTick * 1000000LL);
  // The PC's count wraps at 1,573,040; the last two and a half ticks of the
  // exact rate fold into the day's last tick.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ticks, kTicksPerDay - 1));
}

}  // namespace novra
