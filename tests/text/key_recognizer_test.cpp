/*
 * Feeds bytes one at a time to Recognize, together with a clock value that the test picks, and
 * compares the tokens that come out with expected ones. The recognizer carries a begun sequence
 * from one call to the next; what is finished is appended to a vector that the test owns and
 * empties itself. Describe turns tokens into short texts, so that a whole run of them can be
 * compared at once. Where waiting matters, time moves by the arguments alone: SequenceDueMs tells
 * how long is left, and SettleSequence is called just before and just after that moment.
 */
#include "text/key_recognizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace novra {
namespace {

// A token as a short text: its kind, the state it ended in, its bytes (ESC
// written as "^"), and for a break the byte that broke it.
std::string Describe(const KeyToken& token) {
  std::string bytes;
  // The inputs below hold no "^" of their own, so a "^" in a text always stands for ESC.
  for (const char c : token.bytes) bytes += c == '\x1b' ? std::string("^") : std::string(1, c);
  const std::string state = std::to_string(static_cast<int>(token.parse.state));
  switch (token.kind) {
    case TokenKind::Byte:
      // A plain byte comes from token.byte and not from token.bytes; it is turned back into a
      // char, so that "\xc3" compares equal to the same byte in an expected text.
      return "byte " + std::string(1, static_cast<char>(token.byte));
    case TokenKind::Sequence:
      return "sequence " + state + " " + bytes;
    case TokenKind::Broken:
      // The bytes held so far and the byte that broke them stay apart: ESC [ 1 CR gives "^[1 by
      // 13". The breaking byte is written as a decimal number, 195 for \xc3.
      return "broken " + state + " " + bytes + " by " + std::to_string(token.byte);
    case TokenKind::Settled:
      return "settled " + state + " " + bytes;
  }
  // Reached only by a kind outside the four cases above.
  return {};
}

// All bytes arrive at time 0, so nothing here can time out. Nothing is settled at the end either:
// an input that stops inside a sequence yields no token for that sequence.
std::vector<std::string> Recognized(const std::string& input) {
  KeyRecognizer recognizer;
  std::vector<KeyToken> tokens;
  for (const char c : input) Recognize(recognizer, static_cast<std::uint8_t>(c), 0, tokens);
  std::vector<std::string> texts;
  for (const KeyToken& token : tokens) texts.push_back(Describe(token));
  return texts;
}

// Writes a state the way Describe does, so the expected texts follow the enum if its values are
// renumbered.
std::string State(SequenceState state) {
  return std::to_string(static_cast<int>(state));
}

// What the one matcher cuts a terminal's bytes into; the meanings are each
// side's own.
TEST(KeyRecognizer, CutsBytesIntoSequences) {
  const std::string esc = "\x1b";
  const std::string escape = State(SequenceState::Escape);
  const std::string csi = State(SequenceState::ControlSequence);
  const std::string linuxKey = State(SequenceState::LinuxFunction);
  const std::string ss3 = State(SequenceState::SingleShift);
  const std::string inString = State(SequenceState::ControlString);
  const std::string stringEscape = State(SequenceState::ControlStringEscape);
  const std::string introducerEscape = State(SequenceState::IntroducerEscape);
  // A mouse report ends by count, three characters after ESC [ M. A two-byte UTF-8 character
  // counts as one of them: " ", "\xc4\x80" and "!" complete a report of four bytes.
  const std::string mouse = State(SequenceState::MouseReport);
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> tokens;
  } cases[] = {
      {"plain bytes", "a\r\x7f", {"byte a", "byte \r", "byte \x7f"}},
      {"ESC + a byte", esc + "x", {"sequence " + escape + " ^x"}},
      {"ESC + a control", esc + "\r", {"sequence " + escape + " ^\r"}},
      {"CSI", esc + "[1;5A", {"sequence " + csi + " ^[1;5A"}},
      {"private CSI", esc + "[?1;2c", {"sequence " + csi + " ^[?1;2c"}},
      {"cursor report", esc + "[24;80R", {"sequence " + csi + " ^[24;80R"}},
      {"SS3 with a modifier", esc + "O5D", {"sequence " + ss3 + " ^O5D"}},
      {"Linux console key", esc + "[[A", {"sequence " + linuxKey + " ^[[A"}},
      {"string ended by BEL", esc + "]11;x\x07", {"sequence " + inString + " ^]11;x\x07"}},
      {"string ended by ST", esc + "Pq" + esc + "\\", {"sequence " + stringEscape + " ^Pq^\\"}},
      {"empty string", esc + "X" + esc + "\\", {"sequence " + introducerEscape + " ^X^\\"}},
      {"mouse report", esc + "[M !!", {"sequence " + mouse + " ^[M !!"}},
      {"mouse report, UTF-8 coordinate",
       esc + "[M \xc4\x80!",
       {"sequence " + mouse + " ^[M \xc4\x80!"}},
      {"CSI broken by a control", esc + "[1\r", {"broken " + csi + " ^[1 by 13", "byte \r"}},
      {"CSI broken by ESC, which begins anew",
       esc + "[1" + esc + "x",
       {"broken " + csi + " ^[1 by 27", "sequence " + escape + " ^x"}},
      {"ESC ESC", esc + esc + "x", {"broken " + escape + " ^ by 27", "sequence " + escape + " ^x"}},
      {"ESC before a byte above 127",
       esc + "\xc3",
       {"broken " + escape + " ^ by 195", "byte \xc3"}},
      {"SS3 broken", esc + "O\r", {"broken " + ss3 + " ^O by 13", "byte \r"}},
      {"introducer, then a new ESC",
       esc + "X" + esc + "h",
       {"broken " + introducerEscape + " ^X by 27", "sequence " + escape + " ^h"}},
      {"string cut short by a new ESC",
       esc + "]1" + esc + "h",
       {"broken " + stringEscape + " ^]1 by 27", "sequence " + escape + " ^h"}},
      {"mouse report broken", esc + "[M \r", {"broken " + mouse + " ^[M  by 13", "byte \r"}},
      {"string bounded",
       esc + "]" + std::string(kAnswerMaxBytes, 'a') + "q",
       {"broken " + inString + " ^]" + std::string(kAnswerMaxBytes, 'a') + " by 113", "byte q"}},
  };
  // A byte that breaks a sequence is not lost. It comes back as a token of its own, as the CR
  // after "^[1" does, unless it is an ESC: that one begins the next sequence, so ESC [ 1 ESC x
  // gives a broken "^[1" and then the sequence "^x".
  for (const auto& c : cases) EXPECT_EQ(Recognized(c.input), c.tokens) << c.name;
}

