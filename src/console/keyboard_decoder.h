#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "console/cp437.h"
#include "console/key.h"
#include "text/key_recognizer.h"

namespace novra {

// Turns what a terminal sends into PC keys: the shared recognizer cuts it
// into sequences, and this side's tables say which PC key each one is.
struct KeyDecoder {
  KeyRecognizer sequence = RecognizerWithEscapeTime(kEscapeTimeMs);
  std::vector<KeyToken> tokens;      // reused from byte to byte
  Utf8Decoder utf8;                  // a typed character
  std::int64_t lastByteMs = 0;       // arrival of the last byte
  bool afterCarriageReturn = false;  // an LF right after CR is the same Enter
  std::int64_t carriageReturnMs = 0;
};

// A typed character's lead byte came, not yet all of it.
inline bool InsideCharacter(const KeyDecoder& decoder) {
  return decoder.utf8.continuationLeft > 0;
}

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
