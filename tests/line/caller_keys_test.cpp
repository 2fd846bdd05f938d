#include "line/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace novra {
namespace {

// Bytes arriving at a tick count.
struct Arrival {
  std::string bytes;
  std::uint32_t atTick;
};

std::vector<std::string> Decode(const std::vector<Arrival>& input) {
  CallerKeyDecoder decoder;
  std::deque<std::string> keys;
  std::uint32_t last = 0;
  for (const Arrival& a : input) {
    for (char c : a.bytes) DecodeCallerByte(decoder, static_cast<std::uint8_t>(c), a.atTick, keys);
    SettleCallerKeys(decoder, a.atTick, keys);
    last = a.atTick;
  }
  SettleCallerKeys(decoder, last + kCallerAnswerTicks, keys);
  return {keys.begin(), keys.end()};
}

TEST(CallerKeys, ASequenceIsOneKeyAndAnAnswerNone) {
  const std::string esc = "\x1b";
  const std::string seq(kCallerSequenceKey);
  const struct {
    const char* name;
    std::vector<Arrival> input;
    std::vector<std::string> keys;
  } cases[] = {
      {"plain bytes stay", {{"v\r\x7f\x01", 0}}, {"v", "\r", "\x7f", "\x01"}},
      {"arrow key", {{esc + "[A", 0}}, {seq}},
      {"SS3 function key", {{esc + "OP", 0}}, {seq}},
      {"modified arrow", {{esc + "[1;5A", 0}}, {seq}},
      {"editing key", {{esc + "[3~", 0}}, {seq}},
      {"keys around one", {{"v" + esc + "[Bq", 0}}, {"v", seq, "q"}},
      {"at 300 baud", {{esc, 0}, {"[", 1}, {"A", 2}}, {seq}},
      {"lone ESC", {{esc, 0}}, {esc}},
      {"ESC then a key at once", {{esc + "c", 0}}, {esc, "c"}},
      {"ESC ESC", {{esc + esc, 0}}, {esc, esc}},
      {"ESC, later [A", {{esc, 0}, {"[A", 3}}, {esc, "[", "A"}},
      {"a broken-off sequence is dropped", {{esc + "[", 0}, {"A", 3}}, {"A"}},
      {"cursor position report", {{esc + "[24;80R" + "q", 0}}, {"q"}},
      {"focus in and out", {{esc + "[I" + esc + "[O" + "q", 0}}, {"q"}},
      {"device attributes", {{esc + "[?62;22c" + "q", 0}}, {"q"}},
      {"colour report, BEL", {{esc + "]11;rgb:0000/0000/0000\x07q", 0}}, {"q"}},
      {"colour report, ST", {{esc + "]10;rgb:ffff/ffff/ffff" + esc + "\\q", 0}}, {"q"}},
      {"empty DCS", {{esc + "P" + esc + "\\q", 0}}, {"q"}},
      {"report split across reads", {{esc + "[24;", 0}, {"80R" + std::string("q"), 10}}, {"q"}},
      {"colour report split", {{esc + "]11;rgb:", 0}, {"0/0/0\x07q", 15}}, {"q"}},
      {"an answer given up after a second", {{esc + "[24;", 0}, {"q", 19}}, {"q"}},
      {"an answer bounded at 4 KiB",
       {{esc + "]" + std::string(kCallerAnswerMaxBytes, 'a'), 0}, {"q", 1}},
       {"q"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.input), c.keys) << c.name;
  }
}

// The door's wait must end when a lone ESC is due to become a key.
TEST(CallerKeys, TellsWhenABegunKeyIsDue) {
  CallerKeyDecoder decoder;
  std::deque<std::string> keys;
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100), -1);
  DecodeCallerByte(decoder, 0x1B, 100, keys);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100), kCallerEscapeTicks);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100 + kCallerEscapeTicks), 0);
  for (char c : std::string("[24;")) DecodeCallerByte(decoder, c, 101, keys);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 101), kCallerAnswerTicks);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace novra
