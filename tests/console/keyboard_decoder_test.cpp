#include "console/keyboard_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/scan_codes.h"

namespace novra {
namespace {

std::string Ext(int scanCode) {
  return KeyText(ExtendedKey(scanCode));
}
std::string Key(char c) {
  return std::string(1, c);
}

// Bytes arriving at a time (milliseconds).
struct Arrival {
  std::string bytes;
  std::int64_t atMs;
};

struct DecoderCase {
  const char* name;
  std::vector<Arrival> input;
  std::vector<std::string> keys;  // after the last byte and a quiet while
};

std::vector<std::string> Decode(const std::vector<Arrival>& input, std::int64_t* lastMs = nullptr) {
  KeyDecoder decoder;
  std::deque<novra::Key> keys;
  std::int64_t last = 0;
  for (const Arrival& a : input) {
    for (char c : a.bytes) DecodeKeyByte(decoder, static_cast<std::uint8_t>(c), a.atMs, keys);
    DecodeKeyTimeout(decoder, a.atMs, keys);
    last = a.atMs;
  }
  if (lastMs) *lastMs = last;
  DecodeKeyTimeout(decoder, last + kAnswerTimeMs + 100, keys);
  std::vector<std::string> texts;
  texts.reserve(keys.size());
  for (const novra::Key key : keys) texts.push_back(KeyText(key));
  return texts;
}

TEST(KeyDecoder, TurnsTerminalInputIntoPcKeys) {
  const std::string esc = "\x1b";
  const DecoderCase cases[] = {
      {"ordinary bytes", {{"aZ5 ~", 0}}, {Key('a'), Key('Z'), Key('5'), Key(' '), Key('~')}},
      {"controls stay", {{"\x03\t\x08", 0}}, {Key('\x03'), Key('\t'), Key('\b')}},
      {"DEL is backspace", {{"\x7f", 0}}, {Key('\b')}},
      {"Enter", {{"\r", 0}}, {Key('\r')}},
      {"LF alone is Enter", {{"\n", 0}}, {Key('\r')}},
      {"CR LF is one Enter", {{"\r\n", 0}}, {Key('\r')}},
      {"CR, later LF: two", {{"\r", 0}, {"\n", 500}}, {Key('\r'), Key('\r')}},
      {"NUL dropped", {{std::string(1, '\0') + "x", 0}}, {Key('x')}},
      {"Alt-X", {{esc + "x", 0}}, {Ext(45)}},
      {"Alt-Shift-X same", {{esc + "X", 0}}, {Ext(45)}},
      {"Alt-Q, Alt-P", {{esc + "q" + esc + "p", 0}}, {Ext(16), Ext(25)}},
      {"Alt-A, Alt-L", {{esc + "a" + esc + "l", 0}}, {Ext(30), Ext(38)}},
      {"Alt-Z, Alt-M", {{esc + "z" + esc + "m", 0}}, {Ext(44), Ext(50)}},
      {"Alt-H, Alt-J, Alt-R",
       {{esc + "h" + esc + "j" + esc + "r", 0}},
       {Ext(35), Ext(36), Ext(19)}},
      {"Alt-1, Alt-0", {{esc + "1" + esc + "0", 0}}, {Ext(120), Ext(129)}},
      {"Alt-minus, Alt-=", {{esc + "-" + esc + "=", 0}}, {Ext(130), Ext(131)}},
      {"Alt-Shift-minus, Alt-Shift-=", {{esc + "_", 0}, {esc + "+", 100}}, {Ext(130), Ext(131)}},
      {"ESC then x within 30 ms", {{esc, 0}, {"x", 30}}, {Ext(45)}},
      {"ESC then x after 30 ms", {{esc, 0}, {"x", 31}}, {Key('\x1b'), Key('x')}},
      {"lone ESC", {{esc, 0}}, {Key('\x1b')}},
      {"ESC ESC", {{esc + esc, 0}}, {Key('\x1b'), Key('\x1b')}},
      {"Alt + unmapped key dropped", {{esc + "\r" + esc + " " + esc + ".", 0}}, {}},
      {"Alt-O alone", {{esc + "O", 0}}, {Ext(24)}},
      {"Alt-O then ESC", {{esc + "O" + esc, 0}}, {Ext(24), Key('\x1b')}},
      {"arrows CSI",
       {{esc + "[A" + esc + "[B" + esc + "[C" + esc + "[D", 0}},
       {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"arrows SS3",
       {{esc + "OA" + esc + "OB" + esc + "OC" + esc + "OD", 0}},
       {Ext(72), Ext(80), Ext(77), Ext(75)}},
      {"modified arrow", {{esc + "[1;5A" + esc + "O5D", 0}}, {Ext(72), Ext(75)}},
      {"Home End xterm",
       {{esc + "[H" + esc + "[F" + esc + "OH" + esc + "OF", 0}},
       {Ext(71), Ext(79), Ext(71), Ext(79)}},
      {"editing keys vt",
       {{esc + "[1~" + esc + "[2~" + esc + "[3~" + esc + "[4~" + esc + "[5~" + esc + "[6~", 0}},
       {Ext(71), Ext(82), Ext(83), Ext(79), Ext(73), Ext(81)}},
      {"Home End rxvt", {{esc + "[7~" + esc + "[8~", 0}}, {Ext(71), Ext(79)}},
      {"F1-F4 SS3",
       {{esc + "OP" + esc + "OQ" + esc + "OR" + esc + "OS", 0}},
       {Ext(59), Ext(60), Ext(61), Ext(62)}},
      {"F1-F5 vt",
       {{esc + "[11~" + esc + "[12~" + esc + "[13~" + esc + "[14~" + esc + "[15~", 0}},
       {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
      {"F6-F12",
       {{esc + "[17~" + esc + "[18~" + esc + "[19~" + esc + "[20~" + esc + "[21~" + esc + "[23~" +
             esc + "[24~",
         0}},
       {Ext(64), Ext(65), Ext(66), Ext(67), Ext(68), Ext(133), Ext(134)}},
      {"F1-F5 Linux console", {{esc + "[[A" + esc + "[[E", 0}}, {Ext(59), Ext(63)}},
      {"modified F5", {{esc + "[15;2~", 0}}, {Ext(63)}},
      {"Shift-Tab", {{esc + "[Z", 0}}, {Ext(15)}},
      {"unknown sequences dropped",
       {{esc + "[99~" + esc + "[?1;2c" + esc + "[200~" + esc + "[1;2;3;4;5;6X" + esc + "[ q" + esc +
             "OX" + esc + "[[Z",
         0}},
       {}},
      {"sequence split in time", {{esc + "[", 0}, {"1", 20}, {"5~", 40}}, {Ext(63)}},
      {"unfinished sequence dropped", {{esc + "[1", 0}, {"5~", 100}}, {Key('5'), Key('~')}},
      {"control inside a sequence ends it", {{esc + "[1\r", 0}}, {Key('\r')}},
      {"ESC inside a sequence starts anew", {{esc + "[1" + esc + "x", 0}}, {Ext(45)}},
      {"keys around a sequence", {{"a" + esc + "[Ab", 0}}, {Key('a'), Ext(72), Key('b')}},
      {"UTF-8 to code page 437",
       {{"\xc3\xa9\xc3\x87\xe2\x96\x91\xc2\xa0", 0}},
       {Key('\x82'), Key('\x80'), Key('\xb0'), Key('\xff')}},
      {"UTF-8 without a glyph dropped", {{"\xe2\x82\xac\xf0\x9f\x98\x80x", 0}}, {Key('x')}},
      {"arrow glyph is no ESC", {{"\xe2\x86\x90", 0}}, {}},
      {"broken UTF-8 dropped", {{"\xc3x\xa9\xff", 0}}, {Key('x')}},
  };
  for (const DecoderCase& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys) << c.name;
  }
}

// What a terminal sends back when asked is no key: only the keys typed
// around it come out.
TEST(KeyDecoder, SwallowsTerminalAnswers) {
  const std::string esc = "\x1b";
  const std::string st = esc + "\\";
  const DecoderCase cases[] = {
      {"OSC 11 colour, ST", {{esc + "]11;rgb:1e1e/1e1e/2e2e" + st + "5", 0}}, {Key('5')}},
      {"OSC 10 colour, BEL", {{esc + "]10;rgb:ffff/ffff/ffff\x07" + "5", 0}}, {Key('5')}},
      {"title report", {{esc + "]lNovra at work" + st, 0}}, {}},
      {"DECRQSS", {{esc + "P1$r0;1m" + st + "a", 0}}, {Key('a')}},
      {"XTVERSION", {{esc + "P>|tmux 3.3a" + st, 0}}, {}},
      {"APC", {{esc + "_Gi=1;OK" + st, 0}}, {}},
      {"PM and SOS", {{esc + "^secret" + st + esc + "Xhidden" + st, 0}}, {}},
      {"string split in time", {{esc + "]11;rgb:", 0}, {"0000/0000/0000", 20}, {st, 40}}, {}},
      {"controls inside a string", {{esc + "]2;a\r\tb" + st + "c", 0}}, {Key('c')}},
      {"CAN ends a string", {{esc + "]11;rgb\x18" + "7", 0}}, {Key('7')}},
      {"ESC cuts a string short", {{esc + "]11;rgb" + esc + "x", 0}}, {Ext(45)}},
      {"cursor-position report", {{esc + "[24;80R" + esc + "[1;1R" + "x", 0}}, {Key('x')}},
      {"modified F3 still a key", {{esc + "[1;2R", 0}}, {Ext(61)}},
      {"X10 mouse report", {{esc + "[M !!" + esc + "[M#55q", 0}}, {Key('q')}},
      {"mouse report, UTF-8 coordinates", {{esc + "[M \xc4\x80!" + "q", 0}}, {Key('q')}},
      {"mouse report, high raw coordinates", {{esc + "[M \xa0\xa0" + "q", 0}}, {Key('q')}},
      {"SGR and urxvt mouse reports", {{esc + "[<0;12;5M" + esc + "[32;12;5M", 0}}, {}},
      {"bracketed paste keeps its text",
       {{esc + "[200~05" + esc + "[201~", 0}},
       {Key('0'), Key('5')}},
      // Typed, the same introducers are Alt keys.
      {"Alt-P alone", {{esc + "P", 0}}, {Ext(25)}},
      {"Alt-X alone", {{esc + "X", 0}}, {Ext(45)}},
      {"Alt-Shift-minus alone", {{esc + "_", 0}}, {Ext(130)}},
      {"Alt-X then a key later", {{esc + "X", 0}, {"1", 1100}}, {Ext(45), Key('1')}},
      {"Alt-X then ESC", {{esc + "X" + esc, 0}}, {Ext(45), Key('\x1b')}},
      {"Alt-X then Alt-H", {{esc + "X" + esc + "h", 0}}, {Ext(45), Ext(35)}},
      {"Alt-Shift-minus twice", {{esc + "_" + esc + "_", 0}}, {Ext(130), Ext(130)}},
      {"Alt-] alone dropped", {{esc + "]", 0}, {"1", 1100}}, {Key('1')}},
  };
  for (const DecoderCase& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys) << c.name;
  }
}

// An answer that a slow link splits is still one answer: once a string or a
// private CSI has begun, only its end, a second without a byte or 4 KiB
// ends it.
TEST(KeyDecoder, AnAnswerSplitAcrossReadsIsNoKey) {
  const std::string esc = "\x1b";
  const std::string st = esc + "\\";
  const DecoderCase cases[] = {
      {"empty SOS", {{esc + "X" + st + "1", 0}}, {Key('1')}},
      {"empty APC", {{esc + "_" + st + "1", 0}}, {Key('1')}},
      {"empty DCS", {{esc + "P" + st + "1", 0}}, {Key('1')}},
      {"empty OSC", {{esc + "]" + st + "1", 0}}, {Key('1')}},
      {"empty SOS split before ST", {{esc + "X", 0}, {st + "1", 50}}, {Key('1')}},
      {"empty SOS split inside ST", {{esc + "X" + esc, 0}, {"\\1", 50}}, {Key('1')}},
      {"SOS split after the introducer", {{esc + "X", 0}, {"hidden" + st + "1", 50}}, {Key('1')}},
      {"APC split after the introducer", {{esc + "_", 0}, {"Gi=1;OK" + st, 40}}, {}},
      {"DCS split in the middle", {{esc + "P1$r", 0}, {"0;1m" + st + "a", 50}}, {Key('a')}},
      {"OSC split by 900 ms", {{esc + "]11;rgb:", 0}, {"0/0/0" + st + "5", 900}}, {Key('5')}},
      {"string given up after a second", {{esc + "]11;rgb:", 0}, {"5", 1100}}, {Key('5')}},
      {"private CSI split", {{esc + "[?", 0}, {"1;2cx", 50}}, {Key('x')}},
      {"SGR mouse split", {{esc + "[<0;12", 0}, {";5Mx", 500}}, {Key('x')}},
      {"private CSI given up after a second", {{esc + "[?1", 0}, {"x", 1100}}, {Key('x')}},
      {"a plain CSI keeps the escape time", {{esc + "[1", 0}, {"5~", 100}}, {Key('5'), Key('~')}},
      {"string bounded at 4 KiB", {{esc + "]" + std::string(4096, 'a'), 0}, {"q", 10}}, {Key('q')}},
  };
  for (const DecoderCase& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys) << c.name;
  }
}

// A wait for keys sleeps as long as an answer may still be on its way.
TEST(KeyDecoder, AnAnswerIsDueASecondAfterItsLastByte) {
  KeyDecoder decoder;
  std::deque<novra::Key> keys;
  for (char c : std::string("\x1b]11;"))
    DecodeKeyByte(decoder, static_cast<std::uint8_t>(c), 1000, keys);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1000), kAnswerTimeMs + 1);
  DecodeKeyTimeout(decoder, 1000 + kAnswerTimeMs, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_NE(DecodeKeyTimeoutDueMs(decoder, 1000 + kAnswerTimeMs), -1) << "still pending";
}

// xterm's modifyOtherKeys and the CSI u form name the key's character and
// its modifiers (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
TEST(KeyDecoder, KeysThatNameTheirCharacter) {
  const std::string csi = "\x1b[";
  const DecoderCase cases[] = {
      {"Alt-H modifyOtherKeys", {{csi + "27;3;104~", 0}}, {Ext(35)}},
      {"Alt-H CSI u", {{csi + "104;3u", 0}}, {Ext(35)}},
      {"Meta-X", {{csi + "27;9;120~" + csi + "120;9u", 0}}, {Ext(45), Ext(45)}},
      {"Alt-Shift-X", {{csi + "27;4;88~" + csi + "120;4u", 0}}, {Ext(45), Ext(45)}},
      {"Alt-minus, Alt-=", {{csi + "45;3u" + csi + "27;3;61~", 0}}, {Ext(130), Ext(131)}},
      {"Alt-Shift-= as +", {{csi + "27;4;43~" + csi + "43;3u", 0}}, {Ext(131), Ext(131)}},
      {"Alt-J, Alt-R", {{csi + "106;3u" + csi + "114;3u", 0}}, {Ext(36), Ext(19)}},
      {"kitty alternate keys", {{csi + "104:72;3u", 0}}, {Ext(35)}},
      {"kitty press and repeat", {{csi + "104;3:1u" + csi + "104;3:2u", 0}}, {Ext(35), Ext(35)}},
      {"kitty release is no key", {{csi + "104;3:3u", 0}}, {}},
      {"Ctrl-Alt is no Alt key", {{csi + "27;7;120~" + csi + "120;7u", 0}}, {}},
      {"Alt + a key the PC has no code for", {{csi + "46;3u" + csi + "27;3;13~", 0}}, {}},
      {"plain and shifted keys",
       {{csi + "97u" + csi + "97;2u" + csi + "27;2;33~", 0}},
       {Key('a'), Key('A'), Key('!')}},
      {"Enter, Tab, Backspace, Escape",
       {{csi + "13u" + csi + "9u" + csi + "127u" + csi + "27u", 0}},
       {Key('\r'), Key('\t'), Key('\b'), Key('\x1b')}},
      {"Ctrl-letter", {{csi + "27;5;99~" + csi + "99;5u", 0}}, {Key('\x03'), Key('\x03')}},
      {"a character beyond ASCII", {{csi + "233u" + csi + "8364u", 0}}, {Key('\x82')}},
      {"keys around them", {{"a" + csi + "104;3ub", 0}}, {Key('a'), Ext(35), Key('b')}},
      // 8-bit meta cannot be told from a typed letter: it stays one.
      {"xterm's eight-bit Alt-H", {{"\xc3\xa8", 0}}, {Key('\x8a')}},
      {"other tilde keys stay", {{csi + "3;3~" + csi + "27~", 0}}, {Ext(83)}},
  };
  for (const DecoderCase& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys) << c.name;
  }
}

