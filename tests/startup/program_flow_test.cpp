#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "console/scan_codes.h"
#include "support/door_run.h"

namespace novra {
namespace {

using testing::DoorRun;
using testing::DropFileText;
using testing::SampleDropFileLines;

const std::string kHandshake = " * INVALID HANDSHAKE COMMAND LINE ARGUEMENT * ";
const std::string kNoPath = " * YOU MUST USE THE   /PTH   COMMAND LINE ARGUEMENT * ";

bool ShowedAnyComplaint(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (line.find("ARGUEMENT") != std::string::npos) return true;
    if (line.find("not found or BBS type not recognized") != std::string::npos) return true;
    if (line.find("Input past end of file") != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> FirstLines(const std::vector<std::string>& lines, std::size_t count) {
  return {lines.begin(),
          lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size()))};
}

// The local screen's first rows, each cut of its trailing blanks.
std::vector<std::string> ScreenLines(const DoorRun& run, int rows) {
  std::vector<std::string> lines;
  for (int row = 1; row <= rows; ++row) {
    std::string text = run.LocalRow(row);
    text.erase(text.find_last_not_of(' ') + 1);
    lines.push_back(text);
  }
  return lines;
}

double SecondsWaited(const DoorRun& run) {
  return static_cast<double>(run.fake.clock.Elapsed()) / 1e6;
}

TEST(ProgramStartUp, AnEmptyCommandLineRunsLocallyWithoutAComplaint) {
  DoorRun run;
  EXPECT_EQ(run.Run({}), 0);
  EXPECT_FALSE(ShowedAnyComplaint(run.fake.display.echoed));
  EXPECT_TRUE(run.CallerReceived().empty());
}

TEST(ProgramStartUp, AnInvalidHandshakeComplainsPausesAndEnds) {
  DoorRun run;
  run.fake.keyboard.Type("q");
  EXPECT_EQ(run.Run({"/HSK9"}), 0);
  EXPECT_EQ(run.fake.display.echoed, (std::vector<std::string>{"", "", kHandshake, ""}));
  EXPECT_EQ(run.LocalRow(3).substr(0, kHandshake.size()), kHandshake);
  EXPECT_EQ(ScreenLines(run, 5),
            (std::vector<std::string>{"", "", kHandshake.substr(0, 45), "", ""}));
  EXPECT_EQ(run.LocalScreen().cursorRow, 5);
  EXPECT_GE(SecondsWaited(run), 3.5);
  EXPECT_LE(SecondsWaited(run), 4.5);
  EXPECT_EQ(run.fake.keyboard.Pending(), 1u) << "the pause reads no key";
  EXPECT_TRUE(run.CallerReceived().empty());
}

TEST(ProgramStartUp, OptionsWithoutAPathComplainThenGoOnLocally) {
  DoorRun run;
  EXPECT_EQ(run.Run({"/HSK2"}), 0);
  EXPECT_EQ(FirstLines(run.fake.display.echoed, 4),
            (std::vector<std::string>{"", "", kNoPath, ""}));
  EXPECT_GE(SecondsWaited(run), 3.5);
  for (const auto& line : run.fake.display.echoed) {
    EXPECT_EQ(line.find("not found or BBS type not recognized"), std::string::npos)
        << "local mode looks for no drop file";
  }
}

TEST(ProgramStartUp, AMissingOrUnrecognisedDropFileEndsAtOnce) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"C:\\BBS\\DORINFO1.DEF"}, {"/PTHC:\\BBS\\DORINFO1.DEF"}, {"EXITINFO.BBS"}};
  for (const auto& arguments : commandLines) {
    SCOPED_TRACE(arguments[0]);
    DoorRun run;
    run.dir.Write("EXITINFO.BBS", DropFileText(SampleDropFileLines()));
    const std::string path =
        arguments[0].starts_with("/PTH") ? arguments[0].substr(4) : arguments[0];
    EXPECT_EQ(run.Run(arguments), 0);
    EXPECT_EQ(
        run.fake.display.echoed,
        (std::vector<std::string>{"", "ERROR: " + path + " not found or BBS type not recognized",
                                  "", "Novra is a SuperBBS door and is designed for SuperBBS.", "",
                                  "example:   NOVRA C:\\BBS\\DORINFO1.DEF"}));
    EXPECT_EQ(run.fake.clock.Elapsed(), 0) << "no pause";
    EXPECT_TRUE(run.CallerReceived().empty());
  }
}

