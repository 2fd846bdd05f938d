#include "errors/error_trap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "startup/program_flow.h"
#include "listings/listings.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

const std::vector<std::string> kTrapLines53 = {"",
                                               "",
                                               "",
                                               "<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>",
                                               "Please notify SYSOP: Pgm failure in Novra",
                                               "Error  53 in line  0"};

// The trap as the program runs it: a failure of the armed part lands there.
void RunTrapped(DoorState& state, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    TrapFailure(state, failure);
  }
}

// The trap's lines for a missing SUSERS.BBS, and the reason under them.
std::vector<std::string> TrapLinesWithReason(const ListingHarness& h) {
  std::vector<std::string> lines = kTrapLines53;
  lines.push_back("Novra: open " + (h.dir.Path() / "SUSERS.BBS").string() +
                  ": No such file or directory");
  return lines;
}

bool EndsTheProgram(DoorState& state, const std::function<void()>& work) {
  try {
    RunTrapped(state, work);
  } catch (const EndProgram&) {
    return true;
  }
  return false;
}

TEST(ErrorTrap, AMissingUserBaseIsShownLocallyLoggedAndEndsTheProgram) {
  ListingHarness h;
  h.fake.clock.Set({2026, 3, 4, 7, 8, 9, 0});
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  // The reason, with the path, goes to the host's log; a caller's call
  // keeps the sysop's screen to the trap's own lines.
  EXPECT_EQ(h.fake.display.echoed, TrapLinesWithReason(h));
  EXPECT_EQ(ScreenRow(h.state.console.screen, 7), std::string(80, ' '));
  // The lines stand on the local screen below three empty ones.
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(ScreenRow(h.state.console.screen, row),
              kTrapLines53[static_cast<std::size_t>(row - 1)] +
                  std::string(80 - kTrapLines53[static_cast<std::size_t>(row - 1)].size(), ' '))
        << row;
  }
  EXPECT_EQ(h.dir.Read("Novra.ERR"), "Novra ERROR  53  AT LINE  0  ON 03-04-2026 AT 07:08:09\r\n");
}

TEST(ErrorTrap, TheLogIsAppendedToNeverReplacedAndItsNameMatchesWithoutCase) {
  ListingHarness h;
  h.dir.Write("novra.err", "an older line\r\n");
  h.fake.clock.Set({2026, 12, 22, 23, 59, 58, 0});
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  h.fake.clock.Set({2026, 12, 23, 0, 0, 1, 0});
  EXPECT_TRUE(EndsTheProgram(
      h.state, [] { throw DoorError(ErrorCode::InputPastEndOfFile, "past the end", 120); }));
  EXPECT_FALSE(std::filesystem::exists(h.dir.Path() / "Novra.ERR"));
  EXPECT_EQ(h.dir.Read("novra.err"),
            "an older line\r\n"
            "Novra ERROR  53  AT LINE  0  ON 12-22-2026 AT 23:59:58\r\n"
            "Novra ERROR  62  AT LINE  120  ON 12-23-2026 AT 00:00:01\r\n");
}

// The caller sees nothing; the line is released without a hang-up.
TEST(ErrorTrap, TheCallersLineIsReleasedWithoutHangingUpAndGetsNothing) {
  ListingHarness h;
  h.OpenCallerLine();
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  const auto& caller = *h.fake.lines.caller;
  EXPECT_TRUE(caller.closed);
  EXPECT_TRUE(caller.dtr);
  EXPECT_TRUE(caller.dtrChanges.empty());
  EXPECT_EQ(caller.fromDoor, "");
}

TEST(ErrorTrap, InLocalModeNoLineIsTouched) {
  ListingHarness h;
  h.state.door.LocalMode = 1;
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  EXPECT_FALSE(h.fake.lines.caller->closed);
}

// In local mode the sysop is the one at the screen: the reason stands under
// the trap's lines there too, its bytes made visible.
TEST(ErrorTrap, InLocalModeTheReasonStandsUnderTheTrapsLines) {
  ListingHarness h;
  h.state.door.LocalMode = 1;
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  const std::vector<std::string> lines = TrapLinesWithReason(h);
  EXPECT_EQ(h.fake.display.echoed, lines);
  const std::string& reason = lines.back();
  EXPECT_EQ(ScreenText(h.state.console.screen, 7, 1,
                       static_cast<int>(std::min<std::size_t>(reason.size(), 80))),
            reason.substr(0, 80));
  EXPECT_EQ(h.dir.Read("Novra.ERR").find("open"), std::string::npos);

  ListingHarness control;
  control.state.door.LocalMode = 1;
  EXPECT_TRUE(EndsTheProgram(
      control.state, [] { throw DoorError(ErrorCode::BadFileName, "name \x1b[2J\x0c here"); }));
  EXPECT_EQ(ScreenText(control.state.console.screen, 7, 1, 22), "Novra: name ?[2J? here");
}

