#include "console/keyboard_decoder.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/scan_codes.h"
#include "text/ascii_case.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

constexpr int kMouseReportCharacters = 3;

// The final byte of ESC [ ... or ESC O ... that names a key by itself.
struct FinalKey {
  char final;
  int scanCode;
};
constexpr std::array<FinalKey, 11> kFinalKeys = {{
    {'A', scan::Up},
    {'B', scan::Down},
    {'C', scan::Right},
    {'D', scan::Left},
    {'F', scan::End},
    {'H', scan::Home},
    {'P', scan::F1},
    {'Q', scan::F1 + 1},
    {'R', scan::F1 + 2},
    {'S', scan::F1 + 3},
    {'Z', scan::ShiftTab},
}};

// ESC [ n ~ (vt220, xterm, rxvt, the Linux console).
struct TildeKey {
  int number;
  int scanCode;
};
constexpr std::array<TildeKey, 20> kTildeKeys = {{
    {1, scan::Home},    {2, scan::Insert},   {3, scan::Delete},  {4, scan::End},
    {5, scan::PageUp},  {6, scan::PageDown}, {7, scan::Home},    {8, scan::End},
    {11, scan::F1},     {12, scan::F1 + 1},  {13, scan::F1 + 2}, {14, scan::F1 + 3},
    {15, scan::F1 + 4}, {17, scan::F1 + 5},  {18, scan::F1 + 6}, {19, scan::F1 + 7},
    {20, scan::F1 + 8}, {21, scan::F1 + 9},  {23, scan::F11},    {24, scan::F12},
}};

int FinalScanCode(std::uint8_t final) {
  for (const FinalKey& key : kFinalKeys) {
    if (key.final == static_cast<char>(final)) return key.scanCode;
  }
  return 0;
}

int TildeScanCode(int number) {
  for (const TildeKey& key : kTildeKeys) {
    if (key.number == number) return key.scanCode;
  }
  return 0;
}

void EmitExtended(std::deque<Key>& keys, int scanCode) {
  if (scanCode != 0) keys.push_back(ExtendedKey(scanCode));
}

void BeginSequence(KeyDecoder& decoder, KeyDecoderState state) {
  decoder.state = state;
  decoder.parameters.fill(0);
  decoder.parameterCount = 0;
  decoder.subParameters = 0;
  decoder.keyEvent = 0;
  decoder.oddSequence = false;
  decoder.answer = false;
  decoder.answerBytes = 0;
  decoder.shiftDigits = false;
}

// How long the unfinished key may wait for its next byte.
std::int64_t SettleAfterMs(const KeyDecoder& decoder) {
  switch (decoder.state) {
    case KeyDecoderState::StringIntroducer:
    case KeyDecoderState::IntroducerEscape:
    case KeyDecoderState::ControlString:
    case KeyDecoderState::ControlStringEscape:
      return kAnswerTimeoutMs;
    case KeyDecoderState::ControlSequence:
      return decoder.answer ? kAnswerTimeoutMs : kEscapeTimeoutMs;
    default:
      return kEscapeTimeoutMs;
  }
}

// An answer that never ends must not swallow the keys after it for good.
bool AnswerTooLong(KeyDecoder& decoder) {
  return ++decoder.answerBytes > kAnswerMaxBytes;
}

void Ground(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs, std::deque<Key>& keys) {
  const bool lineFeedOfEnter = byte == '\n' && decoder.afterCarriageReturn &&
                               atMs - decoder.carriageReturnMs <= kEscapeTimeoutMs;
  decoder.afterCarriageReturn = false;
  if (byte == kEscape) {
    BeginSequence(decoder, KeyDecoderState::Escape);
  } else if (byte == '\r') {
    keys.push_back(ByteKey('\r'));
    decoder.afterCarriageReturn = true;
    decoder.carriageReturnMs = atMs;
  } else if (byte == '\n') {
    if (!lineFeedOfEnter) keys.push_back(ByteKey('\r'));
  } else if (byte == 0x7F) {
    keys.push_back(ByteKey('\b'));  // what terminals send for Backspace
  } else if (byte == 0) {
    // A NUL key would read as the start of an extended key: dropped.
  } else if (byte < 0x80) {
    keys.push_back(ByteKey(static_cast<char>(byte)));
  } else {
    // The start of a UTF-8 character; a byte that cannot begin one is dropped.
    decoder.utf8 = {};
    DecodeUtf8ToCp437(decoder.utf8, byte);
    if (decoder.utf8.continuationLeft > 0) decoder.state = KeyDecoderState::Utf8;
  }
}

