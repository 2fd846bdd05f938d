#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "line/caller_charset.h"

namespace novra {

// Turns the caller's bytes into keys, one byte a key, as the terminal sent
// them: an arrow key is the three keys ESC, [ and A. Only the terminal's
// answer to the door's own question is no key: while a cursor position
// report is still owed, a begun one is held until it is complete (taken
// out, once) or breaks off or waits too long (its bytes are keys).
// The tick counts are the recognizer's milliseconds from the tick each one
// starts (a begun ESC waits past two ticks, a begun report past a second).
struct CallerKeyDecoder {
  bool reportExpected = false;
  CursorReportFilter report;
  std::uint32_t lastByteTick = 0;  // arrival of the last byte held
  std::string passed;              // bytes the filter let through, reused
};

// One byte that arrived at the tick count atTick; finished keys are appended.
void DecodeCallerByte(CallerKeyDecoder& decoder, std::uint8_t byte, std::uint32_t atTick,
                      std::deque<std::string>& keys);

// A held report that has waited too long by nowTick was keys after all.
void SettleCallerKeys(CallerKeyDecoder& decoder, std::uint32_t nowTick,
                      std::deque<std::string>& keys);

// Ticks from nowTick until SettleCallerKeys would settle something (0 when it
// would now), or -1 when nothing is held.
std::int64_t CallerKeyDueTicks(const CallerKeyDecoder& decoder, std::uint32_t nowTick);

}  // namespace novra
