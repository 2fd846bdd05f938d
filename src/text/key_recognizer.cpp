#include "text/key_recognizer.h"

#include <algorithm>
#include <utility>

#include "text/control_bytes.h"
#include "text/utf8_length.h"

namespace novra {

namespace {

constexpr int kMouseReportCharacters = 3;
constexpr int kParameterCap = 10000;

using Tokens = std::vector<KeyToken>;

void Step(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens);

bool IsAnswer(const SequenceParse& parse) {
  switch (parse.state) {
    case SequenceState::StringIntroducer:
    case SequenceState::IntroducerEscape:
    case SequenceState::ControlString:
    case SequenceState::ControlStringEscape:
      return true;
    case SequenceState::ControlSequence:
      return parse.answer;
    default:
      return false;
  }
}

// Starts a new part of a sequence; what was held stays held.
void Enter(KeyRecognizer& recognizer, SequenceState state) {
  recognizer.parse = SequenceParse{};
  recognizer.parse.state = state;
}

void Hold(KeyRecognizer& recognizer, std::uint8_t byte) {
  recognizer.held.push_back(static_cast<char>(byte));
}

KeyToken TakeHeld(KeyRecognizer& recognizer, TokenKind kind) {
  KeyToken token{kind, 0, recognizer.parse, std::move(recognizer.held)};
  recognizer.held.clear();
  recognizer.parse = SequenceParse{};
  return token;
}

// The byte ends the sequence.
void Finish(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  Hold(recognizer, byte);
  recognizer.parse.final = byte;
  tokens.push_back(TakeHeld(recognizer, TokenKind::Sequence));
}

// A byte that cannot continue the sequence: the sequence breaks off and the
// byte starts afresh.
void Break(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  KeyToken token = TakeHeld(recognizer, TokenKind::Broken);
  token.byte = byte;
  tokens.push_back(std::move(token));
  Step(recognizer, byte, tokens);
}

void AfterEscape(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens);

// The ESC held last begins a new sequence with the byte after it; what came
// before it breaks off.
void BreakBeforeEscape(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  recognizer.held.pop_back();
  KeyToken token = TakeHeld(recognizer, TokenKind::Broken);
  token.byte = static_cast<std::uint8_t>(kEscape);
  tokens.push_back(std::move(token));
  Enter(recognizer, SequenceState::Escape);
  Hold(recognizer, static_cast<std::uint8_t>(kEscape));
  AfterEscape(recognizer, byte, tokens);
}

void Ground(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (byte == kEscape) {
    Enter(recognizer, SequenceState::Escape);
    Hold(recognizer, byte);
    return;
  }
  tokens.push_back(KeyToken{TokenKind::Byte, byte, {}, {}});
}

void AfterEscape(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (byte == '[') {
    Enter(recognizer, SequenceState::ControlSequence);
    Hold(recognizer, byte);
  } else if (byte == 'O') {
    Enter(recognizer, SequenceState::SingleShift);
    Hold(recognizer, byte);
  } else if (byte == kEscape || byte >= 0x80) {
    Break(recognizer, byte, tokens);
  } else if (OpensControlString(byte)) {
    recognizer.parse.state = SequenceState::StringIntroducer;
    recognizer.parse.introducer = byte;
    recognizer.parse.answerBytes = 0;
    Hold(recognizer, byte);
  } else {
    Finish(recognizer, byte, tokens);  // ESC + a byte
  }
}

// No key's sequence is anywhere near as long: what is held stays bounded.
bool TooLong(const KeyRecognizer& recognizer) {
  return recognizer.held.size() >= static_cast<std::size_t>(kAnswerMaxBytes);
}

void AddDigit(int& value, std::uint8_t byte) {
  if (value < kParameterCap) value = value * 10 + (byte - '0');
}

void InControlSequence(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  SequenceParse& parse = recognizer.parse;
  if (parse.answer ? ++parse.answerBytes > kAnswerMaxBytes : TooLong(recognizer)) {
    // An answer that never ends must not swallow the keys after it for good.
    Break(recognizer, byte, tokens);
  } else if (byte >= '0' && byte <= '9') {
    if (parse.parameterCount == 0) parse.parameterCount = 1;
    if (parse.subParameters == 0) {
      AddDigit(parse.parameters[parse.parameterCount - 1], byte);
    } else if (parse.parameterCount == 2 && parse.subParameters == 1) {
      AddDigit(parse.keyEvent, byte);
    }
    Hold(recognizer, byte);
  } else if (byte == ':') {
    // A sub-parameter: kitty's alternate keys and event type.
    if (parse.parameterCount == 0) parse.parameterCount = 1;
    ++parse.subParameters;
    Hold(recognizer, byte);
  } else if (byte == ';') {
    if (parse.parameterCount == 0) parse.parameterCount = 1;
    parse.subParameters = 0;
    if (parse.parameterCount < static_cast<int>(parse.parameters.size())) {
      ++parse.parameterCount;
    } else {
      parse.oddSequence = true;  // more parameters than any key sends
    }
    Hold(recognizer, byte);
  } else if (byte >= 0x3C && byte <= 0x3F) {
    // A private marker: a report, not a key; one that opens the sequence
    // makes it an answer that may come in pieces.
    if (parse.parameterCount == 0 && !parse.oddSequence) parse.answer = true;
    parse.oddSequence = true;
    Hold(recognizer, byte);
  } else if (byte >= 0x20 && byte <= 0x2F) {
    parse.oddSequence = true;
    Hold(recognizer, byte);
  } else if (byte == '[' && parse.parameterCount == 0 && !parse.oddSequence) {
    parse.state = SequenceState::LinuxFunction;
    Hold(recognizer, byte);
  } else if (byte == 'M' && parse.parameterCount == 0 && !parse.oddSequence) {
    parse.state = SequenceState::MouseReport;
    parse.reportCharactersLeft = kMouseReportCharacters;
    parse.reportContinuationLeft = 0;
    Hold(recognizer, byte);
  } else if (byte >= 0x40 && byte <= 0x7E) {
    Finish(recognizer, byte, tokens);
  } else {
    Break(recognizer, byte, tokens);
  }
}

void InLinuxFunction(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (byte >= 0x20 && byte <= 0x7E) {
    Finish(recognizer, byte, tokens);
  } else {
    Break(recognizer, byte, tokens);
  }
}

void InSingleShift(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (TooLong(recognizer)) {
    Break(recognizer, byte, tokens);
  } else if (byte >= '0' && byte <= '9') {
    recognizer.parse.shiftDigits = true;  // an old xterm's modifier
    Hold(recognizer, byte);
  } else if (byte >= 0x40 && byte <= 0x7E) {
    Finish(recognizer, byte, tokens);
  } else {
    Break(recognizer, byte, tokens);
  }
}

void InControlString(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (++recognizer.parse.answerBytes > kAnswerMaxBytes) {
    Break(recognizer, byte, tokens);
  } else if (EndsControlString(byte)) {
    Finish(recognizer, byte, tokens);
  } else {
    if (byte == kEscape) recognizer.parse.state = SequenceState::ControlStringEscape;
    Hold(recognizer, byte);
  }
}

// A byte after a string's introducer. ESC may end an empty string or begin
// something new.
void AfterStringIntroducer(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (byte == kEscape) {
    recognizer.parse.state = SequenceState::IntroducerEscape;
    Hold(recognizer, byte);
    return;
  }
  recognizer.parse.state = SequenceState::ControlString;
  InControlString(recognizer, byte, tokens);
}

// ESC inside a string: ST ends it; anything else begins anew from the ESC.
void AfterStringEscape(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  if (byte == '\\') {
    Finish(recognizer, byte, tokens);
  } else {
    BreakBeforeEscape(recognizer, byte, tokens);
  }
}

// Button and two coordinates, each a byte of 32 + value, or a UTF-8
// character when the terminal reports large coordinates that way.
void InMouseReport(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  SequenceParse& parse = recognizer.parse;
  if (parse.reportContinuationLeft > 0 && (byte & 0xC0) == 0x80) {
    --parse.reportContinuationLeft;
  } else if (byte >= 0x20) {
    parse.reportContinuationLeft = Utf8ContinuationCount(byte);
  } else {
    Break(recognizer, byte, tokens);
    return;
  }
  if (parse.reportContinuationLeft == 0 && --parse.reportCharactersLeft == 0) {
    Finish(recognizer, byte, tokens);
  } else {
    Hold(recognizer, byte);
  }
}

void Step(KeyRecognizer& recognizer, std::uint8_t byte, Tokens& tokens) {
  switch (recognizer.parse.state) {
    case SequenceState::Ground:
      Ground(recognizer, byte, tokens);
      break;
    case SequenceState::Escape:
      AfterEscape(recognizer, byte, tokens);
      break;
    case SequenceState::ControlSequence:
      InControlSequence(recognizer, byte, tokens);
      break;
    case SequenceState::LinuxFunction:
      InLinuxFunction(recognizer, byte, tokens);
      break;
    case SequenceState::SingleShift:
      InSingleShift(recognizer, byte, tokens);
      break;
    case SequenceState::StringIntroducer:
      AfterStringIntroducer(recognizer, byte, tokens);
      break;
    case SequenceState::IntroducerEscape:
    case SequenceState::ControlStringEscape:
      AfterStringEscape(recognizer, byte, tokens);
      break;
    case SequenceState::ControlString:
      InControlString(recognizer, byte, tokens);
      break;
    case SequenceState::MouseReport:
      InMouseReport(recognizer, byte, tokens);
      break;
  }
}

}  // namespace

void Recognize(KeyRecognizer& recognizer, std::uint8_t byte, std::int64_t atMs,
               std::vector<KeyToken>& tokens) {
  SettleSequence(recognizer, atMs, tokens);
  Step(recognizer, byte, tokens);
  recognizer.lastByteMs = atMs;
  recognizer.waitMs = IsAnswer(recognizer.parse) ? kAnswerTimeMs : recognizer.escapeTimeMs;
}

void SettleSequence(KeyRecognizer& recognizer, std::int64_t nowMs, std::vector<KeyToken>& tokens) {
  if (!SequenceBegun(recognizer)) return;
  if (nowMs - recognizer.lastByteMs <= recognizer.waitMs) return;
  tokens.push_back(TakeHeld(recognizer, TokenKind::Settled));
}

std::int64_t SequenceDueMs(const KeyRecognizer& recognizer, std::int64_t nowMs) {
  if (!SequenceBegun(recognizer)) return -1;
  return std::max<std::int64_t>(0, recognizer.lastByteMs + recognizer.waitMs + 1 - nowMs);
}

void HoldFor(KeyRecognizer& recognizer, std::int64_t waitMs) {
  recognizer.waitMs = waitMs;
}

std::string ReleaseSequence(KeyRecognizer& recognizer) {
  return TakeHeld(recognizer, TokenKind::Settled).bytes;
}

}  // namespace novra