// A byte that cannot continue the sequence in progress: the sequence is
// dropped and the byte starts afresh.
void Interrupt(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs, std::deque<Key>& keys) {
  decoder.state = KeyDecoderState::Ground;
  Ground(decoder, byte, atMs, keys);
}

void AfterEscape(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs, std::deque<Key>& keys) {
  if (byte == '[') {
    BeginSequence(decoder, KeyDecoderState::ControlSequence);
  } else if (byte == 'O') {
    BeginSequence(decoder, KeyDecoderState::SingleShift);
  } else if (byte == kEscape) {
    keys.push_back(ByteKey(kEscape));  // ESC pressed twice
  } else if (OpensControlString(byte)) {
    decoder.state = KeyDecoderState::StringIntroducer;
    decoder.introducer = byte;
    decoder.answerBytes = 0;
  } else if (AltScanCode(static_cast<char>(byte)) != 0) {
    EmitExtended(keys, AltScanCode(static_cast<char>(byte)));
    decoder.state = KeyDecoderState::Ground;
  } else if (byte >= 0x80) {
    Interrupt(decoder, byte, atMs, keys);
  } else {
    decoder.state = KeyDecoderState::Ground;  // Alt + a key the PC has no code for
  }
}

// ESC [ row ; column R. A modified F3 (ESC [ 1 ; modifier R) looks the same
// for row 1 and a small column; it is taken as the key, which the door
// ignores anyway.
bool IsCursorReport(const KeyDecoder& decoder) {
  if (decoder.parameterCount == 0) return false;
  const bool modifiedKey = decoder.parameterCount == 2 && decoder.parameters[0] == 1 &&
                           decoder.parameters[1] >= 2 && decoder.parameters[1] <= 16;
  return !modifiedKey;
}

// Keys that name their character: xterm's modifyOtherKeys (ESC [ 27 ; m ;
// code ~) and the CSI u form (ESC [ code ; m u) of kitty, foot, WezTerm,
// tmux's extended keys and xterm's formatOtherKeys. The modifiers m are 1
// plus Shift 1, Alt 2, Ctrl 4, Meta 8.
void OtherKey(int code, int modifiers, std::deque<Key>& keys) {
  constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;
  const int held = modifiers > 0 ? modifiers - 1 : 0;
  if ((held & (kAlt | kMeta)) != 0) {
    // Ctrl-Alt is no key of the PC's Alt set.
    if ((held & kCtrl) == 0 && code > 0 && code < 0x80) {
      EmitExtended(keys, AltScanCode(static_cast<char>(code)));
    }
    return;
  }
  if (code >= 0x80) {
    const int glyphByte = Cp437UpperByteFor(static_cast<char32_t>(code));
    if (glyphByte >= 0) keys.push_back(ByteKey(static_cast<char>(glyphByte)));
    return;
  }
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if ((held & kCtrl) != 0) {
    if (letter) keys.push_back(ByteKey(static_cast<char>(code & 0x1F)));
    return;
  }
  if (code == 0x7F) {
    keys.push_back(ByteKey('\b'));
  } else if (letter && (held & kShift) != 0) {
    keys.push_back(ByteKey(UpperAscii(static_cast<char>(code))));
  } else if (code == '\r' || code == '\t' || code == '\b' || code == kEscape ||
             (code >= 0x20 && code < 0x7F)) {
    keys.push_back(ByteKey(static_cast<char>(code)));
  }
}