// Whatever a begun sequence is, it never holds more than the bound (and its
// introducer and terminator): a CSI
// or SS3 of endless digits breaks off and its last digit is a byte again.
TEST(KeyRecognizer, WhatIsHeldStaysBounded) {
  for (const std::string opener : {"\x1b[", "\x1bO", "\x1b[?", "\x1b]"}) {
    KeyRecognizer recognizer;
    std::vector<KeyToken> tokens;
    for (const char c : opener) Recognize(recognizer, static_cast<std::uint8_t>(c), 0, tokens);
    bool broken = false;
    // Twice the bound, so the digits run well past it whatever the opener has already used up.
    for (int i = 0; i < 2 * kAnswerMaxBytes; ++i) {
      Recognize(recognizer, '1', 0, tokens);
      // The bound leaves out the introducer: the bounded string above holds ESC and ] besides its
      // kAnswerMaxBytes letters.
      EXPECT_LE(recognizer.held.size(), static_cast<std::size_t>(kAnswerMaxBytes) + 4) << opener;
      // Kept once it is true, since the digits after the break are plain bytes and the tokens are
      // cleared on each turn.
      for (const KeyToken& token : tokens) broken = broken || token.kind == TokenKind::Broken;
      tokens.clear();
    }
    EXPECT_TRUE(broken) << opener.substr(1);
  }
}

