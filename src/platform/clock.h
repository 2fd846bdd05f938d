#pragma once

#include <cstdint>

namespace novra {

// PC timer ticks: 1193182 / 65536 per second, 1,573,040 in a day.
inline constexpr std::int64_t kTimerHz = 1193182;
inline constexpr std::int64_t kTimerCountsPerTick = 65536;
inline constexpr std::uint32_t kTicksPerDay = 1573040;
// One tick (54.9 ms) in whole milliseconds, rounded up, for the waits that
// re-check at least once a tick.
inline constexpr int kTickMilliseconds =
    static_cast<int>((kTimerCountsPerTick * 1000 + kTimerHz - 1) / kTimerHz);

struct LocalDateTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int microsecond = 0;
};

inline constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000LL;

// Ticks since midnight for a time of day.
std::uint32_t TicksOfDay(const LocalDateTime& time);
// The same for microseconds since midnight (0 to kMicrosPerDay - 1).
std::uint32_t TicksOfDayMicros(std::int64_t microsOfDay);
// Microseconds since midnight of a time of day.
std::int64_t MicrosOfDay(const LocalDateTime& time);
// Microseconds from midnight to the start of a tick of the day. The day's
// last tick lasts until midnight: tick kTicksPerDay (and later ones, of the
// next day) start at 86,400 s and on.
std::int64_t TickStartMicros(std::int64_t tick);
// The time of day of a counter that read it once and has run for the
// elapsed time since: back to 0 a real day after each midnight.
std::int64_t CarriedOnMicrosOfDay(std::int64_t startMicrosOfDay, std::int64_t elapsedMicros);

// The local clock: date, time of day and the tick count derived from it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime Now() = 0;
  // The local date and time of a moment given in seconds since
  // 1970-01-01 00:00 UTC, by the zone's rules at that moment.
  virtual LocalDateTime LocalTimeAt(std::int64_t unixSeconds) = 0;
  // The PC's tick count since midnight, as its timer kept it: the local time
  // of day read once at start and carried on by a clock that never steps, so
  // that summer time or a clock set during a call moves no time limit.
  virtual std::uint32_t TickCount() = 0;
  // The same count as of a few milliseconds ago at most, and never less
  // than a count read before: cheaper to read, for the checks made after
  // every print.
  virtual std::uint32_t RecentTickCount() { return TickCount(); }
  // Waits until the tick count has changed abs(ticks) times; 0 does not wait.
  // The real clock sleeps; the virtual clock of the tests moves forward.
  virtual void TickDelay(int ticks) = 0;
};

}  // namespace novra