void InControlSequence(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                       std::deque<Key>& keys) {
  if (decoder.answer && AnswerTooLong(decoder)) {
    Interrupt(decoder, byte, atMs, keys);
  } else if (byte >= '0' && byte <= '9') {
    if (decoder.parameterCount == 0) decoder.parameterCount = 1;
    if (decoder.subParameters == 0) {
      int& value = decoder.parameters[decoder.parameterCount - 1];
      if (value < 10000) value = value * 10 + (byte - '0');
    } else if (decoder.parameterCount == 2 && decoder.subParameters == 1) {
      if (decoder.keyEvent < 10000) decoder.keyEvent = decoder.keyEvent * 10 + (byte - '0');
    }
  } else if (byte == ':') {
    // A sub-parameter: kitty's alternate keys and event type.
    if (decoder.parameterCount == 0) decoder.parameterCount = 1;
    ++decoder.subParameters;
  } else if (byte == ';') {
    if (decoder.parameterCount == 0) decoder.parameterCount = 1;
    decoder.subParameters = 0;
    if (decoder.parameterCount < static_cast<int>(decoder.parameters.size())) {
      ++decoder.parameterCount;
    } else {
      decoder.oddSequence = true;  // more parameters than any key sends
    }
  } else if (byte >= 0x3C && byte <= 0x3F) {
    // A private marker: a report, not a key; one that opens the sequence
    // makes it an answer that may come in pieces.
    if (decoder.parameterCount == 0 && !decoder.oddSequence) decoder.answer = true;
    decoder.oddSequence = true;
  } else if (byte >= 0x20 && byte <= 0x2F) {
    decoder.oddSequence = true;
  } else if (byte == '[' && decoder.parameterCount == 0 && !decoder.oddSequence) {
    decoder.state = KeyDecoderState::LinuxFunction;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    decoder.state = KeyDecoderState::Ground;
    if (decoder.oddSequence) return;
    if (byte == 'M' && decoder.parameterCount == 0) {
      decoder.state = KeyDecoderState::MouseReport;
      decoder.reportCharactersLeft = kMouseReportCharacters;
      decoder.reportContinuationLeft = 0;
    } else if (byte == 'R' && IsCursorReport(decoder)) {
      // The terminal's answer to a cursor-position query: no key.
    } else if (byte == '~' && decoder.parameterCount == 3 && decoder.parameters[0] == 27) {
      OtherKey(decoder.parameters[2], decoder.parameters[1], keys);
    } else if (byte == 'u') {
      constexpr int kRelease = 3;
      if (decoder.keyEvent != kRelease)
        OtherKey(decoder.parameters[0], decoder.parameters[1], keys);
    } else if (byte == '~') {
      EmitExtended(keys, TildeScanCode(decoder.parameters[0]));
    } else {
      EmitExtended(keys, FinalScanCode(byte));
    }
  } else if (byte == kEscape) {
    BeginSequence(decoder, KeyDecoderState::Escape);
  } else {
    Interrupt(decoder, byte, atMs, keys);
  }
}

void InLinuxFunction(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                     std::deque<Key>& keys) {
  if (byte >= 'A' && byte <= 'E') {
    decoder.state = KeyDecoderState::Ground;
    EmitExtended(keys, scan::F1 + (byte - 'A'));
  } else if (byte == kEscape) {
    BeginSequence(decoder, KeyDecoderState::Escape);
  } else if (byte >= 0x20 && byte <= 0x7E) {
    decoder.state = KeyDecoderState::Ground;
  } else {
    Interrupt(decoder, byte, atMs, keys);
  }
}

void InSingleShift(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                   std::deque<Key>& keys) {
  if (byte >= '0' && byte <= '9') {
    decoder.shiftDigits = true;  // an old xterm's modifier
  } else if (byte >= 0x40 && byte <= 0x7E) {
    decoder.state = KeyDecoderState::Ground;
    EmitExtended(keys, FinalScanCode(byte));
  } else {
    // Not a sequence after all: ESC O was Alt-O.
    if (!decoder.shiftDigits) EmitExtended(keys, scan::AltO);
    if (byte == kEscape) {
      BeginSequence(decoder, KeyDecoderState::Escape);
    } else {
      Interrupt(decoder, byte, atMs, keys);
    }
  }
}

// A UTF-8 character is the key of its code page 437 glyph (a Linux sysop
// types é, the door reads 130); one without a glyph there is dropped.
void InUtf8(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs, std::deque<Key>& keys) {
  if ((byte & 0xC0) != 0x80) {
    Interrupt(decoder, byte, atMs, keys);
    return;
  }
  const int glyphByte = DecodeUtf8ToCp437(decoder.utf8, byte);
  if (decoder.utf8.continuationLeft > 0) return;
  decoder.state = KeyDecoderState::Ground;
  if (glyphByte >= 0) keys.push_back(ByteKey(static_cast<char>(glyphByte)));
}