// A log that cannot be written ends the program at once: the sysop's lines
// stay, no log line is written, the line is still released.
TEST(ErrorTrap, AFailureInsideTheTrapEndsAtOnceWithoutALogLine) {
  ListingHarness h;
  h.OpenCallerLine();
  std::filesystem::create_directory(h.dir.Path() / "Novra.ERR");
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  EXPECT_EQ(h.fake.display.echoed, TrapLinesWithReason(h));
  EXPECT_TRUE(std::filesystem::is_empty(h.dir.Path() / "Novra.ERR"));
  EXPECT_TRUE(h.fake.lines.caller->closed);
}

TEST(ErrorTrap, AFullDiskUnderTheLogEndsTheTrapAtOnce) {
  ListingHarness h;
  h.OpenCallerLine();
  h.fake.files.Fail(FileOperation::Append, "Novra.ERR", ErrorCode::DiskFull);
  EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
  EXPECT_EQ(h.fake.display.echoed, TrapLinesWithReason(h));
  EXPECT_EQ(h.fake.files.appendOpens, 1);
  EXPECT_EQ(h.dir.Read("Novra.ERR"), "");
  EXPECT_TRUE(h.fake.lines.caller->closed);
}

// Room for only part of the line: the log is left as it was, so that the
// next failure's line does not start glued to a fragment.
TEST(ErrorTrap, ALogLineCutShortIsTakenBack) {
  const std::string earlier = "Novra ERROR  53  AT LINE  0  ON 12-21-2026 AT 10:00:00\r\n";
  for (const std::size_t room :
       {std::size_t{0}, std::size_t{1}, std::size_t{18}, std::size_t{55}}) {
    ListingHarness h;
    h.OpenCallerLine();
    h.dir.Write("Novra.ERR", earlier);
    h.fake.files.Fail(FileOperation::Append, "Novra.ERR", ErrorCode::DiskFull, room);
    EXPECT_TRUE(EndsTheProgram(h.state, [&] { CountUsers(h.state); }));
    EXPECT_EQ(h.dir.Read("Novra.ERR"), earlier) << room << " bytes of room";
    EXPECT_EQ(h.fake.display.echoed, TrapLinesWithReason(h));
    EXPECT_TRUE(h.fake.lines.caller->closed);
  }
}

// A pipe in the log's place that nobody reads: the trap still ends at once
// instead of waiting for a reader, and the line is released.
TEST(ErrorTrap, APipeInTheLogsPlaceDoesNotHoldTheTrap) {
  ListingHarness h;
  h.OpenCallerLine();
  const auto pipe = h.dir.Path() / "Novra.ERR";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto ended = std::async(std::launch::async,
                          [&] { return EndsTheProgram(h.state, [&] { CountUsers(h.state); }); });
  if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Let the blocked open go before failing.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ended.wait();
    if (reader >= 0) ::close(reader);
    FAIL() << "the trap waited for a reader of its log";
  }
  EXPECT_TRUE(ended.get());
  EXPECT_EQ(h.fake.display.echoed, TrapLinesWithReason(h));
  EXPECT_TRUE(h.fake.lines.caller->closed);
}

TEST(ErrorTrap, FailureKindsMapToTheDoorsCodes) {
  struct Case {
    std::function<void()> fail;
    std::int16_t code;
  };
  const std::vector<Case> cases = {
      {[] { throw DoorError(ErrorCode::DiskFull, "disk full"); }, 61},
      {[] { throw std::bad_alloc(); }, 7},
      {[] { throw std::length_error("too long"); }, 14},
      {[] { throw std::out_of_range("position"); }, 5},
      {[] { throw std::invalid_argument("argument"); }, 5},
      {[] { throw std::overflow_error("overflow"); }, 6},
      {[] { throw std::runtime_error("other"); }, 75},
  };
  for (const auto& c : cases) {
    try {
      c.fail();
    } catch (const std::exception& failure) {
      EXPECT_EQ(ErrorCodeOf(failure), c.code) << failure.what();
    }
  }
}

}  // namespace
}  // namespace novra::testing
