// The light-background rewrite of the door's output: whatever the door
// sends, every byte goes out in order (only colour parameters are added),
// and the result is the same however the text is cut into sends.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "line/black_background.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const novra::fuzz::CutInput input = novra::fuzz::Cut(data, size);
  novra::BlackBackgroundState whole;
  std::string wholeOut;
  novra::AppendWithBlackBackground(whole, input.whole, wholeOut);
  novra::ReleaseBlackBackground(whole, wholeOut);

  novra::BlackBackgroundState split;
  std::string splitOut;
  novra::AppendWithBlackBackground(split, input.whole.substr(0, input.cut), splitOut);
  novra::AppendWithBlackBackground(split, input.whole.substr(input.cut), splitOut);
  novra::ReleaseBlackBackground(split, splitOut);
  Require(wholeOut == splitOut, "the output is the same when the text is cut");

  std::size_t next = 0;
  for (const char c : input.whole) {
    next = wholeOut.find(c, next);
    Require(next != std::string::npos, "every byte the door sends goes out, in order");
    ++next;
  }
  return 0;
}
