#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace novra {

// The times of both keyboards, in their one clock unit: milliseconds.
//
// An ESC that nothing follows within the escape time is the Escape key; an
// unfinished key sequence older than that is settled. The sysop's keyboard
// is local; the caller's line may be slow (a 300 baud line still delivers
// three bytes in 100 ms, and two ticks of the PC's timer are past it).
inline constexpr std::int64_t kEscapeTimeMs = 30;
inline constexpr std::int64_t kCallerEscapeTimeMs = 100;
// A terminal's answer (a string, a CSI with private parameters, a cursor
// report) may reach us in pieces over a slow link: once begun it ends only
// with its terminator, this long without a byte, or this many bytes.
inline constexpr std::int64_t kAnswerTimeMs = 1000;
inline constexpr int kAnswerMaxBytes = 4096;

// Where an unfinished sequence stands.
enum class SequenceState {
  Ground,
  Escape,               // after ESC: ESC + a byte, a longer sequence, or ESC alone
  ControlSequence,      // after ESC [
  LinuxFunction,        // after ESC [ [ (the Linux console's F1-F5)
  SingleShift,          // after ESC O
  StringIntroducer,     // after ESC P, X, ], ^ or _: a string, or ESC + that byte
  IntroducerEscape,     // ESC right after the introducer: an empty string, or a new ESC
  ControlString,        // inside an OSC, DCS, SOS, PM or APC string
  ControlStringEscape,  // ESC inside a string: ST, or a new sequence
  MouseReport,          // after ESC [ M: three characters of a mouse report
};

// What is known of a sequence, whole or begun.
struct SequenceParse {
  SequenceState state = SequenceState::Ground;
  // ESC [ parameters; the second one's sub-parameters are read only as the
  // event of the CSI u form.
  std::array<int, 4> parameters{};
  int parameterCount = 0;          // parameters begun
  int subParameters = 0;           // ':' seen in the current parameter
  int keyEvent = 0;                // CSI u: the event after the modifiers
  bool oddSequence = false;        // private marker, intermediate or too many parameters
  bool answer = false;             // a private CSI: a terminal's answer, not a key
  int answerBytes = 0;             // of the string or private CSI in progress
  bool shiftDigits = false;        // ESC O followed by a modifier digit
  std::uint8_t introducer = 0;     // the byte after ESC that opened a string
  std::uint8_t final = 0;          // the byte that ended the sequence
  int reportCharactersLeft = 0;    // of a mouse report
  int reportContinuationLeft = 0;  // of a mouse report's UTF-8 coordinate
};

// What the recognizer made of the bytes given to it.
enum class TokenKind {
  Byte,      // a byte outside any sequence
  Sequence,  // a whole sequence (parse.state: the state it ended in)
  Broken,    // a begun sequence cut short by the byte `byte`, which is looked at afresh
  Settled,   // a begun sequence that waited out its time
};

struct KeyToken {
  TokenKind kind = TokenKind::Byte;
  std::uint8_t byte = 0;  // Byte: the byte; Broken: the byte that broke it
  SequenceParse parse;    // of Sequence, Broken and Settled
  std::string bytes;      // the sequence's bytes as they came
};

// Cuts what a terminal sends into bytes and sequences (ECMA-48's ESC, CSI,
// SS3 and strings, the Linux console's function keys, X10 mouse reports):
// one matcher for the sysop's keyboard and the caller's line, each of which
// keeps its own table of what a sequence means. A begun sequence is held
// until it ends, breaks off, or waits out its time.
struct KeyRecognizer {
  std::int64_t escapeTimeMs = kEscapeTimeMs;  // the side's own
  SequenceParse parse;
  std::string held;             // the bytes of the begun sequence
  std::int64_t lastByteMs = 0;  // arrival of its last byte
  std::int64_t waitMs = 0;      // how long it may wait for the next one
};

inline KeyRecognizer RecognizerWithEscapeTime(std::int64_t escapeTimeMs) {
  KeyRecognizer recognizer;
  recognizer.escapeTimeMs = escapeTimeMs;
  return recognizer;
}

// One byte that arrived at atMs (any monotonic milliseconds); what it
// settled or finished is appended to tokens. The begun sequence then waits
// the answer time if it can only be an answer, else the escape time; a side
// may choose another wait with HoldFor.
void Recognize(KeyRecognizer& recognizer, std::uint8_t byte, std::int64_t atMs,
               std::vector<KeyToken>& tokens);

// Settles a begun sequence that has waited too long by nowMs.
void SettleSequence(KeyRecognizer& recognizer, std::int64_t nowMs, std::vector<KeyToken>& tokens);

// Milliseconds from nowMs until SettleSequence would settle (0 when it
// would now), or -1 when nothing is begun.
std::int64_t SequenceDueMs(const KeyRecognizer& recognizer, std::int64_t nowMs);

// The begun sequence waits waitMs after its last byte.
void HoldFor(KeyRecognizer& recognizer, std::int64_t waitMs);

// Gives up the begun sequence: its bytes are returned, nothing is held.
std::string ReleaseSequence(KeyRecognizer& recognizer);

inline bool SequenceBegun(const KeyRecognizer& recognizer) {
  return recognizer.parse.state != SequenceState::Ground;
}

}  // namespace novra
