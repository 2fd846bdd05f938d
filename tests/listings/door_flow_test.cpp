#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "listings/listing_test_support.h"
#include "support/door_run.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

// The whole program for an ANSI caller on the inherited line, over a sample
// user base: this month's listing, the statistics, the listing again, quit.
TEST(DoorFlow, ACallerSeesTheListingTheStatisticsAndQuits) {
  DoorRun run;
  run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  SampleUserBaseOptions options;
  options.count = 300;
  options.todayMonth = 12;
  options.todayDay = 22;
  WriteSampleUserBase(run.fake.files, run.dir.Path() / "SUSERS.BBS", options);
  auto caller = run.fake.lines.caller;
  AnswerInTurn(*caller, {{"(V/S/Q)? ", "s"}, {"press a key to continue", " "}, {"(V/S/Q)? ", "q"}});
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);
  const std::string& sent = run.CallerReceived();
  EXPECT_EQ(CountOf(sent, "Total Users found:\x1b[32m 300\x1b[1m"), 3u);
  EXPECT_EQ(CountOf(sent, "Birthdays for the Month of \x1b[32mDecember\r\n"), 2u);
  EXPECT_EQ(CountOf(sent, " Total Users by month"), 1u);
  EXPECT_NE(sent.find("from  \x1b[36mMY BBS\r\n"), std::string::npos);
  std::string quit;
  for (int i = 0; i < 27; ++i) quit += "\r\n";
  EXPECT_NE(sent.find("(V/S/Q)? \x1b[0m" + quit), std::string::npos);
  EXPECT_TRUE(caller->closed);
  EXPECT_FALSE(std::filesystem::exists(run.dir.Path() / "Novra.ERR"));
}

// The door opens before the user base is touched, so a missing SUSERS.BBS
// goes to the error trap: the sysop's lines, one line appended to the log,
// nothing for the caller, the line released without a hang-up.
TEST(DoorFlow, AMissingUserBaseEndsThroughTheErrorTrap) {
  DoorRun run;
  run.dir.Write("DORINFO1.DEF", DropFileText(SampleDropFileLines()));
  run.dir.Write("Novra.ERR", "Novra ERROR  62  AT LINE  0  ON 12-21-2026 AT 09:15:00\r\n");
  EXPECT_EQ(run.Run({"DORINFO1.DEF"}), 0);

  const std::string log = run.dir.Read("Novra.ERR");
  const std::string older = "Novra ERROR  62  AT LINE  0  ON 12-21-2026 AT 09:15:00\r\n";
  ASSERT_EQ(log.substr(0, older.size()), older);
  const std::string added = log.substr(older.size());
  const std::string prefix = "Novra ERROR  53  AT LINE  0  ON 12-22-2026 AT ";
  EXPECT_EQ(added.substr(0, prefix.size()), prefix);
  EXPECT_EQ(added.size(), prefix.size() + 8 + 2);  // hh:mm:ss, CR LF
  EXPECT_EQ(added.substr(added.size() - 2), "\r\n");

  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) rows.push_back(run.LocalRow(row));
  auto shown = [&](const std::string& text) {
    const std::string padded = text + std::string(80 - text.size(), ' ');
    return std::find(rows.begin(), rows.end(), padded) != rows.end();
  };
  EXPECT_TRUE(shown("<ERROR><ERROR><ERROR><ERROR><ERROR><ERROR><ERROR>"));
  EXPECT_TRUE(shown("Please notify SYSOP: Pgm failure in Novra"));
  EXPECT_TRUE(shown("Error  53 in line  0"));

  const std::string& sent = run.CallerReceived();
  EXPECT_EQ(sent.find("ERROR"), std::string::npos);
  EXPECT_EQ(sent.find("Birthdays"), std::string::npos);
  EXPECT_EQ(sent.find("NOVRA"), std::string::npos);
  EXPECT_TRUE(run.fake.lines.caller->closed);
  EXPECT_TRUE(run.fake.lines.caller->dtrChanges.empty());
}

}  // namespace
}  // namespace novra::testing