TEST(ProgramStartUp, AShortDropFileIsReportedBeforeAnythingElse) {
  DoorRun run;
  std::vector<std::string> eleven = SampleDropFileLines();
  eleven.pop_back();
  run.dir.Write("dorinfo1.def", DropFileText(eleven));
  EXPECT_EQ(run.Run({"dorinfo1.def"}), 0);
  EXPECT_EQ(run.fake.display.echoed, (std::vector<std::string>{"Input past end of file"}));
  EXPECT_EQ(ScreenLines(run, 2), (std::vector<std::string>{"Input past end of file", ""}));
  EXPECT_TRUE(run.CallerReceived().empty());
  EXPECT_FALSE(run.fake.lines.caller->open);
}

TEST(ProgramStartUp, ALowerCaseCommandLineFindsItsDropFile) {
  DoorRun run;
  run.dir.Write("node1/dorinfo1.def", DropFileText(SampleDropFileLines()));
  EXPECT_EQ(run.Run({"node1\\dorinfo1.def"}), 0);
  EXPECT_FALSE(ShowedAnyComplaint(run.fake.display.echoed));
}

// A Linux host's %f: the drop file's absolute path with forward slashes is
// the drop file, and the caller stays on the inherited line.
TEST(ProgramStartUp, AHostsAbsolutePathIsTheDropFile) {
  DoorRun run;
  const std::string drop = run.dir.Write("node1/DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  run.dir.Write("SUSERS.BBS", "");
  run.fake.lines.caller->WhenReceived("(V/S/Q)? ", [&run] { run.fake.lines.caller->Send("q"); });
  EXPECT_EQ(run.Run({drop}), 0);
  EXPECT_FALSE(ShowedAnyComplaint(run.fake.display.echoed));
  EXPECT_TRUE(run.fake.lines.caller->inherited);
  EXPECT_NE(run.CallerReceived().find("(V/S/Q)? "), std::string::npos);
  EXPECT_LT(SecondsWaited(run), 3.5) << "no complaint's pause";
}

// A sysop who tries the door in a folder without a user base learns which
// file is missing, on the screen and in the host's log.
TEST(ProgramStartUp, AMissingUserBaseIsNamedUnderTheTrapsLines) {
  DoorRun run;
  EXPECT_EQ(run.Run({}), 0);
  const std::string reason =
      "Novra: open " + (run.dir.Path() / "SUSERS.BBS").string() + ": No such file or directory";
  ASSERT_FALSE(run.fake.display.echoed.empty());
  EXPECT_EQ(run.fake.display.echoed.back(), reason);
  const std::vector<std::string> lines = ScreenLines(run, 23);
  const auto trap = std::find(lines.begin(), lines.end(), "Error  53 in line  0");
  ASSERT_NE(trap, lines.end());
  ASSERT_NE(trap + 1, lines.end());
  EXPECT_EQ(trap[1], reason.substr(0, 80));
}

// A serial device that cannot be opened is a failure to report, not a
// caller who hung up: the trap's lines with the device's code, its line in
// the error log, and the device with the system's reason in the host's log.
TEST(ProgramStartUp, ASerialDeviceThatCannotBeOpenedGoesToTheErrorTrap) {
  DoorRun run;
  run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  run.dir.Write("SUSERS.BBS", "");
  run.fake.lines.inheritedPresent = false;
  run.fake.lines.serialOpens = false;
  run.fake.clock.Set({2026, 3, 4, 7, 8, 9, 0});
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  const std::vector<std::string>& echoed = run.fake.display.echoed;
  EXPECT_NE(std::find(echoed.begin(), echoed.end(), "Error  68 in line  0"), echoed.end());
  ASSERT_FALSE(echoed.empty());
  EXPECT_EQ(echoed.back(), "Novra: open /dev/ttyS0: No such file or directory");
  EXPECT_EQ(run.dir.Read("Novra.ERR"),
            "Novra ERROR  68  AT LINE  0  ON 03-04-2026 AT 07:08:09\r\n");
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(run.LocalRow(row).find("No Carrier"), std::string::npos) << row;
  }
  EXPECT_LT(SecondsWaited(run), 0.5) << "no carrier-loss pause";
}