// Whatever a string holds is no key.
void InControlString(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                     std::deque<Key>& keys) {
  if (AnswerTooLong(decoder)) {
    Interrupt(decoder, byte, atMs, keys);
  } else if (EndsControlString(byte)) {
    decoder.state = KeyDecoderState::Ground;
  } else if (byte == kEscape) {
    decoder.state = KeyDecoderState::ControlStringEscape;
  }
}

// A byte after a string's introducer: a terminal's answer, swallowed whole.
// ESC may end an empty string or show that the introducer was an Alt key.
void AfterStringIntroducer(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                           std::deque<Key>& keys) {
  if (byte == kEscape) {
    decoder.state = KeyDecoderState::IntroducerEscape;
    return;
  }
  decoder.state = KeyDecoderState::ControlString;
  InControlString(decoder, byte, atMs, keys);
}

void AfterIntroducerEscape(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                           std::deque<Key>& keys) {
  if (byte == '\\') {
    decoder.state = KeyDecoderState::Ground;  // an empty string
    return;
  }
  EmitExtended(keys, AltScanCode(static_cast<char>(decoder.introducer)));
  BeginSequence(decoder, KeyDecoderState::Escape);
  AfterEscape(decoder, byte, atMs, keys);
}

void InControlStringEscape(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                           std::deque<Key>& keys) {
  if (byte == '\\') {
    decoder.state = KeyDecoderState::Ground;  // ST
  } else {
    // The string was cut short; the ESC begins something new.
    BeginSequence(decoder, KeyDecoderState::Escape);
    AfterEscape(decoder, byte, atMs, keys);
  }
}

// Button and two coordinates, each a byte of 32 + value, or a UTF-8
// character when the terminal reports large coordinates that way.
void InMouseReport(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                   std::deque<Key>& keys) {
  if (decoder.reportContinuationLeft > 0 && (byte & 0xC0) == 0x80) {
    --decoder.reportContinuationLeft;
  } else if (byte >= 0x20) {
    decoder.reportContinuationLeft = Utf8ContinuationCount(byte);
  } else {
    Interrupt(decoder, byte, atMs, keys);
    return;
  }
  if (decoder.reportContinuationLeft == 0 && --decoder.reportCharactersLeft == 0) {
    decoder.state = KeyDecoderState::Ground;
  }
}

}  // namespace

void DecodeKeyTimeout(KeyDecoder& decoder, std::int64_t nowMs, std::deque<Key>& keys) {
  if (decoder.state == KeyDecoderState::Ground) return;
  if (nowMs - decoder.lastByteMs <= SettleAfterMs(decoder)) return;
  if (decoder.state == KeyDecoderState::Escape) {
    keys.push_back(ByteKey(kEscape));
  } else if (decoder.state == KeyDecoderState::SingleShift && !decoder.shiftDigits) {
    EmitExtended(keys, scan::AltO);
  } else if (decoder.state == KeyDecoderState::StringIntroducer) {
    EmitExtended(keys, AltScanCode(static_cast<char>(decoder.introducer)));
  } else if (decoder.state == KeyDecoderState::IntroducerEscape) {
    EmitExtended(keys, AltScanCode(static_cast<char>(decoder.introducer)));
    keys.push_back(ByteKey(kEscape));
  }
  decoder.state = KeyDecoderState::Ground;
}

std::int64_t DecodeKeyTimeoutDueMs(const KeyDecoder& decoder, std::int64_t nowMs) {
  if (decoder.state == KeyDecoderState::Ground) return -1;
  return std::max<std::int64_t>(0, decoder.lastByteMs + SettleAfterMs(decoder) + 1 - nowMs);
}

void DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                   std::deque<Key>& keys) {
  DecodeKeyTimeout(decoder, atMs, keys);
  switch (decoder.state) {
    case KeyDecoderState::Ground:
      Ground(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::Escape:
      AfterEscape(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::ControlSequence:
      InControlSequence(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::LinuxFunction:
      InLinuxFunction(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::SingleShift:
      InSingleShift(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::Utf8:
      InUtf8(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::StringIntroducer:
      AfterStringIntroducer(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::IntroducerEscape:
      AfterIntroducerEscape(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::ControlString:
      InControlString(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::ControlStringEscape:
      InControlStringEscape(decoder, byte, atMs, keys);
      break;
    case KeyDecoderState::MouseReport:
      InMouseReport(decoder, byte, atMs, keys);
      break;
  }
  decoder.lastByteMs = atMs;
}

}  // namespace novra
