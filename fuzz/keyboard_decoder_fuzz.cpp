// The sysop's keyboard decoder on any bytes at any pace. The input is pairs
// of a gap (milliseconds since the byte before) and a byte. Every key it
// gives is a byte or NUL + scan code; what it has settled is never due again
// at once (a wait would spin), and nothing stays unfinished for ever.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "console/keyboard_decoder.h"
#include "fuzz_support.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  novra::KeyDecoder decoder;
  std::deque<novra::Key> keys;
  std::int64_t nowMs = 1000;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    nowMs += data[i];
    novra::DecodeKeyTimeout(decoder, nowMs, keys);
    Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs) != 0,
            "a settled decoder is not due again at once");
    novra::DecodeKeyByte(decoder, data[i + 1], nowMs, keys);
    Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs) >= -1, "a due time is -1 or ahead");
  }
  novra::DecodeKeyTimeout(decoder, nowMs + 3'600'000, keys);
  Require(novra::DecodeKeyTimeoutDueMs(decoder, nowMs + 3'600'000) == -1,
          "nothing is unfinished an hour after the last byte");
  for (const novra::Key key : keys) {
    const std::string text = novra::KeyText(key);
    Require(text.size() == 1 || (text.size() == 2 && text[0] == '\0'),
            "a key is one byte or NUL + scan code");
  }
  return 0;
}
