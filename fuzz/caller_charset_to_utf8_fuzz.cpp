// The door's code page 437 bytes for a UTF-8 caller: the controls below 128
// pass as they are, and what is sent decodes back to exactly the door's
// bytes, so no byte above 127 can reach the caller as a control.

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/cp437.h"
#include "fuzz_support.h"

using novra::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = novra::fuzz::Bytes(data, size);
  std::string sent;
  novra::AppendUpperHalfAsUtf8(sent, text);

  std::string decoded;
  novra::Utf8Decoder decoder;
  for (const char c : sent) {
    Require(static_cast<std::uint8_t>(c) < 0x80 || static_cast<std::uint8_t>(c) >= 0xA0 ||
                decoder.continuationLeft > 0,
            "no C1 control byte is sent outside a character");
    const int byte = novra::DecodeUtf8ToCp437(decoder, static_cast<std::uint8_t>(c));
    if (byte >= 0) decoded.push_back(static_cast<char>(byte));
  }
  Require(decoder.continuationLeft == 0, "the last character is whole");
  Require(decoded == text, "the caller's terminal shows the door's bytes");

  const std::string glyphs = novra::Cp437ToUtf8(text);
  for (const char c : glyphs) {
    Require(static_cast<std::uint8_t>(c) >= 0x20 && c != 0x7F, "a glyph is never a control");
  }
  return 0;
}
