#include "line/caller_keys.h"

#include <algorithm>

#include "platform/clock.h"

namespace novra {

namespace {

std::uint32_t TicksBetween(std::uint32_t from, std::uint32_t to) {
  return (to + kTicksPerDay - from) % kTicksPerDay;
}

bool Holding(const CallerKeyDecoder& decoder) {
  return !decoder.report.held.empty();
}

// ESC and ESC [ may be a caller's own keys: they wait only a moment.
std::uint32_t SettleAfterTicks(const CallerKeyDecoder& decoder) {
  return decoder.report.held.size() > 2 ? kCallerAnswerTicks : kCallerEscapeTicks;
}

void PassAsKeys(CallerKeyDecoder& decoder, std::deque<std::string>& keys) {
  for (const char byte : decoder.passed) keys.emplace_back(1, byte);
  decoder.passed.clear();
}

}  // namespace

void SettleCallerKeys(CallerKeyDecoder& decoder, std::uint32_t nowTick,
                      std::deque<std::string>& keys) {
  if (!Holding(decoder)) return;
  if (TicksBetween(decoder.lastByteTick, nowTick) < SettleAfterTicks(decoder)) return;
  ReleaseCursorReport(decoder.report, decoder.passed);
  PassAsKeys(decoder, keys);
}

std::int64_t CallerKeyDueTicks(const CallerKeyDecoder& decoder, std::uint32_t nowTick) {
  if (!Holding(decoder)) return -1;
  const std::int64_t waited = TicksBetween(decoder.lastByteTick, nowTick);
  return std::max<std::int64_t>(0, std::int64_t{SettleAfterTicks(decoder)} - waited);
}

void DecodeCallerByte(CallerKeyDecoder& decoder, std::uint8_t byte, std::uint32_t atTick,
                      std::deque<std::string>& keys) {
  if (!decoder.reportExpected) {
    keys.emplace_back(1, static_cast<char>(byte));
    return;
  }
  SettleCallerKeys(decoder, atTick, keys);
  if (FilterCursorReport(decoder.report, byte, decoder.passed)) decoder.reportExpected = false;
  PassAsKeys(decoder, keys);
  decoder.lastByteTick = atTick;
}

}  // namespace novra
