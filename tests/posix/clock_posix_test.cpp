#include "posix/clock_posix.h"

#include <gtest/gtest.h>

#include <chrono>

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

// Mixing the cheaper reading with the exact one, the count never goes back
// (a step back shows as nearly a whole day forward). Only that is asserted:
// how far apart two readings are depends on how the test is scheduled.
TEST(PosixClock, TheRecentCountNeverGoesBackBeforeTheExactOne) {
  PosixClock clock;
  const auto forward = [](std::uint32_t from, std::uint32_t to) {
    return (to + kTicksPerDay - from) % kTicksPerDay;  // across midnight too
  };
  constexpr std::uint32_t kBack = kTicksPerDay / 2;
  std::uint32_t latest = clock.TickCount();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    const std::uint32_t exact = clock.TickCount();
    const std::uint32_t recent = clock.RecentTickCount();
    ASSERT_LT(forward(latest, exact), kBack);
    ASSERT_LT(forward(exact, recent), kBack) << "a recent count behind the exact one before it";
    latest = recent;
  }
  clock.TickDelay(2);
  const std::uint32_t after = clock.TickCount();
  EXPECT_GE(forward(latest, after), 2u);
  EXPECT_LT(forward(after, clock.RecentTickCount()), kBack);
}

}  // namespace
}  // namespace novra