TEST(KeyDecoder, LoneEscapeWaitsAbout30Ms) {
  KeyDecoder decoder;
  std::deque<novra::Key> keys;
  DecodeKeyByte(decoder, 0x1B, 1000, keys);
  DecodeKeyTimeout(decoder, 1030, keys);
  EXPECT_TRUE(keys.empty()) << "a letter may still make it an Alt key";
  DecodeKeyTimeout(decoder, 1031, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(KeyText(keys.front()), Key('\x1b'));
}

// A wait for keys must end when a pending ESC is due to become a key.
TEST(KeyDecoder, TellsWhenAPendingEscapeIsDue) {
  KeyDecoder decoder;
  std::deque<novra::Key> keys;
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1000), -1) << "nothing pending";
  DecodeKeyByte(decoder, 0x1B, 1000, keys);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1000), 31);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1030), 1);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1031), 0);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 5000), 0);
  DecodeKeyTimeout(decoder, 1031, keys);
  EXPECT_EQ(DecodeKeyTimeoutDueMs(decoder, 1031), -1);
}

// The names the door and its tests use stand for the PC's own numbers.
TEST(ScanCodes, TheNamedAltKeysHaveThePcsCodes) {
  const std::pair<int, int> named[] = {
      {scan::AltH, 35},      {scan::AltX, 45},       {scan::AltR, 19}, {scan::AltJ, 36},
      {scan::AltMinus, 130}, {scan::AltEquals, 131}, {scan::AltO, 24}};
  for (const auto& [name, code] : named) EXPECT_EQ(name, code);
  EXPECT_EQ(AltScanCode('X'), 45);
  EXPECT_EQ(AltScanCode('_'), 130);
  EXPECT_EQ(AltScanCode('+'), 131);
  EXPECT_EQ(AltScanCode('!'), 0);
}

