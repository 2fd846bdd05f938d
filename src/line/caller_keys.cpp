#include "line/caller_keys.h"

#include "platform/clock.h"

namespace novra {

namespace {

std::uint32_t TicksBetween(std::uint32_t from, std::uint32_t to) {
  return (to + kTicksPerDay - from) % kTicksPerDay;
}

bool Holding(const CallerKeyDecoder& decoder) {
  return SequenceBegun(decoder.report.recognizer);
}

// The caller's clock in milliseconds, counted on from the last byte held.
std::int64_t CallerClockMs(const CallerKeyDecoder& decoder, std::uint32_t tick) {
  return decoder.report.recognizer.lastByteMs +
         TickStartMicros(TicksBetween(decoder.lastByteTick, tick)) / 1000;
}

void PassAsKeys(CallerKeyDecoder& decoder, std::deque<std::string>& keys) {
  for (const char byte : decoder.passed) keys.emplace_back(1, byte);
  decoder.passed.clear();
}

}  // namespace

void SettleCallerKeys(CallerKeyDecoder& decoder, std::uint32_t nowTick,
                      std::deque<std::string>& keys) {
  if (!Holding(decoder)) return;
  SettleCursorReport(decoder.report, CallerClockMs(decoder, nowTick), decoder.passed);
  PassAsKeys(decoder, keys);
}

std::int64_t CallerKeyDueTicks(const CallerKeyDecoder& decoder, std::uint32_t nowTick) {
  if (!Holding(decoder)) return -1;
  // The first tick by whose start it is due.
  std::int64_t ticks = 0;
  while (SequenceDueMs(decoder.report.recognizer,
                       CallerClockMs(decoder, static_cast<std::uint32_t>(nowTick + ticks))) > 0) {
    ++ticks;
  }
  return ticks;
}

void DecodeCallerByte(CallerKeyDecoder& decoder, std::uint8_t byte, std::uint32_t atTick,
                      std::deque<std::string>& keys) {
  if (!decoder.reportExpected) {
    keys.emplace_back(1, static_cast<char>(byte));
    return;
  }
  SettleCallerKeys(decoder, atTick, keys);
  const std::int64_t atMs = CallerClockMs(decoder, atTick);
  if (FilterCursorReport(decoder.report, byte, decoder.passed, atMs)) {
    decoder.reportExpected = false;
  }
  PassAsKeys(decoder, keys);
  decoder.lastByteTick = atTick;
}

}  // namespace novra
