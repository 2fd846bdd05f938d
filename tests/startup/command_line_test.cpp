#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door_state.h"
#include "errors/door_error.h"
#include "startup/program_flow.h"
#include "startup/startup.h"
#include "support/door_run.h"

namespace novra {
namespace {

using testing::FakePlatform;
using testing::ScreenText;
using testing::TempDir;

const std::string kHandshake = " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * ";
const std::string kInterrupt = " * INVALID INTERRUPT COMMAND LINE ARGUEMENT * ";
const std::string kNoPath = " * YOU MUST USE THE   /PTH   COMMAND LINE ARGUEMENT * ";

// What a complaint puts on the local screen, line by line.
std::vector<std::string> ComplaintLines(const std::string& text) {
  return {"", "", text, ""};
}

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ConnectPlatform(*state, fake.platform); }
  double SecondsWaited() const { return static_cast<double>(fake.clock.Elapsed()) / 1e6; }

  TempDir dir;
  FakePlatform fake{dir.Path()};
  std::unique_ptr<DoorState> state = std::make_unique<DoorState>();
};

struct CommandCase {
  std::string tail;  // as the program receives it, before upper-casing
  int commSelect;
  int handshake;
  int irq;
  std::string path;
  std::string complaint;  // empty: none
  bool ends;              // the complaint ends the program
};

class CommandLineTable : public CommandLineTest,
                         public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTable, SetsTheFieldsOrComplains) {
  const CommandCase& c = GetParam();
  // Values the parser must overwrite.
  state->Handshake = 7;
  state->Irq = 7;
  state->DropFilePath = "stale";
  ConsoleWriteAt(state->console, "STALE", 10, 1, 7);
  const std::string text = CommandTextFromTail(c.tail);

  bool ended = false;
  try {
    ParseCommandLine(*state, text);
  } catch (const EndProgram&) {
    ended = true;
  }

  EXPECT_EQ(ended, c.ends);
  if (c.complaint.empty()) {
    EXPECT_TRUE(fake.display.echoed.empty());
    EXPECT_EQ(fake.clock.Elapsed(), 0) << "no complaint, no pause";
    EXPECT_EQ(ScreenText(state->console.screen, 10, 1, 5), "STALE") << "the screen is untouched";
  } else {
    EXPECT_EQ(fake.display.echoed, ComplaintLines(c.complaint));
    EXPECT_EQ(ScreenText(state->console.screen, 3, 1, 80),
              c.complaint + std::string(80 - c.complaint.size(), ' '));
    EXPECT_EQ(ScreenText(state->console.screen, 10, 1, 5), "     ") << "the screen was cleared";
    EXPECT_GE(SecondsWaited(), 3.5);
    EXPECT_LE(SecondsWaited(), 4.5);
  }
  if (ended) return;
  EXPECT_EQ(state->CommSelect, c.commSelect);
  EXPECT_EQ(state->Handshake, c.handshake);
  EXPECT_EQ(state->Irq, c.irq);
  EXPECT_EQ(state->DropFilePath, c.path);
}

const std::string kDrop = "C:\\BBS\\DORINFO1.DEF";

INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTable,
    ::testing::Values(
        // No "/": the whole text is the path.
        CommandCase{"", 0, 2, 0, "", "", false}, CommandCase{kDrop, 0, 2, 0, kDrop, "", false},
        CommandCase{"  c:\\bbs\\dorinfo1.def  ", 0, 2, 0, kDrop + "  ", "", false},
        // /HSK: one character, 0 to 3; at the very end it is worth 0.
        CommandCase{"/PTH" + kDrop + " /HSK", 1, 0, 0, kDrop, "", false},
        CommandCase{"/PTH" + kDrop + " /HSK1", 1, 1, 0, kDrop, "", false},
        CommandCase{"/HSK3/PTH" + kDrop, 1, 3, 0, kDrop, "", false},
        CommandCase{"/HSK-1 /PTH" + kDrop, 1, 0, 0, kDrop, "", false},  // "-" alone is 0
        CommandCase{"/HSK /PTH" + kDrop, 1, 0, 0, kDrop, "", false},
        CommandCase{"/HSK4", 0, 0, 0, "", kHandshake, true},
        CommandCase{"/HSK9 /PTH" + kDrop, 0, 0, 0, "", kHandshake, true},
        // An invalid /HSK ends the run before /IRQ is looked at.
        CommandCase{"/HSK4 /IRQ99", 0, 0, 0, "", kHandshake, true},
        // /IRQ: two characters, not separated from what follows.
        CommandCase{"/IRQ5/PTH" + kDrop, 1, 2, 5, kDrop, "", false},
        CommandCase{"/IRQ12 /PTH" + kDrop, 1, 2, 12, kDrop, "", false},
        CommandCase{"/IRQ15 /PTH" + kDrop, 1, 2, 15, kDrop, "", false},
        CommandCase{"/IRQ 9 /PTH" + kDrop, 1, 2, 9, kDrop, "", false},
        CommandCase{"/PTH" + kDrop + " /IRQ", 1, 2, 0, kDrop, "", false},
        CommandCase{"/IRQ16", 0, 0, 0, "", kInterrupt, true},
        CommandCase{"/IRQ-1 /PTH" + kDrop, 0, 0, 0, "", kInterrupt, true},
        CommandCase{"/HSK1 /IRQ99 /PTH" + kDrop, 0, 0, 0, "", kInterrupt, true},
        // /PTH: cut three characters after the first full stop.
        CommandCase{"/PTHC:\\BBS.V2\\DORINFO1.DEF", 1, 2, 0, "C:\\BBS.V2\\", "", false},
        CommandCase{"/PTHC:\\BBS\\DORINFO1", 1, 2, 0, "C:\\", "", false},
        CommandCase{"/PTH " + kDrop, 1, 2, 0, " " + kDrop, "", false},
        CommandCase{"/PTHX.D", 1, 2, 0, "X.D", "", false},
        CommandCase{"/HSK1 /PTH", 1, 1, 0, "", "", false},
        // Any "/" means options; without /PTH the door goes on in local mode.
        CommandCase{"C:/BBS/DORINFO1.DEF", 1, 2, 0, "", kNoPath, false},
        CommandCase{"/HSK2", 1, 2, 0, "", kNoPath, false},
        CommandCase{"/IRQ7 /HSK0", 1, 0, 7, "", kNoPath, false},
        // Any case, any order; only the first occurrence counts.
        CommandCase{"/pthc:\\bbs\\dorinfo1.def /irq3 /hsk1", 1, 1, 3, kDrop, "", false},
        CommandCase{"/HSK1 /HSK9 /IRQ4 /IRQ99 /PTHA.DEF /PTHB.DEF", 1, 1, 4, "A.DEF", "", false}));

TEST(CommandTextFromTail, DropsLeadingBlanksAndUpperCasesOnlyAsciiLetters) {
  EXPECT_EQ(CommandTextFromTail(""), "");
  EXPECT_EQ(CommandTextFromTail("   "), "");
  EXPECT_EQ(CommandTextFromTail("  /hsk1 c:\\bbs  "), "/HSK1 C:\\BBS  ");
  // Code page 437 letters stay as they are: only a to z change.
  EXPECT_EQ(CommandTextFromTail("\x84z\x81{`"), "\x84Z\x81{`");
}

class ErrorPauseTest : public ::testing::TestWithParam<LocalDateTime> {};

TEST_P(ErrorPauseTest, WaitsAboutFourSecondsAndReadsNoKey) {
  TempDir dir;
  FakePlatform fake{dir.Path()};
  fake.clock.Set(GetParam());
  const std::int64_t before = fake.clock.NowMicros();
  auto state = std::make_unique<DoorState>();
  ConnectPlatform(*state, fake.platform);
  fake.keyboard.Type("xy");

  ErrorPause(*state);

  const double waited = static_cast<double>(fake.clock.NowMicros() - before) / 1e6;
  EXPECT_GE(waited, 3.5);
  EXPECT_LE(waited, 4.5);
  EXPECT_EQ(fake.keyboard.Pending(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Starts, ErrorPauseTest,
                         ::testing::Values(LocalDateTime{2026, 12, 22, 12, 0, 0, 0},
                                           LocalDateTime{2026, 12, 22, 12, 0, 0, 450000},
                                           LocalDateTime{2026, 12, 22, 12, 0, 0, 600000},
                                           LocalDateTime{2026, 12, 22, 23, 59, 57, 0},
                                           LocalDateTime{2026, 12, 22, 23, 59, 58, 600000},
                                           LocalDateTime{2026, 12, 31, 23, 59, 59, 700000}));

TEST(ErrorPause, AClockSetBackDoesNotHoldTheDoor) {
  TempDir dir;
  FakePlatform fake{dir.Path()};
  auto state = std::make_unique<DoorState>();
  ConnectPlatform(*state, fake.platform);
  fake.clock.AfterWaits(5, [&] { fake.clock.Set({2026, 12, 22, 11, 0, 0, 0}); });

  ErrorPause(*state);

  EXPECT_GT(fake.clock.WaitCount(), 5);
  EXPECT_LE(fake.clock.WaitCount(), 7 * 19) << "about six seconds of ticks at most";
}

}  // namespace
}  // namespace novra
