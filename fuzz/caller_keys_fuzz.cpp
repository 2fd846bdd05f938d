// The caller's key decoder on any bytes at any pace. The input is pairs of
// a gap (ticks since the byte before, modulo 40) and a byte. Every key it
// gives is a byte or the one key of a sequence; what it has settled is never
// due again at once (a wait would spin), and nothing stays unfinished for
// ever.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz_support.h"
#include "line/caller_keys.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  novra::CallerKeyDecoder decoder;
  std::deque<std::string> keys;
  std::uint32_t nowTick = 100;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    nowTick += data[i] % 40;
    novra::SettleCallerKeys(decoder, nowTick, keys);
    Require(novra::CallerKeyDueTicks(decoder, nowTick) != 0,
            "a settled decoder is not due again at once");
    novra::DecodeCallerByte(decoder, data[i + 1], nowTick, keys);
    Require(novra::CallerKeyDueTicks(decoder, nowTick) >= -1, "a due time is -1 or ahead");
  }
  novra::SettleCallerKeys(decoder, nowTick + 1000, keys);
  Require(novra::CallerKeyDueTicks(decoder, nowTick + 1000) == -1,
          "nothing is unfinished long after the last byte");
  for (const std::string& key : keys) {
    Require(key.size() == 1 || key == novra::kCallerSequenceKey,
            "a key is one byte or a sequence's key");
  }
  return 0;
}
