#include "line/caller_keys.h"

#include <algorithm>

#include "platform/clock.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

std::uint32_t TicksBetween(std::uint32_t from, std::uint32_t to) {
  return (to + kTicksPerDay - from) % kTicksPerDay;
}

bool IsAnswer(const CallerKeyDecoder& decoder) {
  switch (decoder.state) {
    case CallerKeyState::String:
    case CallerKeyState::StringEscape:
      return true;
    case CallerKeyState::Sequence:
      return decoder.controlSequence && (decoder.privateMarker || decoder.parameterBytes > 0);
    default:
      return false;
  }
}

std::uint32_t SettleAfterTicks(const CallerKeyDecoder& decoder) {
  return IsAnswer(decoder) ? kCallerAnswerTicks : kCallerEscapeTicks;
}

void Ground(CallerKeyDecoder& decoder, std::uint8_t byte, std::deque<std::string>& keys) {
  if (byte == kEscape) {
    decoder.state = CallerKeyState::Escape;
  } else {
    keys.emplace_back(1, static_cast<char>(byte));
  }
}

void BeginSequence(CallerKeyDecoder& decoder, bool controlSequence) {
  decoder.state = CallerKeyState::Sequence;
  decoder.controlSequence = controlSequence;
  decoder.privateMarker = false;
  decoder.parameterBytes = 0;
  decoder.answerBytes = 0;
}

void AfterEscape(CallerKeyDecoder& decoder, std::uint8_t byte, std::deque<std::string>& keys) {
  if (byte == '[' || byte == 'O') {
    BeginSequence(decoder, byte == '[');
  } else if (OpensControlString(byte)) {
    decoder.state = CallerKeyState::String;
    decoder.answerBytes = 0;
  } else {
    // ESC and a key typed right after it: two keys.
    keys.emplace_back(1, kEscape);
    decoder.state = CallerKeyState::Ground;
    Ground(decoder, byte, keys);
  }
}

// What a terminal sends unasked or as a late answer is no key: a cursor
// position report (ESC [ row ; column R), focus in and out (ESC [ I, ESC [ O),
// and every sequence with a private marker (device attributes, SGR mouse).
bool IsTerminalAnswer(const CallerKeyDecoder& decoder, std::uint8_t final) {
  if (!decoder.controlSequence) return false;
  if (decoder.privateMarker) return true;
  if (final == 'R') return decoder.parameterBytes > 0;
  return (final == 'I' || final == 'O') && decoder.parameterBytes == 0;
}

void InSequence(CallerKeyDecoder& decoder, std::uint8_t byte, std::deque<std::string>& keys) {
  if (++decoder.answerBytes > kCallerAnswerMaxBytes) {
    decoder.state = CallerKeyState::Ground;
    Ground(decoder, byte, keys);
  } else if (byte >= 0x30 && byte <= 0x3F) {
    if (byte >= 0x3C && decoder.parameterBytes == 0) decoder.privateMarker = true;
    ++decoder.parameterBytes;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    // An intermediate byte: still the same sequence.
  } else if (byte >= 0x40 && byte <= 0x7E) {
    decoder.state = CallerKeyState::Ground;
    if (!IsTerminalAnswer(decoder, byte)) keys.emplace_back(kCallerSequenceKey);
  } else if (byte == kEscape) {
    decoder.state = CallerKeyState::Escape;  // the sequence broke off
  } else {
    decoder.state = CallerKeyState::Ground;
    Ground(decoder, byte, keys);
  }
}

void InString(CallerKeyDecoder& decoder, std::uint8_t byte, std::deque<std::string>& keys) {
  if (++decoder.answerBytes > kCallerAnswerMaxBytes) {
    decoder.state = CallerKeyState::Ground;
    Ground(decoder, byte, keys);
  } else if (EndsControlString(byte)) {
    decoder.state = CallerKeyState::Ground;
  } else if (byte == kEscape) {
    decoder.state = CallerKeyState::StringEscape;
  }
}

void InStringEscape(CallerKeyDecoder& decoder, std::uint8_t byte, std::deque<std::string>& keys) {
  if (byte == '\\') {
    decoder.state = CallerKeyState::Ground;  // ST
  } else {
    decoder.state = CallerKeyState::Escape;  // the string was cut short
    AfterEscape(decoder, byte, keys);
  }
}

}  // namespace

void SettleCallerKeys(CallerKeyDecoder& decoder, std::uint32_t nowTick,
                      std::deque<std::string>& keys) {
  if (decoder.state == CallerKeyState::Ground) return;
  if (TicksBetween(decoder.lastByteTick, nowTick) < SettleAfterTicks(decoder)) return;
  if (decoder.state == CallerKeyState::Escape) keys.emplace_back(1, kEscape);
  decoder.state = CallerKeyState::Ground;
}

std::int64_t CallerKeyDueTicks(const CallerKeyDecoder& decoder, std::uint32_t nowTick) {
  if (decoder.state == CallerKeyState::Ground) return -1;
  const std::int64_t waited = TicksBetween(decoder.lastByteTick, nowTick);
  return std::max<std::int64_t>(0, std::int64_t{SettleAfterTicks(decoder)} - waited);
}

void DecodeCallerByte(CallerKeyDecoder& decoder, std::uint8_t byte, std::uint32_t atTick,
                      std::deque<std::string>& keys) {
  SettleCallerKeys(decoder, atTick, keys);
  switch (decoder.state) {
    case CallerKeyState::Ground:
      Ground(decoder, byte, keys);
      break;
    case CallerKeyState::Escape:
      AfterEscape(decoder, byte, keys);
      break;
    case CallerKeyState::Sequence:
      InSequence(decoder, byte, keys);
      break;
    case CallerKeyState::String:
      InString(decoder, byte, keys);
      break;
    case CallerKeyState::StringEscape:
      InStringEscape(decoder, byte, keys);
      break;
  }
  decoder.lastByteTick = atTick;
}

}  // namespace novra
