#pragma once

#include "platform/clock.h"

namespace novra {

// The system's local clock.
class PosixClock final : public Clock {
 public:
  LocalDateTime Now() override;
  LocalDateTime LocalTimeAt(std::int64_t unixSeconds) override;
  void TickDelay(int ticks) override;
};

}  // namespace novra
