#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/key.h"

namespace novra {

// An ESC that nothing follows within this time is the Escape key itself;
// an unfinished sequence older than this is dropped.
inline constexpr std::int64_t kEscapeTimeoutMs = 30;
// A terminal's answer (a string, a CSI with private parameters) may reach us
// in pieces over a slow link: once begun it ends only with its terminator,
// this long without a byte, or this many bytes.
inline constexpr std::int64_t kAnswerTimeoutMs = 1000;
inline constexpr int kAnswerMaxBytes = 4096;

enum class KeyDecoderState {
  Ground,
  Escape,               // after ESC: Alt key, a sequence, or ESC alone
  ControlSequence,      // after ESC [
  LinuxFunction,        // after ESC [ [ (the Linux console's F1-F5)
  SingleShift,          // after ESC O: a sequence, or Alt-O alone
  Utf8,                 // inside a UTF-8 character
  StringIntroducer,     // after ESC P, X, ], ^ or _: a string, or an Alt key alone
  IntroducerEscape,     // ESC right after the introducer: an empty string, or Alt + ESC
  ControlString,        // inside an OSC, DCS, SOS, PM or APC string
  ControlStringEscape,  // ESC inside a string: ST, or a new sequence
  MouseReport,          // after ESC [ M: three characters of a mouse report
};

// Turns what a terminal sends into PC keys.
struct KeyDecoder {
  KeyDecoderState state = KeyDecoderState::Ground;
  std::int64_t lastByteMs = 0;  // arrival of the last byte of an unfinished key
  // ESC [ parameters; modifiers (the second one) are not told apart but
  // for the keys that carry their character (CSI u, modifyOtherKeys).
  std::array<int, 4> parameters{};
  int parameterCount = 0;            // parameters begun
  int subParameters = 0;             // ':' seen in the current parameter
  int keyEvent = 0;                  // CSI u: the event after the modifiers (3 = release)
  bool oddSequence = false;          // private marker or intermediate: no key of ours
  bool answer = false;               // a private CSI: a terminal's answer, not a key
  int answerBytes = 0;               // of the string or private CSI in progress
  bool shiftDigits = false;          // ESC O followed by a modifier digit
  Utf8Decoder utf8;                  // a typed character
  std::uint8_t introducer = 0;       // the byte after ESC that may open a string
  int reportCharactersLeft = 0;      // of a mouse report
  int reportContinuationLeft = 0;    // of a mouse report's UTF-8 coordinate
  bool afterCarriageReturn = false;  // an LF right after CR is the same Enter
  std::int64_t carriageReturnMs = 0;
};

// One byte that arrived at atMs (any monotonic milliseconds). Finished keys
// are appended to keys.
void DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                   std::deque<Key>& keys);

// Settles what has waited too long by nowMs: a lone ESC becomes the key 27,
// ESC O becomes Alt-O, an unfinished sequence is dropped.
void DecodeKeyTimeout(KeyDecoder& decoder, std::int64_t nowMs, std::deque<Key>& keys);

// Milliseconds from nowMs until DecodeKeyTimeout would settle an unfinished
// key (0 when it would now), or -1 when nothing is unfinished.
std::int64_t DecodeKeyTimeoutDueMs(const KeyDecoder& decoder, std::int64_t nowMs);

}  // namespace novra
