#include "posix/clock.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

// At start the tick count is the local time of day; then it runs on.
TEST(PosixClock, TheTickCountStartsFromTheTimeOfDay) {
  PosixClock clock;
  const std::uint32_t wall = TicksOfDay(clock.Now());
  const std::uint32_t ticks = clock.TickCount();
  // Within a tick, or just across midnight.
  const std::uint32_t apart = (ticks + kTicksPerDay - wall) % kTicksPerDay;
  EXPECT_TRUE(apart <= 1 || apart == kTicksPerDay - 1) << ticks << " against " << wall;
  clock.TickDelay(2);
  EXPECT_GE((clock.TickCount() + kTicksPerDay - ticks) % kTicksPerDay, 2u);
}

}  // namespace
}  // namespace novra
