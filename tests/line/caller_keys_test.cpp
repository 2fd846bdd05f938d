#include "line/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace novra {
namespace {

// 110 ms: past the caller's escape time.
constexpr std::uint32_t kTwoTicks = 2;

// Bytes arriving at a tick count.
struct Arrival {
  std::string bytes;
  std::uint32_t atTick;
};

std::vector<std::string> Decode(const std::vector<Arrival>& input, bool reportExpected,
                                bool* stillExpected = nullptr) {
  CallerKeyDecoder decoder;
  decoder.reportExpected = reportExpected;
  std::deque<std::string> keys;
  std::uint32_t last = 0;
  for (const Arrival& a : input) {
    for (char c : a.bytes) DecodeCallerByte(decoder, static_cast<std::uint8_t>(c), a.atTick, keys);
    SettleCallerKeys(decoder, a.atTick, keys);
    last = a.atTick;
  }
  const std::int64_t due = CallerKeyDueTicks(decoder, last);
  if (due >= 0) SettleCallerKeys(decoder, last + static_cast<std::uint32_t>(due), keys);
  if (stillExpected != nullptr) *stillExpected = decoder.reportExpected;
  return {keys.begin(), keys.end()};
}

std::vector<std::string> Bytes(const std::string& text) {
  std::vector<std::string> keys;
  for (char c : text) keys.emplace_back(1, c);
  return keys;
}

// Every byte is a key as it came, fed whole or a byte a tick, whether or not
// a report is owed: a caller's keys never wait for it beyond a moment.
TEST(CallerKeys, EveryByteOfACallersKeyIsAKey) {
  const std::string esc = "\x1b";
  const std::vector<std::string> sent = {
      "v\r\x7f\x01",
      esc + "[A",
      esc + "OP",
      esc + "[1;5A",
      esc + "[3~",
      "v" + esc + "[Bq",
      esc,
      esc + esc,
      esc + "[",
      esc + "[I" + esc + "[O",
      esc + "[?62;22c",
      esc + "]11;rgb:0000/0000/0000\x07",
      esc + "[24;80",
  };
  for (const bool owed : {false, true}) {
    for (const std::string& bytes : sent) {
      EXPECT_EQ(Decode({{bytes, 0}}, owed), Bytes(bytes)) << bytes.substr(1) << " owed " << owed;
      std::vector<Arrival> paced;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        paced.push_back({bytes.substr(i, 1), static_cast<std::uint32_t>(i)});
      }
      EXPECT_EQ(Decode(paced, owed), Bytes(bytes)) << bytes.substr(1) << " paced, owed " << owed;
    }
  }
}

// The door's own question: its answer is taken out once, whole, split or
// late; a second one, or one nobody asked for, is keys.
TEST(CallerKeys, TheReportOwedIsNoKey) {
  const std::string esc = "\x1b";
  const std::string report = esc + "[1;2R";
  const struct {
    const char* name;
    bool owed;
    std::vector<Arrival> input;
    std::vector<std::string> keys;
    bool stillOwed;
  } cases[] = {
      {"whole", true, {{report + "q", 0}}, {"q"}, false},
      {"a byte a tick",
       true,
       {{esc, 0}, {"[", 1}, {"1", 2}, {";", 3}, {"2", 4}, {"R", 5}},
       {},
       false},
      {"split across reads", true, {{esc + "[24;", 0}, {"80Rq", 10}}, {"q"}, false},
      {"keys before and after", true, {{"v" + report + "5", 0}}, {"v", "5"}, false},
      {"only once", true, {{report + report, 0}}, Bytes(report), false},
      {"nobody asked", false, {{report, 0}}, Bytes(report), false},
      {"given up after a second", true, {{esc + "[24;", 0}, {"q", 19}}, Bytes(esc + "[24;q"), true},
      {"a lone ESC is a key soon", true, {{esc, 0}, {"[A", kTwoTicks}}, Bytes(esc + "[A"), true},
      {"broken off by a key", true, {{esc + "[24;8x", 0}}, Bytes(esc + "[24;8x"), true},
  };
  for (const auto& c : cases) {
    bool stillOwed = false;
    EXPECT_EQ(Decode(c.input, c.owed, &stillOwed), c.keys) << c.name;
    EXPECT_EQ(stillOwed, c.stillOwed) << c.name;
  }
}

std::int64_t TicksInMs(std::int64_t ticks) {
  return TickStartMicros(ticks) / 1000;
}

// The door's wait must end when held bytes are due to become keys: at the
// first tick past the wait of what is held, not a tick sooner.
TEST(CallerKeys, TellsWhenHeldBytesAreDue) {
  CallerKeyDecoder decoder;
  std::deque<std::string> keys;
  DecodeCallerByte(decoder, 0x1B, 100, keys);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100), -1) << "nothing owed: ESC is a key at once";
  EXPECT_EQ(keys.size(), 1u);
  keys.clear();
  decoder.reportExpected = true;
  DecodeCallerByte(decoder, 0x1B, 100, keys);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100), kTwoTicks);
  EXPECT_LE(TicksInMs(kTwoTicks - 1), kCallerEscapeTimeMs);
  EXPECT_GT(TicksInMs(kTwoTicks), kCallerEscapeTimeMs);
  EXPECT_EQ(CallerKeyDueTicks(decoder, 100 + kTwoTicks), 0);
  for (char c : std::string("[24;")) DecodeCallerByte(decoder, c, 101, keys);
  const std::int64_t answerDue = CallerKeyDueTicks(decoder, 101);
  EXPECT_LE(TicksInMs(answerDue - 1), kAnswerTimeMs) << answerDue;
  EXPECT_GT(TicksInMs(answerDue), kAnswerTimeMs) << answerDue;
  EXPECT_EQ(CallerKeyDueTicks(decoder, 101 + 1), answerDue - 1);
  SettleCallerKeys(decoder, 101 + static_cast<std::uint32_t>(answerDue) - 1, keys);
  EXPECT_TRUE(keys.empty()) << "a tick before it is due";
  SettleCallerKeys(decoder, 101 + static_cast<std::uint32_t>(answerDue), keys);
  EXPECT_EQ(keys, std::deque<std::string>({"\x1b", "[", "2", "4", ";"}));
  EXPECT_EQ(CallerKeyDueTicks(decoder, 101 + static_cast<std::uint32_t>(answerDue)), -1);
}

}  // namespace
}  // namespace novra
