#include "platform/clock.h"

#include <algorithm>

namespace novra {

std::int64_t MicrosOfDay(const LocalDateTime& time) {
  return ((time.hour * 60LL + time.minute) * 60LL + time.second) * 1000000LL + time.microsecond;
}

std::int64_t TickStartMicros(std::int64_t tick) {
  if (tick >= kTicksPerDay) return kMicrosPerDay + TickStartMicros(tick - kTicksPerDay);
  return (tick * kTimerCountsPerTick * 1000000LL + kTimerHz - 1) / kTimerHz;
}

std::uint32_t TicksOfDay(const LocalDateTime& time) {
  return TicksOfDayMicros(MicrosOfDay(time));
}

std::int64_t CarriedOnMicrosOfDay(std::int64_t startMicrosOfDay, std::int64_t elapsedMicros) {
  const std::int64_t micros = (startMicrosOfDay + elapsedMicros) % kMicrosPerDay;
  return micros < 0 ? micros + kMicrosPerDay : micros;
}

std::uint32_t TicksOfDayMicros(std::int64_t micros) {
  const std::int64_t ticks = micros * kTimerHz / (kTimerCountsPerTick * 1000000LL);
  // The PC's count wraps at 1,573,040; the last two and a half ticks of the
  // exact rate fold into the day's last tick.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ticks, kTicksPerDay - 1));
}

}  // namespace novra
