// What a UTF-8 caller types, back in code page 437: any bytes give bytes
// (never a control from a character above 127), the same however they are
// cut; and a host's UTF-8 names turn into code page 437 the same way.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "fuzz_support.h"
#include "listings/host_user_base.h"

using novra::fuzz::Require;

namespace {

std::string Decode(novra::Utf8Decoder& decoder, std::string_view typed) {
  std::string out;
  for (const char c : typed) {
    const int byte = novra::DecodeUtf8ToCp437(decoder, static_cast<std::uint8_t>(c));
    Require(byte >= -1 && byte <= 255, "a decoded byte is a byte, or none");
    if (byte >= 0) out.push_back(static_cast<char>(byte));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const novra::fuzz::CutInput input = novra::fuzz::Cut(data, size);
  novra::Utf8Decoder whole;
  const std::string keys = Decode(whole, input.whole);
  novra::Utf8Decoder split;
  std::string splitKeys = Decode(split, input.whole.substr(0, input.cut));
  splitKeys += Decode(split, input.whole.substr(input.cut));
  Require(keys == splitKeys, "the keys are the same when the input is cut");

  // A control key comes only from the ASCII byte itself.
  std::size_t controlsTyped = 0;
  for (const char c : input.whole) controlsTyped += static_cast<std::uint8_t>(c) < 0x20;
  std::size_t controlsDecoded = 0;
  for (const char c : keys) controlsDecoded += static_cast<std::uint8_t>(c) < 0x20;
  Require(controlsDecoded <= controlsTyped, "no control key is made from a character");

  const std::string name = novra::Utf8ToCp437(input.whole);
  Require(name.size() <= input.whole.size(), "a converted name is never longer");
  return 0;
}
