#include "console/cp437.h"

#include <gtest/gtest.h>

namespace novra {
namespace {

TEST(Cp437, KnownGlyphs) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, " "},        {1, "\u263A"},   {7, "\u2022"},   {8, "\u25D8"},   {10, "\u25D9"},
      {13, "\u266A"},  {27, "\u2190"},  {31, "\u25BC"},  {'A', "A"},      {'~', "~"},
      {127, "\u2302"}, {128, "\u00C7"}, {155, "\u00A2"}, {158, "\u20A7"}, {176, "\u2591"},
      {179, "\u2502"}, {186, "\u2551"}, {187, "\u2557"}, {188, "\u255D"}, {196, "\u2500"},
      {200, "\u255A"}, {201, "\u2554"}, {205, "\u2550"}, {219, "\u2588"}, {224, "\u03B1"},
      {225, "\u00DF"}, {227, "\u03C0"}, {230, "\u00B5"}, {249, "\u2219"}, {250, "\u00B7"},
      {252, "\u207F"}, {254, "\u25A0"}, {255, "\u00A0"},
  };
  for (const auto& [byte, glyph] : cases) {
    EXPECT_EQ(Cp437Glyph(byte), glyph) << int(byte);
  }
}

TEST(Cp437, EveryByteIsOneVisibleCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(byte));
    ASSERT_FALSE(glyph.empty());
    for (char c : glyph) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << byte << " shows a control";
    }
    const char32_t code = Cp437CodePoint(static_cast<std::uint8_t>(byte));
    EXPECT_FALSE(code >= 0x80 && code < 0xA0) << "C1 control for byte " << byte;
    if (byte >= 128) {
      EXPECT_EQ(Cp437UpperByteFor(code), byte) << "the upper half maps back";
    }
  }
  EXPECT_EQ(Cp437ToUtf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(Cp437UpperByteFor(U'\u2190'), -1) << "the lower glyphs do not map back";
  EXPECT_EQ(Cp437UpperByteFor(U'A'), -1);
  EXPECT_EQ(Cp437UpperByteFor(U'\u20AC'), -1);
}

TEST(Cp437, UpperHalfAsUtf8KeepsControlsAndSequences) {
  std::string out = "x";
  AppendUpperHalfAsUtf8(out, "\x1b[1;37m\xC9\xCD\xBB\r\n\x07\x16\x01 Jos\x82");
  EXPECT_EQ(out, "x\x1b[1;37m\u2554\u2550\u2557\r\n\x07\x16\x01 Jos\u00E9");
}

std::string DecodeAll(std::string_view utf8) {
  Utf8Decoder decoder;
  std::string out;
  for (char c : utf8) {
    const int byte = DecodeUtf8ToCp437(decoder, static_cast<std::uint8_t>(c));
    if (byte >= 0) out.push_back(static_cast<char>(byte));
  }
  return out;
}

TEST(Cp437, Utf8BackToCp437) {
  const std::pair<const char*, const char*> cases[] = {
      {"Jos\u00E9 M\u00FCller", "Jos\x82 M\x81ller"},
      {"\u2554\u2550\u2557", "\xC9\xCD\xBB"},
      {"\x1b[A\r\x08\x7f", "\x1b[A\r\x08\x7f"},  // controls as they are
      {"a\u20ACb", "ab"},                        // no glyph: dropped
      {"a\U0001F600b", "ab"},                    // four bytes, no glyph
      {"\u263A", ""},                            // a lower glyph is no control key
      {"\xC3"
       "A",
       "A"},  // broken off: the byte starts afresh
      {"\xE2\x95\xC3\xA9", "\x82"},
      {"\x80\xBF\xFF\xC0\xAFz", "z"},  // no character begins with these
  };
  for (const auto& [utf8, cp437] : cases) EXPECT_EQ(DecodeAll(utf8), cp437) << utf8;
  for (int byte = 128; byte < 256; ++byte) {
    EXPECT_EQ(DecodeAll(Cp437Glyph(static_cast<std::uint8_t>(byte))),
              std::string(1, static_cast<char>(byte)));
  }
}

}  // namespace
}  // namespace novra

namespace novra {
namespace {

// The one decoder: which bytes are characters and which are bad is the same
// for every use; each use says what becomes of the bad ones.
TEST(Utf8Decoder, TellsCharactersFromBadBytes) {
  const struct {
    std::string_view bytes;
    std::u32string characters;
    std::string_view bad;
  } cases[] = {
      {"A\xC3\xA9", U"A\u00E9", ""},
      {"\xF0\x9F\x98\x80", U"\U0001F600", ""},
      {"\xC3"
       "A",
       U"A", "\xC3"},  // broken off: the byte that broke it starts afresh
      {"\xE2\x94\xC3\xA9", U"\u00E9", "\xE2\x94"},
      {"\x80\xBF\xFF", U"", "\x80\xBF\xFF"},          // no character begins with these
      {"\xC0\x9B\xE0\x80\xAF", U"\uFFFD\uFFFD", ""},  // an ASCII byte in more bytes
      {"ok\xE2\x94", U"ok", "\xE2\x94"},              // the text ends inside a character
  };
  for (const auto& c : cases) {
    Utf8Decoder decoder;
    std::u32string characters;
    std::string bad;
    for (const char byte : c.bytes) {
      if (const auto character = DecodeUtf8(decoder, static_cast<std::uint8_t>(byte), &bad)) {
        characters += *character;
      }
    }
    FinishUtf8(decoder, &bad);
    EXPECT_EQ(characters, c.characters) << c.bytes;
    EXPECT_EQ(bad, c.bad) << c.bytes;
  }
}

}  // namespace
}  // namespace novra
