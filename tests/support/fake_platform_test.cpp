#include "support/fake_platform.h"

#include <gtest/gtest.h>

namespace novra::testing {
namespace {

TEST(FakeClock, TickDelayMovesToTickBoundariesAndAcrossMidnight) {
  FakeClock clock({2026, 12, 31, 23, 59, 59, 500000});
  const std::uint32_t before = TicksOfDay(clock.Now());
  clock.TickDelay(1);
  EXPECT_EQ(TicksOfDay(clock.Now()), before + 1);
  clock.TickDelay(10);
  const LocalDateTime after = clock.Now();
  EXPECT_EQ(after.year, 2027);
  EXPECT_EQ(after.month, 1);
  EXPECT_EQ(after.day, 1);
  EXPECT_LT(TicksOfDay(after), 5u);
}

TEST(FakeClock, EventsRunWhenTheirTimeComes) {
  FakeClock clock;
  int fired = 0;
  clock.At(1.0, [&] { ++fired; });
  clock.AdvanceSeconds(0.5);
  EXPECT_EQ(fired, 0);
  clock.AdvanceSeconds(0.6);
  EXPECT_EQ(fired, 1);
}

TEST(FakeClock, ADayHasAllItsTicks) {
  FakeClock clock({2026, 1, 1, 23, 59, 59, 999999});
  EXPECT_EQ(TicksOfDay(clock.Now()), kTicksPerDay - 1);
}

}  // namespace
}  // namespace novra::testing
