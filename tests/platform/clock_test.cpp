#include "platform/clock.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

constexpr std::int64_t kSecond = 1000000;

std::uint32_t CarriedOnTicks(std::int64_t startMicrosOfDay, std::int64_t elapsedMicros) {
  return TicksOfDayMicros(CarriedOnMicrosOfDay(startMicrosOfDay, elapsedMicros));
}

// The carried-on count is the time of day it started from plus what has
// passed, back to 0 a real day after each midnight.
TEST(CarriedOnMicrosOfDay, CountsOnFromTheStartAcrossMidnight) {
  const std::int64_t at2359 = (23 * 3600 + 59 * 60) * kSecond;
  EXPECT_EQ(CarriedOnTicks(at2359, 0), TicksOfDay({2026, 3, 28, 23, 59, 0, 0}));
  EXPECT_EQ(CarriedOnTicks(at2359, 30 * kSecond), TicksOfDay({2026, 3, 28, 23, 59, 30, 0}));
  EXPECT_EQ(CarriedOnTicks(at2359, 61 * kSecond), TicksOfDay({2026, 3, 29, 0, 0, 1, 0}));
  EXPECT_EQ(CarriedOnTicks(at2359, kMicrosPerDay + 61 * kSecond),
            TicksOfDay({2026, 3, 30, 0, 0, 1, 0}));
  EXPECT_EQ(CarriedOnTicks(0, kMicrosPerDay - 1), kTicksPerDay - 1);
}

}  // namespace
}  // namespace novra
