#include "trace/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "listings/listing_test_support.h"
#include "support/door_run.h"
#include "trace/traced_platform.h"

namespace novra::testing {
namespace {

class RecordedTrace final : public TraceLog {
 public:
  void Write(std::string_view event) override { events.emplace_back(event); }
  std::vector<std::string> events;
};

TEST(TraceText, PrintableBytesShowAsTextAndTheRestInHex) {
  const struct {
    std::string_view bytes;
    std::string_view shown;
  } cases[] = {
      {"Hello, world", "Hello, world"},
      {"\x1b[2J", "<1B>[2J"},
      {"a\r\n", "a<0D><0A>"},
      {std::string_view("\0\x2D", 2), "<00>-"},
      {"\x7F\x80\xFF", "<7F><80><FF>"},
      {"<1B>", "<3C>1B>"},  // a "<" of the text is not taken for a byte
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TraceBytes(c.bytes), c.shown) << c.shown;
}

TEST(TraceText, MomentsAreTimesOfTheDayToTheMillisecond) {
  EXPECT_EQ(TraceMoment(0), "00:00:00.000");
  EXPECT_EQ(TraceMoment((5 * 3600 + 47 * 60 + 12) * 1000000LL + 345678), "05:47:12.345");
  // A wait due after midnight is due early the next day.
  EXPECT_EQ(TraceMoment(kMicrosPerDay + 1500000), "00:00:01.500");
}

// The position of the first event from `from` on that begins with prefix;
// the end when there is none.
std::size_t Find(const std::vector<std::string>& events, std::string_view prefix,
                 std::size_t from = 0) {
  for (std::size_t k = from; k < events.size(); ++k) {
    if (events[k].starts_with(prefix)) return k;
  }
  return events.size();
}

struct TracedCall {
  DoorRun run;
  RecordedTrace trace;
  explicit TracedCall(bool traced) {
    run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
    run.dir.Write("SUSERS.BBS", UserBase({{"Mary Johnson", "12-24-71"}, {"Ann Lee", "01-05-80"}}));
    if (traced) run.fake.platform.trace = &trace;
  }
};

// What a sysop needs to tell what happened on a call, in the order it
// happened.
TEST(Trace, ACallTellsItsStartLineCharsetUserBaseBytesWaitsAndEnd) {
  TracedCall call(true);
  call.run.fake.lines.caller->WhenReceived("(V/S/Q)? ",
                                           [&call] { call.run.fake.lines.caller->Send("\x1b"); });
  EXPECT_EQ(call.run.Run({"DORINFO1.DEF"}), 0);
  const std::vector<std::string>& events = call.trace.events;
  std::size_t at = 0;
  for (const std::string_view expected : {
           "door starts, arguments: [DORINFO1.DEF]",
           "command line: line 0, handshake 2, IRQ 0, drop file [DORINFO1.DEF]",
           "drop file DORINFO1.DEF:",
           "  [MY BBS]",
           "  [45]",
           "line: an inherited line is present",
           "line: the inherited line",
           "charset: CP437, graphics mode 1",
           "user base: SUSERS.BBS in the working directory",
           "user base: 2 users",
           "door sent ",
           "caller sent <1B>",
           "wait for input ",
           "end: no input for ",
           "pause 54 ticks, due ",
           "line: DTR dropped",
           "line: closed",
           "door ends",
       }) {
    const std::size_t found = Find(events, expected, at);
    ASSERT_LT(found, events.size()) << "no \"" << expected << "\" after event " << at << ":\n"
                                    << ::testing::PrintToString(events);
    at = found + 1;
  }
  EXPECT_EQ(events.back(), "door ends");

  // The door's bytes are all there, a trace line to each line end.
  std::string sent;
  for (const std::string& event : events) {
    if (event.starts_with("door sent ")) sent += event.substr(10);
  }
  EXPECT_EQ(sent, TraceBytes(call.run.CallerReceived()));
  EXPECT_LT(Find(events, "door sent <1B>[0m<1B>[2J"), events.size());
  for (const std::string& event : events) {
    if (!event.starts_with("door sent ")) continue;
    const std::size_t lineEnd = event.find("<0A>");
    EXPECT_TRUE(lineEnd == std::string::npos || lineEnd + 4 == event.size()) << event;
  }
  // Every wait says when it is due.
  const std::string& wait = events[Find(events, "wait for input ")];
  EXPECT_NE(wait.find(" ms, due "), std::string::npos) << wait;
  EXPECT_EQ(wait.substr(wait.size() - 13, 1), " ");
  EXPECT_EQ(wait[wait.size() - 4], '.');
}

// The trace holds what reached the caller: the closing reset before the
// hang-up, and nothing a line that is hung up or closed drops.
TEST(Trace, OnlyWhatTheLineTookIsLogged) {
  TracedCall call(true);
  call.run.Run({"DORINFO1.DEF"});  // to the inactivity limit
  const auto& events = call.trace.events;
  EXPECT_LT(Find(events, "door sent <1B>[0m"), Find(events, "line: DTR dropped"));

  FakePlatform fake(call.run.dir.Path());
  RecordedTrace trace;
  fake.platform.trace = &trace;
  {
    TracedPlatform traced(fake.platform);
    auto line = traced.Get().lines.OpenInheritedLine(2);
    line->Send("said", false);
    line->SetDtr(false);
    line->Send("lost", false);
    line->Close();
    line->Send("after", false);
  }
  std::string sent;
  for (const std::string& event : trace.events) {
    if (event.starts_with("door sent ")) sent += event.substr(10);
  }
  EXPECT_EQ(sent, "said");
}

TEST(Trace, ATracedCallSendsAndShowsWhatAnUntracedOneDoes) {
  TracedCall traced(true);
  TracedCall plain(false);
  for (TracedCall* call : {&traced, &plain}) {
    AnswerInTurn(*call->run.fake.lines.caller, {{"(V/S/Q)? ", "s"}, {"(V/S/Q)? ", "q"}});
    call->run.Run({"DORINFO1.DEF"});
  }
  EXPECT_FALSE(traced.trace.events.empty());
  EXPECT_TRUE(plain.trace.events.empty());
  EXPECT_EQ(traced.run.CallerReceived(), plain.run.CallerReceived());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(traced.run.LocalRow(row), plain.run.LocalRow(row));
  EXPECT_EQ(traced.run.fake.clock.Elapsed(), plain.run.fake.clock.Elapsed());
}

TEST(Trace, EachEndSaysWhy) {
  {
    TracedCall call(true);
    AnswerInTurn(*call.run.fake.lines.caller, {{"(V/S/Q)? ", "q"}});
    call.run.Run({"DORINFO1.DEF"});
    const auto& events = call.trace.events;
    EXPECT_LT(Find(events, "end: the caller quit", Find(events, "caller sent q")), events.size());
  }
  {
    TracedCall call(true);
    auto caller = call.run.fake.lines.caller;
    caller->WhenReceived("(V/S/Q)? ", [caller] { caller->carrier = false; });
    call.run.Run({"DORINFO1.DEF"});
    const auto& events = call.trace.events;
    EXPECT_LT(Find(events, "end: the caller's line is lost", Find(events, "line: carrier lost")),
              events.size());
  }
  {
    TracedCall call(true);
    call.run.fake.lines.caller->WhenReceived("(V/S/Q)? ", [&call] {
      call.run.fake.keyboard.PressAlt(45);  // Alt-X
    });
    call.run.Run({"DORINFO1.DEF"});
    const auto& events = call.trace.events;
    EXPECT_LT(Find(events, "end: the sysop ended the door", Find(events, "sysop key <00>-")),
              events.size());
  }
  {
    TracedCall call(true);
    call.run.dir.Write("DORINFO1.DEF", "MY BBS\r\n");
    call.run.Run({"DORINFO1.DEF"});
    EXPECT_LT(Find(call.trace.events, "end: error 62: "), call.trace.events.size());
  }
}

}  // namespace
}  // namespace novra::testing