TEST(ProgramStartUp, AHostsMissingDropFileIsReportedAtOnce) {
  DoorRun run;
  const std::string drop = (run.dir.Path() / "node1/DORINFO1.DEF").string();
  EXPECT_EQ(run.Run({drop}), 0);
  std::string dosForm = drop;
  for (char& c : dosForm)
    c = c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  ASSERT_GE(run.fake.display.echoed.size(), 2u);
  EXPECT_EQ(run.fake.display.echoed[1],
            "ERROR: " + dosForm + " not found or BBS type not recognized");
  EXPECT_EQ(run.fake.clock.Elapsed(), 0) << "no pause";
}

// A terminal on standard input and output is taken for the sysop's screen
// only once the run cannot be a caller's there: before the complaints of
// options and of a local run, never for a caller on the inherited line.
TEST(ProgramStartUp, StandardStreamsAreTheSysopsOnlyInARunWithoutACaller) {
  std::vector<std::string> local = SampleDropFileLines();
  local[3] = "COM0";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> dropFile;
    std::optional<std::size_t> takenAt;
  };
  const std::vector<Case> cases = {
      {{"/HSK9"}, {}, 0},                                       // before the handshake complaint
      {{}, {}, 0},                                              // the sysop's own run
      {{"DORINFO1.DEF"}, local, 0},                             // COM0: local mode
      {{"DORINFO1.DEF"}, SampleDropFileLines(), std::nullopt},  // a caller on COM1
      {{"MISSING.DEF"}, {}, std::nullopt},                      // the complaint only for the log
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(empty)" : c.arguments[0]);
    DoorRun run;
    if (!c.dropFile.empty()) run.dir.Write("DORINFO1.DEF", DropFileText(c.dropFile));
    run.dir.Write("SUSERS.BBS", "");
    run.fake.lines.caller->WhenReceived("(V/S/Q)? ", [&run] { run.fake.lines.caller->Send("q"); });
    run.fake.keyboard.Type("q");
    EXPECT_EQ(run.Run(c.arguments), 0);
    EXPECT_EQ(run.fake.display.standardStreamsTakenAt, c.takenAt);
  }
}

// Without a drop file the run is the sysop's: local mode only when asked for
// or where standard input cannot be a caller's line. A host's command line
// that lost its drop file has the caller right there: the door says so to
// the line and to the log, shows nothing on that terminal, never pauses for
// it and never reaches the sysop's keys.
TEST(ProgramStartUp, LocalModeWithoutADropFileIsTheSysopsAlone) {
  const std::string told =
      "\r\nThis door cannot start: the BBS gave it no drop file. Please tell the sysop.\r\n";
  const std::string complaint =
      "Novra: no drop file, and standard input may be a caller's line: not starting in local "
      "mode (novra --local starts it on purpose)";
  struct Case {
    std::vector<std::string> arguments;
    StreamsOwner owner;
    bool runsLocally;
  };
  const std::vector<Case> cases = {
      {{}, StreamsOwner::Sysop, true},
      {{}, StreamsOwner::NoLine, true},
      {{}, StreamsOwner::MaybeCaller, false},
      {{"--local"}, StreamsOwner::MaybeCaller, true},
      {{"/HSK2"}, StreamsOwner::Sysop, true},         // options, no path: the Part's complaint
      {{"/HSK2"}, StreamsOwner::MaybeCaller, false},  // a command line cut before /PTH
      {{"/HSK2", "/IRQ4", "/PT"}, StreamsOwner::MaybeCaller, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(empty)" : c.arguments[0]);
    DoorRun run;
    run.dir.Write("SUSERS.BBS", "");
    run.fake.lines.standardStreamsOwner = c.owner;
    run.fake.keyboard.PressAlt(AltScanCode('j'));
    run.fake.keyboard.Type("q");
    EXPECT_EQ(run.Run(c.arguments), 0);
    if (c.runsLocally) {
      EXPECT_EQ(run.fake.shell.runs, 1);
      EXPECT_TRUE(run.fake.lines.toldStartFailure.empty());
      continue;
    }
    EXPECT_EQ(run.fake.lines.toldStartFailure, told);
    ASSERT_FALSE(run.fake.display.echoed.empty());
    EXPECT_EQ(run.fake.display.echoed.back(), complaint);
    EXPECT_EQ(run.fake.display.standardStreamsTakenAt, std::nullopt);
    EXPECT_EQ(run.fake.shell.runs, 0);
    EXPECT_EQ(run.fake.clock.Elapsed(), 0) << "no pause for a complaint nobody reads there";
    EXPECT_TRUE(run.CallerReceived().empty()) << "the line was never opened for a call";
  }
}

}  // namespace
}  // namespace novra
