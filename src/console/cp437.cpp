#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace novra {

namespace {

constexpr std::array<char32_t, 256> kCodePoints = {
    // 0-31: the glyphs of the control bytes; 0 is a blank.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 32-126: ASCII; 127 the house.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    0x2302,
    // 128-255.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

constexpr Utf8Glyph EncodeUtf8(char32_t c) {
  Utf8Glyph glyph;
  if (c < 0x80) {
    glyph.bytes[0] = static_cast<char>(c);
    glyph.length = 1;
  } else if (c < 0x800) {
    glyph.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    glyph.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    glyph.length = 2;
  } else {
    glyph.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    glyph.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    glyph.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    glyph.length = 3;
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> MakeGlyphs() {
  std::array<Utf8Glyph, 256> glyphs{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = EncodeUtf8(kCodePoints[i]);
  return glyphs;
}

constexpr std::array<Utf8Glyph, 256> kGlyphs = MakeGlyphs();

// The upper half sorted by code point, for the reverse look-up.
std::array<std::pair<char32_t, std::uint8_t>, 128> MakeUpperIndex() {
  std::array<std::pair<char32_t, std::uint8_t>, 128> index{};
  for (int i = 0; i < 128; ++i) {
    index[i] = {kCodePoints[128 + i], static_cast<std::uint8_t>(128 + i)};
  }
  std::sort(index.begin(), index.end());
  return index;
}

}  // namespace

char32_t Cp437CodePoint(std::uint8_t byte) {
  return kCodePoints[byte];
}

std::string_view Cp437Glyph(std::uint8_t byte) {
  const Utf8Glyph& glyph = kGlyphs[byte];
  return {glyph.bytes.data(), glyph.length};
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out.append(Cp437Glyph(static_cast<std::uint8_t>(c)));
  return out;
}

int Cp437UpperByteFor(char32_t codePoint) {
  static const auto index = MakeUpperIndex();
  const auto it =
      std::lower_bound(index.begin(), index.end(), std::pair<char32_t, std::uint8_t>{codePoint, 0});
  if (it == index.end() || it->first != codePoint) return -1;
  return it->second;
}

void AppendUpperHalfAsUtf8(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.append(Cp437Glyph(byte));
    }
  }
}

std::optional<char32_t> DecodeUtf8(Utf8Decoder& decoder, std::uint8_t byte, std::string* bad) {
  if (decoder.continuationLeft > 0) {
    if ((byte & 0xC0) == 0x80) {
      decoder.codePoint = (decoder.codePoint << 6) | (byte & 0x3F);
      decoder.held[static_cast<std::size_t>(decoder.heldCount++)] = static_cast<char>(byte);
      if (--decoder.continuationLeft > 0) return std::nullopt;
      decoder.heldCount = 0;
      return decoder.codePoint < 0x80 ? U'\uFFFD' : decoder.codePoint;
    }
    FinishUtf8(decoder, bad);  // broken off: the byte starts afresh
  }
  if (byte < 0x80) return byte;
  decoder.continuationLeft = Utf8ContinuationCount(byte);
  if (decoder.continuationLeft == 0) {
    if (bad != nullptr) bad->push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  // The lead's payload: fewer bits the more bytes follow.
  decoder.codePoint = byte & (0x3F >> decoder.continuationLeft);
  decoder.held[0] = static_cast<char>(byte);
  decoder.heldCount = 1;
  return std::nullopt;
}

void FinishUtf8(Utf8Decoder& decoder, std::string* bad) {
  if (bad != nullptr) bad->append(decoder.held.data(), static_cast<std::size_t>(decoder.heldCount));
  decoder.heldCount = 0;
  decoder.continuationLeft = 0;
}

int DecodeUtf8ToCp437(Utf8Decoder& decoder, std::uint8_t byte) {
  const std::optional<char32_t> character = DecodeUtf8(decoder, byte);
  if (!character) return -1;
  return *character < 0x80 ? static_cast<int>(*character) : Cp437UpperByteFor(*character);
}

}  // namespace novra
