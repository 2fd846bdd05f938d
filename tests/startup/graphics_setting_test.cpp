#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

const std::string kComplaint =
    " * INVALID NOVRA_GRAPHICS SETTING: USE 0 OR ASCII, 1 OR ANSI, 2 OR AVATAR * ";

// What one whole call leaves: every byte the caller was sent and the local
// screen at the end (the status rows with their mode label included).
struct CallRecord {
  std::string callerBytes;
  std::vector<std::string> screenRows;
};

// A call with the drop file's graphics line and NOVRA_GRAPHICS as given: this
// month's listing, March, the statistics, the listing after them, quit.
CallRecord WholeCall(const std::string& graphicsLine, std::optional<std::string> setting) {
  DoorRun run;
  std::vector<std::string> drop = SampleDropFileLines();
  drop[9] = graphicsLine;
  run.dir.Write("DORINFO1.DEF", DropFileText(drop));
  SampleUserBaseOptions options;
  options.count = 120;
  options.todayMonth = 12;
  options.todayDay = 22;
  WriteSampleUserBase(run.fake.files, run.dir.Path() / "SUSERS.BBS", options);
  if (setting) run.fake.environment.Set("NOVRA_GRAPHICS", *setting);

  auto caller = run.fake.lines.caller;
  AnswerInTurn(*caller, {{"(V/S/Q)? ", "v"},
                         {"wish to view: ", "3\r"},
                         {"(V/S/Q)? ", "s"},
                         {"press a key to continue", " "},
                         {"(V/S/Q)? ", "q"}});
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  // The whole dialogue ran: three listings, the statistics, the quit.
  EXPECT_NE(run.CallerReceived().find("March"), std::string::npos);
  EXPECT_NE(run.CallerReceived().find(" Total Users by month"), std::string::npos);
  EXPECT_TRUE(caller->closed);
  CallRecord record{run.CallerReceived(), {}};
  for (int row = 1; row <= 25; ++row) record.screenRows.push_back(run.LocalRow(row));
  return record;
}

// The setting stands for the drop file's line for the whole run: a call with
// it is the call of a drop file that says the same, byte for byte, whatever
// the drop file says.
TEST(GraphicsSetting, TakesThePlaceOfTheDropFilesLineForTheWholeCall) {
  struct Case {
    std::string setting;
    std::string dropFileSays;
    std::string sameAs;
  };
  const std::vector<Case> cases = {
      {"1", "2", "1"},     {"ANSI", "2", "1"}, {"ansi", "0", "1"},   {"0", "2", "0"},
      {"Ascii", "1", "0"}, {"2", "1", "2"},    {"avatar", "0", "2"}, {"1", "10", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NOVRA_GRAPHICS=" + c.setting + ", drop file " + c.dropFileSays);
    const CallRecord withSetting = WholeCall(c.dropFileSays, c.setting);
    const CallRecord plain = WholeCall(c.sameAs, std::nullopt);
    EXPECT_EQ(withSetting.callerBytes, plain.callerBytes);
    EXPECT_EQ(withSetting.screenRows, plain.screenRows);
  }
}

// The ENiGMA case spelt out: its 2 means ANSI colour, so without the setting
// the caller would get AVATAR commands (byte 22) and no ANSI cursor moves.
TEST(GraphicsSetting, AnAnsiSettingSendsNoAvatarCommandsForADropFileSaying2) {
  const CallRecord avatar = WholeCall("2", std::nullopt);
  const CallRecord ansi = WholeCall("2", "1");
  EXPECT_NE(avatar.callerBytes.find('\x16'), std::string::npos);
  EXPECT_EQ(ansi.callerBytes.find('\x16'), std::string::npos);
  EXPECT_NE(ansi.callerBytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(ansi.screenRows[23].substr(65, 7), " (ANSI)");
  EXPECT_EQ(avatar.screenRows[23].substr(65, 7), "  (AVT)");
}

TEST(GraphicsSetting, AnEmptySettingIsNoSetting) {
  EXPECT_EQ(WholeCall("2", "").callerBytes, WholeCall("2", std::nullopt).callerBytes);
}

// In local mode it stands for the default AVATAR of the sysop's own run.
TEST(GraphicsSetting, AppliesToALocalRunToo) {
  DoorRun run;
  run.fake.environment.Set("NOVRA_GRAPHICS", "ascii");
  run.fake.keyboard.Type("q");
  EXPECT_EQ(run.Run({}), 0);
  EXPECT_EQ(run.LocalRow(24).substr(65, 7), "(ASCII)");
}

// Anything else is refused before the door opens: the complaint on the local
// screen (and for a headless door's log), no pause, nothing for the caller.
TEST(GraphicsSetting, AnUnknownValueIsRefusedAtOnce) {
  for (const std::string value : {"3", "ansi ", " 1", "vt100", "AVT", "01"}) {
    SCOPED_TRACE("NOVRA_GRAPHICS=\"" + value + "\"");
    DoorRun run;
    run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
    run.fake.environment.Set("NOVRA_GRAPHICS", value);
    EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
    EXPECT_EQ(run.fake.display.echoed, (std::vector<std::string>{"", "", kComplaint, ""}));
    EXPECT_EQ(run.LocalRow(3).substr(0, kComplaint.size()), kComplaint);
    EXPECT_EQ(run.fake.clock.Elapsed(), 0) << "no pause";
    EXPECT_FALSE(run.fake.lines.caller->open);
    EXPECT_TRUE(run.CallerReceived().empty());
  }
}

// A drop file that is not there is still the first thing the sysop hears of.
TEST(GraphicsSetting, TheDropFileIsCheckedFirst) {
  DoorRun run;
  run.fake.environment.Set("NOVRA_GRAPHICS", "vt100");
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  ASSERT_GE(run.fake.display.echoed.size(), 2u);
  EXPECT_EQ(run.fake.display.echoed[1], "ERROR: DORINFO1.DEF not found or BBS type not recognized");
}

}  // namespace
}  // namespace novra::testing
