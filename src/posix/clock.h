#pragma once

#include <chrono>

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
  void TickDelay(int ticks) override;

 private:
  // Microseconds since midnight by the tick count's reckoning.
  std::int64_t CarriedOnMicros() const;

  std::int64_t startMicrosOfDay_;
  std::chrono::steady_clock::time_point startMonotonic_;
};

}  // namespace novra
