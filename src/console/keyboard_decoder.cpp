#include "console/keyboard_decoder.h"

#include <algorithm>
#include <array>

#include "console/cp437.h"
#include "console/scan_codes.h"
#include "text/ascii_case.h"
#include "text/control_bytes.h"

namespace novra {

namespace {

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

// ESC [ row ; column R. A modified F3 (ESC [ 1 ; modifier R) looks the same
// for row 1 and a small column; it is taken as the key, which the door
// ignores anyway.
bool IsCursorReport(const SequenceParse& parse) {
  if (parse.parameterCount == 0) return false;
  const bool modifiedKey = parse.parameterCount == 2 && parse.parameters[0] == 1 &&
                           parse.parameters[1] >= 2 && parse.parameters[1] <= 16;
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

// A byte outside any sequence.
void GroundKey(KeyDecoder& decoder, std::uint8_t byte, bool lineFeedOfEnter, std::int64_t atMs,
               std::deque<Key>& keys) {
  if (byte == '\r') {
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
  }
}

void ControlSequenceKey(const SequenceParse& parse, std::deque<Key>& keys) {
  constexpr int kRelease = 3;
  if (parse.oddSequence) return;
  if (parse.final == 'R' && IsCursorReport(parse)) {
    // The terminal's answer to a cursor-position query: no key.
  } else if (parse.final == '~' && parse.parameterCount == 3 && parse.parameters[0] == 27) {
    OtherKey(parse.parameters[2], parse.parameters[1], keys);
  } else if (parse.final == 'u') {
    if (parse.keyEvent != kRelease) OtherKey(parse.parameters[0], parse.parameters[1], keys);
  } else if (parse.final == '~') {
    EmitExtended(keys, TildeScanCode(parse.parameters[0]));
  } else {
    EmitExtended(keys, FinalScanCode(parse.final));
  }
}

// A whole sequence; strings and mouse reports are no keys.
void SequenceKey(const SequenceParse& parse, std::deque<Key>& keys) {
  switch (parse.state) {
    case SequenceState::Escape:
      EmitExtended(keys, AltScanCode(static_cast<char>(parse.final)));  // Alt + the key
      break;
    case SequenceState::ControlSequence:
      ControlSequenceKey(parse, keys);
      break;
    case SequenceState::LinuxFunction:
      if (parse.final >= 'A' && parse.final <= 'E')
        EmitExtended(keys, scan::F1 + (parse.final - 'A'));
      break;
    case SequenceState::SingleShift:
      EmitExtended(keys, FinalScanCode(parse.final));
      break;
    default:
      break;
  }
}

// A sequence cut short: ESC ESC is Escape pressed twice, ESC O was Alt-O,
// and an introducer that a new ESC follows was an Alt key; the rest is
// dropped.
void BrokenKey(const KeyToken& token, std::deque<Key>& keys) {
  switch (token.parse.state) {
    case SequenceState::Escape:
      if (token.byte == kEscape) keys.push_back(ByteKey(kEscape));
      break;
    case SequenceState::SingleShift:
      if (!token.parse.shiftDigits) EmitExtended(keys, scan::AltO);
      break;
    case SequenceState::IntroducerEscape:
      EmitExtended(keys, AltScanCode(static_cast<char>(token.parse.introducer)));
      break;
    default:
      break;
  }
}

// A sequence that nothing finished in time: a lone ESC is the key 27, ESC O
// is Alt-O, an introducer is its Alt key; the rest is dropped.
void SettledKey(const SequenceParse& parse, std::deque<Key>& keys) {
  switch (parse.state) {
    case SequenceState::Escape:
      keys.push_back(ByteKey(kEscape));
      break;
    case SequenceState::SingleShift:
      if (!parse.shiftDigits) EmitExtended(keys, scan::AltO);
      break;
    case SequenceState::StringIntroducer:
      EmitExtended(keys, AltScanCode(static_cast<char>(parse.introducer)));
      break;
    case SequenceState::IntroducerEscape:
      EmitExtended(keys, AltScanCode(static_cast<char>(parse.introducer)));
      keys.push_back(ByteKey(kEscape));
      break;
    default:
      break;
  }
}

void TokenKeys(KeyDecoder& decoder, bool lineFeedOfEnter, std::int64_t atMs,
               std::deque<Key>& keys) {
  for (const KeyToken& token : decoder.tokens) {
    switch (token.kind) {
      case TokenKind::Byte:
        GroundKey(decoder, token.byte, lineFeedOfEnter, atMs, keys);
        break;
      case TokenKind::Sequence:
        SequenceKey(token.parse, keys);
        break;
      case TokenKind::Broken:
        BrokenKey(token, keys);
        break;
      case TokenKind::Settled:
        SettledKey(token.parse, keys);
        break;
    }
  }
  decoder.tokens.clear();
}

// A UTF-8 character is the key of its code page 437 glyph (a Linux sysop
// types é, the door reads 130); one without a glyph there is dropped. False
// when the byte is none of the character's: it starts afresh.
bool InCharacter(KeyDecoder& decoder, std::uint8_t byte, std::deque<Key>& keys) {
  if ((byte & 0xC0) != 0x80) {
    decoder.utf8 = {};
    return false;
  }
  const int glyphByte = DecodeUtf8ToCp437(decoder.utf8, byte);
  if (!InsideCharacter(decoder) && glyphByte >= 0) {
    keys.push_back(ByteKey(static_cast<char>(glyphByte)));
  }
  return true;
}

}  // namespace

void DecodeKeyTimeout(KeyDecoder& decoder, std::int64_t nowMs, std::deque<Key>& keys) {
  // An unfinished character waits as an ESC does, then is dropped.
  if (InsideCharacter(decoder) && nowMs - decoder.lastByteMs > kEscapeTimeMs) {
    decoder.utf8 = {};
  }
  SettleSequence(decoder.sequence, nowMs, decoder.tokens);
  TokenKeys(decoder, false, nowMs, keys);
}

std::int64_t DecodeKeyTimeoutDueMs(const KeyDecoder& decoder, std::int64_t nowMs) {
  if (InsideCharacter(decoder)) {
    return std::max<std::int64_t>(0, decoder.lastByteMs + kEscapeTimeMs + 1 - nowMs);
  }
  return SequenceDueMs(decoder.sequence, nowMs);
}

void DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte, std::int64_t atMs,
                   std::deque<Key>& keys) {
  DecodeKeyTimeout(decoder, atMs, keys);
  const bool lineFeedOfEnter = byte == '\n' && decoder.afterCarriageReturn &&
                               atMs - decoder.carriageReturnMs <= kEscapeTimeMs;
  decoder.afterCarriageReturn = false;
  decoder.lastByteMs = atMs;
  if (InsideCharacter(decoder) && InCharacter(decoder, byte, keys)) return;
  Recognize(decoder.sequence, byte, atMs, decoder.tokens);
  TokenKeys(decoder, lineFeedOfEnter, atMs, keys);
}

}  // namespace novra