// A begun sequence waits its side's escape time, or the answer time once it
// can only be an answer; it settles the first moment past that, and says
// when that will be.
TEST(KeyRecognizer, ABegunSequenceWaitsItsTime) {
  // escapeTimeMs is what the side asks for, waitMs what it must get. The two differ once the bytes
  // can only be an answer: ESC [ 1 may still become a key and keeps the escape time, ESC [ ? gets
  // kAnswerTimeMs.
  const struct {
    const char* name;
    std::string input;
    std::int64_t escapeTimeMs;
    std::int64_t waitMs;
  } cases[] = {
      {"ESC, sysop", "\x1b", kEscapeTimeMs, kEscapeTimeMs},
      {"ESC, caller", "\x1b", kCallerEscapeTimeMs, kCallerEscapeTimeMs},
      {"CSI with a parameter", "\x1b[1", kEscapeTimeMs, kEscapeTimeMs},
      {"SS3", "\x1bO", kEscapeTimeMs, kEscapeTimeMs},
      {"private CSI", "\x1b[?", kEscapeTimeMs, kAnswerTimeMs},
      {"string introducer", "\x1bX", kEscapeTimeMs, kAnswerTimeMs},
      {"inside a string", "\x1b]11;", kCallerEscapeTimeMs, kAnswerTimeMs},
      {"ESC inside a string", "\x1b]11;\x1b", kEscapeTimeMs, kAnswerTimeMs},
  };
  // Not 0, so that a wait counted from the start of the clock, and not from the bytes, would fail.
  constexpr std::int64_t kAt = 5000;
  for (const auto& c : cases) {
    KeyRecognizer recognizer = RecognizerWithEscapeTime(c.escapeTimeMs);
    std::vector<KeyToken> tokens;
    EXPECT_EQ(SequenceDueMs(recognizer, kAt), -1) << c.name;
    for (const char ch : c.input) Recognize(recognizer, static_cast<std::uint8_t>(ch), kAt, tokens);
    EXPECT_TRUE(tokens.empty()) << c.name;
    // A wait of W ms is still running at W and over at W + 1. So W + 1 is left on arrival, 1 is
    // left at kAt + W, and the settling comes one millisecond later.
    EXPECT_EQ(SequenceDueMs(recognizer, kAt), c.waitMs + 1) << c.name;
    SettleSequence(recognizer, kAt + c.waitMs, tokens);
    EXPECT_TRUE(tokens.empty()) << c.name << ": not yet";
    EXPECT_EQ(SequenceDueMs(recognizer, kAt + c.waitMs), 1) << c.name;
    SettleSequence(recognizer, kAt + c.waitMs + 1, tokens);
    ASSERT_EQ(tokens.size(), 1u) << c.name;
    EXPECT_EQ(tokens.front().kind, TokenKind::Settled) << c.name;
    // The settled token hands back the held bytes unchanged, ESC included, and leaves nothing
    // begun: SequenceDueMs is -1 again.
    EXPECT_EQ(tokens.front().bytes, c.input) << c.name;
    EXPECT_EQ(SequenceDueMs(recognizer, kAt + c.waitMs + 1), -1) << c.name;
  }
}

// A side may hold what it knows to be an answer longer, or give it up.
TEST(KeyRecognizer, ASideChoosesToHoldOrRelease) {
  KeyRecognizer recognizer = RecognizerWithEscapeTime(kCallerEscapeTimeMs);
  std::vector<KeyToken> tokens;
  for (const char c : std::string("\x1b[24")) {
    Recognize(recognizer, static_cast<std::uint8_t>(c), 0, tokens);
  }
  // Replaces the caller's escape time for the sequence now held. Without it the SettleSequence
  // below, one millisecond past that time, would yield a token.
  HoldFor(recognizer, kAnswerTimeMs);
  SettleSequence(recognizer, kCallerEscapeTimeMs + 1, tokens);
  EXPECT_TRUE(tokens.empty());
  EXPECT_EQ(SequenceDueMs(recognizer, 0), kAnswerTimeMs + 1);
  // The held bytes are returned to the side directly, and no token is made of them.
  EXPECT_EQ(ReleaseSequence(recognizer), "\x1b[24");
  EXPECT_FALSE(SequenceBegun(recognizer));
  EXPECT_EQ(SequenceDueMs(recognizer, 0), -1);
  // A byte after the release is looked at afresh.
  Recognize(recognizer, ';', 0, tokens);
  // A ";" would have continued "^[24", so getting it as a plain byte shows that nothing of the
  // sequence was left behind.
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(Describe(tokens.front()), "byte ;");
}

// A late byte first settles what waited too long, then starts afresh.
TEST(KeyRecognizer, ALateByteSettlesWhatWaitedFirst) {
  KeyRecognizer recognizer;
  std::vector<KeyToken> tokens;
  Recognize(recognizer, 0x1B, 0, tokens);
  // No SettleSequence comes in between: Recognize itself has to compare the times before it looks
  // at the byte. Otherwise "[" would join the ESC into a begun CSI and no token would come out.
  Recognize(recognizer, '[', kEscapeTimeMs + 1, tokens);
  std::vector<std::string> texts;
  for (const KeyToken& token : tokens) texts.push_back(Describe(token));
  EXPECT_EQ(texts,
            std::vector<std::string>({"settled " + State(SequenceState::Escape) + " ^", "byte ["}));
}

}  // namespace
}  // namespace novra
