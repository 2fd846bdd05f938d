#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace novra {

// What the caller's terminal sends for an arrow or function key (ESC [ or
// ESC O, parameters, a final byte): one key that no menu knows, so a wrong
// key costs one redraw, not one per byte. An extended key with no scan code.
inline constexpr std::string_view kCallerSequenceKey{"\0\0", 2};

// The next byte of a sequence must come within this many changes of the
// tick count (55 to 110 ms: a 300 baud line still delivers a key whole).
inline constexpr std::uint32_t kCallerEscapeTicks = 2;
// A terminal's answer (a string, a CSI with parameters) may come in pieces:
// once begun, only its end, about a second without a byte or this many
// bytes end it.
inline constexpr std::uint32_t kCallerAnswerTicks = 18;
inline constexpr int kCallerAnswerMaxBytes = 4096;

enum class CallerKeyState {
  Ground,
  Escape,        // after ESC: a sequence, or ESC alone
  Sequence,      // after ESC [ or ESC O, up to the final byte
  String,        // inside an OSC, DCS, SOS, PM or APC string
  StringEscape,  // ESC inside a string: ST, or something new
};

// Turns the caller's bytes into keys: one byte for a plain key,
// kCallerSequenceKey for a key's sequence, nothing for a terminal's answer
// (cursor position and colour reports, focus events, device attributes).
struct CallerKeyDecoder {
  CallerKeyState state = CallerKeyState::Ground;
  std::uint32_t lastByteTick = 0;  // arrival of the last byte of an unfinished key
  bool controlSequence = false;    // ESC [, not ESC O
  bool privateMarker = false;      // < = > ? first: an answer
  int parameterBytes = 0;
  int answerBytes = 0;
};

// One byte that arrived at the tick count atTick; finished keys are appended.
void DecodeCallerByte(CallerKeyDecoder& decoder, std::uint8_t byte, std::uint32_t atTick,
                      std::deque<std::string>& keys);

// Settles what has waited too long by nowTick: a lone ESC becomes the key 27,
// an unfinished sequence or answer is dropped.
void SettleCallerKeys(CallerKeyDecoder& decoder, std::uint32_t nowTick,
                      std::deque<std::string>& keys);

// Ticks from nowTick until SettleCallerKeys would settle something (0 when it
// would now), or -1 when nothing is unfinished.
std::int64_t CallerKeyDueTicks(const CallerKeyDecoder& decoder, std::uint32_t nowTick);

}  // namespace novra
