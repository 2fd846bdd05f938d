#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "console/scan_codes.h"
#include "errors/door_error.h"
#include "startup/program_flow.h"
#include "errors/error_trap.h"
#include "line/comm_port.h"
#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "support/listing_harness.h"

namespace novra::testing {
namespace {

constexpr const char* kMenuPrompt = "(V/S/Q)? ";
constexpr std::string_view kReset = "\x1b[0m";

enum class Ending { Quit, SysopExit, SysopHangUp, TimeLimit, Inactivity, ErrorTrap };

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::Quit:
      return "Q";
    case Ending::SysopExit:
      return "Alt-X";
    case Ending::SysopHangUp:
      return "Alt-H";
    case Ending::TimeLimit:
      return "time limit";
    case Ending::Inactivity:
      return "inactivity";
    case Ending::ErrorTrap:
      return "error trap";
  }
  return "";
}

// One call to its end from the first menu; the error trap catches what the
// dialogue throws, as the program flow's does.
void RunToTheEnd(OpenDoorHarness& h, Ending ending) {
  auto& caller = *h.fake.lines.caller;
  switch (ending) {
    case Ending::Quit:
      AnswerInTurn(caller, {{kMenuPrompt, "q"}});
      break;
    case Ending::SysopExit:
    case Ending::SysopHangUp:
      caller.WhenReceived(kMenuPrompt, [&h, ending] {
        h.fake.keyboard.PressExtended(AltScanCode(ending == Ending::SysopExit ? 'x' : 'h'));
      });
      break;
    case Ending::TimeLimit:
      h.state.door.TimeLimitSeconds = 100;  // ends before the inactivity limit
      break;
    case Ending::Inactivity:
      break;
    case Ending::ErrorTrap:
      caller.WhenReceived(kMenuPrompt, [&h, &caller] {
        std::filesystem::remove(h.dir.Path() / "SUSERS.BBS");
        caller.Send("x");
      });
      break;
  }
  try {
    RunDialogue(h.state);
  } catch (const EndProgram&) {
    return;
  } catch (const std::exception& failure) {
    try {
      TrapFailure(h.state, failure);
    } catch (const EndProgram&) {
      return;
    }
  }
  ADD_FAILURE() << "the call did not end";
}

// At every end with the line still up the caller's terminal gets its own
// colours back, and the reset is the last the caller has before the line is
// hung up or let go; a UTF-8 line sends it without the black background.
TEST(CallEndings, TheClosingResetReachesTheCallerLastAtEveryEnding) {
  for (const LineCharset charset : {LineCharset::Cp437, LineCharset::Utf8}) {
    for (const Ending ending : {Ending::Quit, Ending::SysopExit, Ending::SysopHangUp,
                                Ending::TimeLimit, Ending::Inactivity, Ending::ErrorTrap}) {
      const std::string what = std::string(EndingName(ending)) +
                               (charset == LineCharset::Utf8 ? ", UTF-8" : ", CP437");
      OpenDoorHarness h(Graphics::Ansi);
      h.WriteUserBase(UserBase(NumberedUsers(2)));
      CommSetCharset(h.state.comm, charset);
      RunToTheEnd(h, ending);
      const auto& caller = *h.fake.lines.caller;
      const std::string reached = caller.ReachedCaller();
      EXPECT_TRUE(caller.closed) << what;
      ASSERT_GE(reached.size(), kReset.size()) << what;
      EXPECT_EQ(reached.substr(reached.size() - kReset.size()), kReset)
          << what << ": the caller's last bytes";
      EXPECT_EQ(reached.size(), caller.fromDoor.size()) << what << ": sent after the hang-up";
      if (charset == LineCharset::Utf8) {
        EXPECT_EQ(reached.find(kReset), reached.size() - kReset.size())
            << what << ": a reset on a UTF-8 line is followed by black";
      }
    }
  }
}

// An ASCII caller has no colours to get back: nothing is added at the end.
TEST(CallEndings, AnAsciiCallerGetsNoReset) {
  for (const Ending ending : {Ending::Quit, Ending::SysopHangUp, Ending::ErrorTrap}) {
    OpenDoorHarness h(Graphics::Ascii);
    h.WriteUserBase(UserBase(NumberedUsers(2)));
    RunToTheEnd(h, ending);
    EXPECT_EQ(h.fake.lines.caller->fromDoor.find('\x1b'), std::string::npos)
        << EndingName(ending);
  }
}

}  // namespace
}  // namespace novra::testing
