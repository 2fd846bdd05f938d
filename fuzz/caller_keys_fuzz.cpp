// The caller's key decoder on any bytes at any pace. The input is a first
// byte (odd: a cursor report is owed), then pairs of a gap (ticks since the
// byte before, modulo 40) and a byte. Every key is one byte, the keys are the
// bytes in order with at most the one report owed taken out; what it has
// settled is never due again at once (a wait would spin), and nothing stays
// held for ever.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "line/caller_keys.h"

using novra::fuzz::Require;

namespace {

bool Digits(std::string_view text, std::size_t& at, std::size_t least) {
  std::size_t count = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 4) {
    ++at;
    ++count;
  }
  return count >= least;
}

// ESC [ row ; column R, as the filter takes it.
bool IsCursorReport(std::string_view text) {
  if (text.size() < 4 || text.substr(0, 2) != "\x1b[") return false;
  std::size_t at = 2;
  if (!Digits(text, at, 0) || at >= text.size() || text[at++] != ';') return false;
  return Digits(text, at, 1) && at + 1 == text.size() && text[at] == 'R';
}

bool IsInputLessOneReport(std::string_view input, std::string_view keys) {
  if (keys.size() > input.size()) return false;
  const std::size_t cut = input.size() - keys.size();
  for (std::size_t k = 0; k <= keys.size(); ++k) {
    if (input.substr(0, k) != keys.substr(0, k)) return false;
    if (input.substr(k + cut) == keys.substr(k) && IsCursorReport(input.substr(k, cut))) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  novra::CallerKeyDecoder decoder;
  decoder.reportExpected = (data[0] & 1) != 0;
  std::deque<std::string> keys;
  std::string input;
  std::uint32_t nowTick = 100;
  for (std::size_t i = 1; i + 1 < size; i += 2) {
    nowTick += data[i] % 40;
    novra::SettleCallerKeys(decoder, nowTick, keys);
    Require(novra::CallerKeyDueTicks(decoder, nowTick) != 0,
            "a settled decoder is not due again at once");
    novra::DecodeCallerByte(decoder, data[i + 1], nowTick, keys);
    input.push_back(static_cast<char>(data[i + 1]));
    Require(novra::CallerKeyDueTicks(decoder, nowTick) >= -1, "a due time is -1 or ahead");
  }
  const bool owedAtEnd = decoder.reportExpected;
  novra::SettleCallerKeys(decoder, nowTick + 1000, keys);
  Require(novra::CallerKeyDueTicks(decoder, nowTick + 1000) == -1,
          "nothing is held long after the last byte");
  std::string typed;
  for (const std::string& key : keys) {
    Require(key.size() == 1, "a key is one byte");
    typed += key;
  }
  if (owedAtEnd || (data[0] & 1) == 0) {
    Require(typed == input, "every byte is a key when no report was taken");
  } else {
    Require(IsInputLessOneReport(input, typed), "only the one report owed is taken out");
  }
  return 0;
}
