#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace novra {

// The system's local clock. The tick count starts from the time of day at
// construction and runs on the monotonic clock.
class PosixClock final : public Clock {
 public:
  PosixClock();
  LocalDateTime Now() override;
  LocalDateTime LocalTimeAt(std::int64_t unixSeconds) override;
  std::uint32_t TickCount() override;
  // The monotonic clock's coarse reading: no time-stamp counter is read, and
  // it lags by one kernel tick (a few milliseconds) at most.
  std::uint32_t RecentTickCount() override;
  void TickDelay(int ticks) override;

 private:
  // Microseconds on the monotonic clock since construction, exactly or as
  // of its latest kernel tick; never less than an earlier reading.
  std::int64_t ElapsedMicros(bool recent);
  // Microseconds since midnight by the tick count's reckoning.
  std::int64_t CarriedOnMicros();

  std::int64_t startMicrosOfDay_;
  std::int64_t startMonotonicMicros_;
  std::int64_t latestElapsedMicros_ = 0;
  std::int64_t recentElapsedMicros_ = -1;
  std::uint32_t recentTickCount_ = 0;
};

}  // namespace novra