TEST(KeyDecoder, AltKeysAreExactlyTheAltScanCodes) {
  for (int code = 0; code < 256; ++code) {
    const bool alt = (code >= 16 && code <= 25) || (code >= 30 && code <= 38) ||
                     (code >= 44 && code <= 50) || (code >= 120 && code <= 131);
    EXPECT_EQ(IsAltKey(ExtendedKey(code)), alt) << code;
  }
  EXPECT_FALSE(IsAltKey(ByteKey('x')));
  // The byte of an ordinary key is no scan code, whatever its value.
  EXPECT_FALSE(IsAltKey(ByteKey('\x2d')));
}

// What the decoder makes of ESC + a key and what IsAltKey takes for an Alt
// key come from one table: every extended key of ESC + a byte is an Alt key,
// and the editing and function keys are not.
TEST(KeyDecoder, TheDecodersAltKeysAreTheOnesIsAltKeyKnows) {
  int altKeys = 0;
  for (int byte = 0x21; byte < 0x7F; ++byte) {
    KeyDecoder decoder;
    std::deque<novra::Key> keys;
    DecodeKeyByte(decoder, 0x1B, 1000, keys);
    DecodeKeyByte(decoder, static_cast<std::uint8_t>(byte), 1001, keys);
    DecodeKeyTimeout(decoder, 1002 + kAnswerTimeMs, keys);
    for (const novra::Key key : keys) {
      if (key.extended) {
        EXPECT_TRUE(IsAltKey(key)) << "ESC " << static_cast<char>(byte);
        ++altKeys;
      }
    }
  }
  EXPECT_EQ(altKeys, 2 * 26 + 10 + 4) << "letters in both cases, digits, - = _ +";
  for (const char* sequence : {"\x1b[A", "\x1b[H", "\x1bOP", "\x1b[24~", "\x1b[Z"}) {
    KeyDecoder decoder;
    std::deque<novra::Key> keys;
    for (const char* p = sequence; *p != '\0'; ++p) {
      DecodeKeyByte(decoder, static_cast<std::uint8_t>(*p), 1000, keys);
    }
    ASSERT_EQ(keys.size(), 1u) << sequence + 1;
    EXPECT_FALSE(IsAltKey(keys.front())) << sequence + 1;
  }
}

}  // namespace
}  // namespace novra
