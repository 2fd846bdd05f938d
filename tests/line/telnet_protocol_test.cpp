#include "line/telnet_protocol.h"

#include <gtest/gtest.h>

#include <cctype>

namespace novra {
namespace {

using namespace std::string_literals;

struct Received {
  std::string data;
  std::string replies;
};

Received Feed(TelnetSession& session, std::string_view bytes) {
  Received out;
  TelnetReceive(session, bytes, out.data, out.replies);
  return out;
}

// A session after its offers, as the line starts one.
TelnetSession Started() {
  TelnetSession session;
  TelnetStart(session);
  return session;
}

// Every byte value but the command byte and CR, which have their own rules.
std::string OrdinaryBytes() {
  std::string all;
  for (int v = 0; v < 255; ++v) {
    if (v != '\r') all.push_back(static_cast<char>(v));
  }
  return all;
}

std::string TestName(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

TEST(TelnetStart, OffersEchoSuppressGoAheadAndBinaryBothWays) {
  TelnetSession session;
  EXPECT_EQ(TelnetStart(session), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00"s);
}

// Client negotiation -> the door's answer, on a freshly started session.
struct NegotiationCase {
  const char* what;
  std::string fromClient;
  std::string answer;
};

class TelnetNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(TelnetNegotiation, AnswersAsTheOptionsAllow) {
  TelnetSession session = Started();
  const Received out = Feed(session, GetParam().fromClient);
  EXPECT_EQ(out.replies, GetParam().answer);
  EXPECT_EQ(out.data, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNegotiation,
    ::testing::Values(NegotiationCase{"agreements to the offers",
                                      "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00"s, ""},
                      NegotiationCase{"unknown DO refused", "\xFF\xFD\x18"s, "\xFF\xFC\x18"s},
                      NegotiationCase{"unknown WILL refused", "\xFF\xFB\x1F"s, "\xFF\xFE\x1F"s},
                      NegotiationCase{"client echo refused", "\xFF\xFB\x01"s, "\xFF\xFE\x01"s},
                      NegotiationCase{"client suppress-go-ahead refused", "\xFF\xFB\x03"s,
                                      "\xFF\xFE\x03"s},
                      NegotiationCase{"DONT of an offer: no answer", "\xFF\xFE\x01"s, ""},
                      NegotiationCase{"WONT of an offer: no answer", "\xFF\xFC\x00"s, ""},
                      NegotiationCase{"WONT of an option never on", "\xFF\xFC\x18"s, ""},
                      NegotiationCase{"DONT of an option never on", "\xFF\xFE\x18"s, ""},
                      NegotiationCase{"option 255 refused", "\xFF\xFD\xFF"s, "\xFF\xFC\xFF"s}),
    [](const auto& info) { return TestName(info.param.what); });

TEST(TelnetNegotiation, AStateAlreadyInEffectIsNeverConfirmedAgain) {
  TelnetSession session = Started();
  Feed(session, "\xFF\xFD\x01\xFF\xFB\x00"s);  // ECHO and client BINARY agreed
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Feed(session, "\xFF\xFD\x01\xFF\xFB\x00"s).replies, "") << round;
  }
  EXPECT_EQ(session.local[kTelnetOptionEcho], TelnetOptionState::Yes);
  EXPECT_EQ(session.remote[kTelnetOptionBinary], TelnetOptionState::Yes);
}

TEST(TelnetNegotiation, ADisabledOptionCanBeEnabledAgainAndIsConfirmedOnce) {
  TelnetSession session = Started();
  Feed(session, "\xFF\xFD\x01"s);                                      // ECHO on
  EXPECT_EQ(Feed(session, "\xFF\xFE\x01"s).replies, "\xFF\xFC\x01"s);  // off: confirmed
  EXPECT_EQ(Feed(session, "\xFF\xFE\x01"s).replies, "");               // off again: nothing
  EXPECT_EQ(Feed(session, "\xFF\xFD\x01"s).replies, "\xFF\xFB\x01"s);  // on again: agreed
  EXPECT_EQ(Feed(session, "\xFF\xFD\x01"s).replies, "");
}

// The timing mark's answer, WILL or WONT, marks the moment the client had
// all that came before; it is answered with nothing, switches nothing on,
// and the next mark can be asked for again.
TEST(TelnetTimingMark, EitherAnswerMarksTheMomentAndSwitchesNothingOn) {
  for (const std::string& answer : {"\xFF\xFB\x06"s, "\xFF\xFC\x06"s}) {
    TelnetSession session = Started();
    EXPECT_EQ(TelnetRequestTimingMark(session), "\xFF\xFD\x06"s);
    EXPECT_FALSE(session.timingMarkAnswered);
    const Received before = Feed(session, "\x1b[1;"s);
    EXPECT_FALSE(session.timingMarkAnswered);
    const Received got = Feed(session, "2R"s + answer.substr(0, 2));
    EXPECT_FALSE(session.timingMarkAnswered) << "half a command is no answer";
    const Received rest = Feed(session, answer.substr(2) + "k");
    EXPECT_TRUE(session.timingMarkAnswered);
    EXPECT_EQ(before.data + got.data + rest.data, "\x1b[1;2Rk");
    EXPECT_EQ(before.replies + got.replies + rest.replies, "");
    EXPECT_EQ(session.remote[kTelnetOptionTimingMark], TelnetOptionState::No);

    EXPECT_EQ(TelnetRequestTimingMark(session), "\xFF\xFD\x06"s);
    EXPECT_FALSE(session.timingMarkAnswered) << "a new mark waits for its own answer";
    Feed(session, answer);
    EXPECT_TRUE(session.timingMarkAnswered);
  }
  // Not asked for: the client's offer is refused as any other.
  TelnetSession session = Started();
  EXPECT_EQ(Feed(session, "\xFF\xFB\x06"s).replies, "\xFF\xFE\x06"s);
  EXPECT_FALSE(session.timingMarkAnswered);
}

TEST(TelnetNegotiation, TwoEndsTalkingToEachOtherSettleWithoutALoop) {
  // A second session plays the client, with offers of its own; each side's
  // replies go to the other until nobody has anything to say.
  TelnetSession door;
  TelnetSession client;
  std::string toClient = TelnetStart(door);
  std::string toDoor = TelnetStart(client) + "\xFF\xFB\x18\xFF\xFD\x1F"s;
  int exchanges = 0;
  while ((!toDoor.empty() || !toClient.empty()) && exchanges < 20) {
    std::string data;
    std::string nextToClient;
    std::string nextToDoor;
    TelnetReceive(door, toDoor, data, nextToClient);
    TelnetReceive(client, toClient, data, nextToDoor);
    toClient = std::move(nextToClient);
    toDoor = std::move(nextToDoor);
    ++exchanges;
  }
  EXPECT_TRUE(toDoor.empty() && toClient.empty());
  EXPECT_LT(exchanges, 20);
  EXPECT_EQ(door.local[kTelnetOptionBinary], TelnetOptionState::Yes);
  EXPECT_EQ(door.remote[kTelnetOptionBinary], TelnetOptionState::Yes);
}

struct DataCase {
  const char* what;
  std::string fromClient;
  std::string data;
};

class TelnetData : public ::testing::TestWithParam<DataCase> {};

// Whole, and cut at every position: a sequence split over two reads gives
// the same keys.
TEST_P(TelnetData, CommandsAreRemovedWhereverTheInputIsCut) {
  const std::string& input = GetParam().fromClient;
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    TelnetSession session = Started();
    std::string data;
    std::string replies;
    TelnetReceive(session, std::string_view(input).substr(0, cut), data, replies);
    TelnetReceive(session, std::string_view(input).substr(cut), data, replies);
    EXPECT_EQ(data, GetParam().data) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetData,
    ::testing::Values(DataCase{"plain", "hello", "hello"},
                      DataCase{"IAC IAC is one 255",
                               "a\xFF\xFF"
                               "b",
                               "a\xFF"
                               "b"},
                      DataCase{"CR LF is one CR", "1\r\n2", "1\r2"},
                      DataCase{"CR NUL is one CR",
                               "1\r\0"
                               "2"s,
                               "1\r2"},
                      DataCase{"lone CR stays", "1\r2", "1\r2"},
                      DataCase{"CR CR LF", "\r\r\n", "\r\r"},
                      DataCase{"LF without CR stays", "\n\0"s, "\n\0"s},
                      DataCase{"NUL without CR stays", "\0x"s, "\0x"s},
                      DataCase{"CR then a command then LF", "\r\xFF\xF1\n"s, "\r"},
                      DataCase{"NOP, GA, AYT, IP, BRK dropped",
                               "a\xFF\xF1\xFF\xF9\xFF\xF6\xFF\xF4\xFF\xF3z"s, "az"},
                      DataCase{"negotiation dropped", "a\xFF\xFD\x01z"s, "az"},
                      DataCase{"subnegotiation dropped", "a\xFF\xFA\x18\x00xterm\xFF\xF0z"s, "az"},
                      DataCase{"255 inside a subnegotiation", "a\xFF\xFA\x18\xFF\xFF\xFF\xF0z"s,
                               "az"},
                      DataCase{"unended subnegotiation gives way to a command",
                               "a\xFF\xFA\x18junk\xFF\xFD\x01z"s, "az"},
                      DataCase{"every other byte value passes", OrdinaryBytes(), OrdinaryBytes()}),
    [](const auto& info) { return TestName(info.param.what); });

TEST(TelnetEscape, Doubles255AndNothingElse) {
  std::string wire = "kept";
  TelnetEscape(
      "\xFF"
      "a\r\n\0\xFF\xFF"s,
      wire);
  EXPECT_EQ(wire,
            "kept\xFF\xFF"
            "a\r\n\0\xFF\xFF\xFF\xFF"s);
}

TEST(TelnetEscape, WhatTheDoorSendsComesBackUnchangedThroughAReceiver) {
  std::string text;
  for (int v = 0; v < 256; ++v) text.push_back(static_cast<char>(v));
  text.erase(text.find('\r'), 1);  // CR pairs are the client's line ends, not data
  std::string wire;
  TelnetEscape(text, wire);
  TelnetSession receiver;
  EXPECT_EQ(Feed(receiver, wire).data, text);
}

}  // namespace
}  // namespace novra
