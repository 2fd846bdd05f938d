// The screens on the user bases of Linux hosts: the same bytes as on a
// SUSERS.BBS with the same users, whatever the host keeps beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "errors/door_error.h"
#include "listings/host_base_files.h"
#include "listings/listing_test_support.h"
#include "listings/listings.h"
#include "listings/screen_fixture.h"
#include "support/listing_harness.h"
#include "text/ascii_case.h"
#include "tools/sample_user_base.h"

namespace novra::testing {
namespace {

// The same users as the SUSERS.BBS fixtures.
std::vector<TestUser> FourDecemberUsers() {
  // Six users, four of them born in December, and two of those share the 24th. The June and
  // January users must count towards the total without showing up in a December listing, and
  // nobody is born in February, which the not_found case relies on.
  return {{"Mary Johnson", "12-24-71"}, {"Christopher Van Der Berg", "12-03-58"},
          {"Ruth Scott", "06-11-80"},   {"Edward King", "12-24-66"},
          {"Ann Lee", "12-01-99"},      {"Paul Baker", "01-30-45"}};
}

// One screen to compare: the name is the first part of both the fixture's name and the test's
// name, the users go into the host's base, and show queues the keys the screen waits for and then
// runs it.
struct ScreenCase {
  const char* name;
  std::vector<TestUser> users;
  std::function<void(OpenDoorHarness&)> show;
};

// The cases live in a function-local static because the test names are built from them during
// start-up, when a namespace-level vector in another file might not exist yet. It also keeps
// references to the elements valid for the whole run.
const std::vector<ScreenCase>& ScreenCases() {
  static const std::vector<ScreenCase> cases = {
      {"listing4", FourDecemberUsers(),
       [](OpenDoorHarness& h) {
         EXPECT_EQ(ShowMonthListing(h.state, true), NextScreen::MainMenu);
       }},
      {"not_found", FourDecemberUsers(),
       [](OpenDoorHarness& h) {
         // The month is set by hand and the listing is called with false so that it uses this
         // month rather than today's.
         h.state.listings.SelectedMonth = "02";
         ShowMonthListing(h.state, false);
       }},
      {"listing37", NumberedUsers(37),
       [](OpenDoorHarness& h) {
         // Keys are queued before the screen runs, since the call does not return to the test
         // while it waits for one. The 37 users get one key here and the 140 below get three.
         h.fake.keyboard.Type(" ");
         ShowMonthListing(h.state, true);
       }},
      {"listing140", NumberedUsers(140),
       [](OpenDoorHarness& h) {
         h.fake.keyboard.Type("   ");
         ShowMonthListing(h.state, true);
       }},
      {"statistics", FourDecemberUsers(),
       [](OpenDoorHarness& h) {
         h.fake.keyboard.Type(" ");
         EXPECT_EQ(ShowStatistics(h.state), NextScreen::MonthListingToday);
       }},
  };
  return cases;
}

// The parameter carries an index into ScreenCases instead of the case itself, followed by the host
// kind and the graphics mode. The std::get calls below depend on that order.
class HostScreenTest
    : public ::testing::TestWithParam<std::tuple<std::size_t, HostKind, Graphics>> {};

// Deleted and inactive users are neither listed nor counted, so the caller
// gets the bytes of the SUSERS.BBS fixture with the same users.
TEST_P(HostScreenTest, CallerGetsTheBytesOfTheSusersFixture) {
  const auto& screen = ScreenCases()[std::get<0>(GetParam())];
  const Graphics mode = std::get<2>(GetParam());
  OpenDoorHarness h(mode);
  // The base has to be written before anything counts or lists, because this call also sets the
  // variable that points the door at the file.
  WriteHostBase(h, std::get<1>(GetParam()), screen.users);
  h.state.listings.UserCount = CountUsers(h.state);
  // Only a pass counts a host's users: the screen's header makes it.
  screen.show(h);
  // For a user.tab with the six December users, WriteHostBase adds four extra records after the
  // 2nd, 4th and 6th, so the file holds 18 records, yet the count must be 6.
  EXPECT_EQ(h.state.listings.UserCount, static_cast<std::int16_t>(screen.users.size()));
  // The host kind is left out of the name on purpose: "listing4" in one graphics mode has a single
  // fixture, and all five host kinds must reproduce it.
  const std::string name = std::string(screen.name) + "_" + GraphicsName(mode);
  EXPECT_EQ(EncodeFixture(h.Sent()), EncodeFixture(StoredFixture(name))) << name;
}

// This makes 5 x 5 x 3 = 75 tests. The end of Range is exclusive, so it yields 0 to 4 and must be
// kept equal to the number of entries in ScreenCases: a larger end would index past the vector, a
// smaller one would leave cases out.
INSTANTIATE_TEST_SUITE_P(
    Screens, HostScreenTest,
    ::testing::Combine(::testing::Range<std::size_t>(0, 5),
                       ::testing::Values(HostKind::SynchronetTab, HostKind::SynchronetDat,
                                         HostKind::Enigma, HostKind::Wwiv, HostKind::Mystic),
                       ::testing::Values(Graphics::Ascii, Graphics::Ansi, Graphics::Avatar)),
    [](const auto& info) {
      // GoogleTest needs unique names made of letters, digits and underscores, so each case name
      // and kind name has to keep to those characters.
      return std::string(ScreenCases()[std::get<0>(info.param)].name) + "_" +
             HostKindName(std::get<1>(info.param)) + "_" + GraphicsName(std::get<2>(info.param));
    });

// The header's count of a host's base, as the first screen makes it: by
// the pass the screens then share.
std::int16_t HeaderCount(OpenDoorHarness& h) {
  // The order matters: CountUsers gives the starting value, and the pass then leaves the real
  // count in the state, which is why the result is read from there.
  h.state.listings.UserCount = CountUsers(h.state);
  CountUsersByPass(h.state);
  return h.state.listings.UserCount;
}

// Opening and counting both run inside the lambda, so a failure counts whether it comes up when
// the base is opened or only when its records are read. Opening again on each call also picks up a
// variable changed since the last one.
std::int16_t FailureCode(OpenDoorHarness& h) {
  return DoorErrorCode([&h] {
    OpenUserBase(h.state);
    HeaderCount(h);
  });
}

class HostKindTest : public ::testing::TestWithParam<HostKind> {};

TEST_P(HostKindTest, RealNamesWhenTheSysopAsks) {
  OpenDoorHarness h(Graphics::Ansi);
  WriteHostBase(h, GetParam(), FourDecemberUsers());
  h.fake.environment.Set("NOVRA_USER_NAME", "real");
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("Real Ann Lee"), std::string::npos);
  EXPECT_NE(h.Sent().find("Real Mary Johnson"), std::string::npos);
  EXPECT_EQ(h.Sent().find("Dec"), h.Sent().find("December"));
}

// A name is the host's users' own text: its control bytes reach neither the
// caller's terminal nor the local screen as commands.
TEST_P(HostKindTest, ControlBytesInNamesAreShownAsStandIns) {
  OpenDoorHarness h(Graphics::Ansi);
  // The hex escapes stop at '[' and at 'N', neither of which is a hex digit. A following letter
  // from A to F would be swallowed into the escape.
  WriteHostBase(h, GetParam(), {{"Evil\x1b[2J\x07Name", "12-24-71"}});
  ShowMonthListing(h.state, true);
  // ESC and BEL each become one '?', while the printable "[2J" stays, so the name keeps its 13
  // characters.
  EXPECT_NE(h.Sent().find("Evil?[2J?Name"), std::string::npos);
  // The search includes the BEL so that a clear-screen sent by the door itself would not match.
  EXPECT_EQ(h.Sent().find("\x1b[2J\x07"), std::string::npos);
}

TEST_P(HostKindTest, AnUnknownNameSettingGoesToTheTrap) {
  OpenDoorHarness h(Graphics::Ansi);
  WriteHostBase(h, GetParam(), FourDecemberUsers());
  h.fake.environment.Set("NOVRA_USER_NAME", "full");
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::IllegalFunctionCall));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostKindTest,
                         ::testing::Values(HostKind::SynchronetTab, HostKind::SynchronetDat,
                                           HostKind::Enigma, HostKind::Wwiv, HostKind::Mystic),
                         [](const auto& info) { return HostKindName(info.param); });

TEST(HostUserBase, AFileThatCannotBeReadOrIsOfNoKnownKindGoesToTheTrap) {
  OpenDoorHarness h(Graphics::Ansi);
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "missing.tab").string());
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::FileNotFound));
  h.dir.Write("notes.txt", "Hello, world\n");
  h.fake.environment.Set("NOVRA_USER_BASE", "notes.txt");  // below the working directory
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::BadFileMode));
  // A directory exists but cannot be read as a file, so it has an error of its own, apart from the
  // missing file above.
  std::filesystem::create_directories(h.dir.Path() / "data");
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "data").string());
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::PathFileAccessError));
  // The record itself is valid, so the only thing that can fail here is the read error injected on
  // the next line.
  h.dir.Write("user.tab", TabRecord("A", "", "19850315", "0"));
  h.fake.files.Fail(FileOperation::Read, "user.tab", ErrorCode::DeviceIoError);
  h.fake.environment.Set("NOVRA_USER_BASE", "user.tab");
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::DeviceIoError));
}

TEST(HostUserBase, ADatabaseFailureGoesToTheTrap) {
  OpenDoorHarness h(Graphics::Ansi);
  WriteHostBase(h, HostKind::Enigma, FourDecemberUsers());
  // The query breaks off after two rows, so the error arises in the middle of a pass and not when
  // the database is opened.
  h.fake.databases.failQueryWith = ErrorCode::PermissionDenied;
  h.fake.databases.failAfterRows = 2;
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::PermissionDenied));
  h.fake.databases.failQueryWith.reset();
  // With the failure lifted, the same base counts in full: 12 rows, of which the three deleted and
  // three inactive ones are left out.
  EXPECT_EQ(HeaderCount(h), 6);
  EXPECT_EQ(h.fake.databases.lastBusyWait, std::chrono::milliseconds(1000));
  // The file starts with the database signature, so it is taken for one, but what follows is not a
  // database. The error is the same as for a file of no known kind.
  h.dir.Write("db/user.sqlite3", std::string(kSqliteMagic) + std::string(4080, 'x'));
  EXPECT_EQ(FailureCode(h), ErrorNumber(ErrorCode::BadFileMode));
}

TEST(HostUserBase, AUserDatWithAUserTabBesideItReadsTheUserTab) {
  OpenDoorHarness h(Graphics::Ansi);
  h.dir.Write("data/user/user.dat", DatRecord("Old Name", "", "12/05/70", "00000000"));
  h.dir.Write("data/user/user.tab", TabRecord("New Name", "", "19701205", "0"));
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "data/user/user.dat").string());
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("New Name"), std::string::npos);
  EXPECT_EQ(h.Sent().find("Old Name"), std::string::npos);
}

// Day first, as the host's configuration or the sysop says: 03/12/70 is the
// third of December.
TEST(HostUserBase, OlderSynchronetDatesFollowTheHostsDateOrder) {
  // Each date is valid in both orders. Month first puts Twelfth on 3 December and Third on 12
  // March; day first swaps them. A December listing therefore shows exactly one of the two and
  // tells which order was used.
  const std::string base =
      TabRecord("Third", "", "03/12/70", "0") + TabRecord("Twelfth", "", "12/03/70", "0", 2);
  // Every call builds a new harness, so no variable or main.ini carries over from the one before.
  // An empty mainIni means that no file is written. If both users were listed the result would be
  // "ThirdTwelfth", which matches none of the expectations.
  const auto listed = [&](const std::map<std::string, std::string>& environment,
                          const std::string& mainIni) {
    OpenDoorHarness h(Graphics::Ansi);
    h.dir.Write("sbbs/data/user/user.tab", base);
    if (!mainIni.empty()) h.dir.Write("sbbs/ctrl/main.ini", mainIni);
    for (const auto& [name, value] : environment) h.fake.environment.Set(name, value);
    h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "sbbs/data/user/user.tab").string());
    ShowMonthListing(h.state, true);
    return std::string(h.Sent().find("Third") != std::string::npos ? "Third" : "") +
           (h.Sent().find("Twelfth") != std::string::npos ? "Twelfth" : "");
  };
  EXPECT_EQ(listed({}, ""), "Twelfth");
  EXPECT_EQ(listed({}, "name = BBS\ndate_fmt = 1\n"), "Third");
  EXPECT_EQ(listed({}, "settings = 0x20000\n"), "Third");
  // The sysop's variable wins over the host's own configuration.
  EXPECT_EQ(listed({{"NOVRA_DATE_ORDER", "MDY"}}, "date_fmt = 1\n"), "Twelfth");
  EXPECT_EQ(listed({{"NOVRA_DATE_ORDER", "DMY"}}, ""), "Third");
}

TEST(HostUserBase, SbbsCtrlNamesTheConfiguration) {
  OpenDoorHarness h(Graphics::Ansi);
  // This user.tab does not lie in a data/user directory with a ctrl directory near it, so the
  // day-first setting can only come through SBBSCTRL. Third is listed in December only if it was
  // found.
  h.dir.Write("users/user.tab", TabRecord("Third", "", "03/12/70", "0"));
  h.dir.Write("elsewhere/main.ini", "date_fmt = 1\n");
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "users/user.tab").string());
  h.fake.environment.Set("SBBSCTRL", (h.dir.Path() / "elsewhere").string());
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("Third"), std::string::npos);
}

// Only whole records count, and a file that grows or shrinks between passes
// is read as it then is.
TEST(HostUserBase, EachPassReadsTheBaseAsItThenIs) {
  OpenDoorHarness h(Graphics::Ansi);
  // The second record has no end, so it must not be counted until the file is rewritten below with
  // a whole one.
  h.dir.Write("user.tab", TabRecord("One", "", "19701205", "0") + "2\tPart");
  h.fake.environment.Set("NOVRA_USER_BASE", "user.tab");
  EXPECT_EQ(HeaderCount(h), 1);
  h.dir.Write("user.tab",
              TabRecord("One", "", "19701205", "0") + TabRecord("Two", "", "19701206", "0", 2));
  EXPECT_EQ(HeaderCount(h), 2);
  // A user.dat whose last record was cut short is read as the host reads it.
  h.dir.Write("old/user.dat", DatRecord("One", "", "12/05/70", "0") + "Part");
  h.fake.environment.Set("NOVRA_USER_BASE", "old/user.dat");
  // The variable now names another file, so the base is opened again before the count.
  OpenUserBase(h.state);
  EXPECT_EQ(HeaderCount(h), 1);
}

// Without NOVRA_USER_BASE nothing changes: SUSERS.BBS in the working
// directory, whatever else lies there.
TEST(HostUserBase, WithoutTheVariableTheDoorReadsSusersBbs) {
  OpenDoorHarness h(Graphics::Ansi);
  // Both users are born on 5 December, so only the choice of file decides which name is listed.
  h.dir.Write("user.tab", TabRecord("Tab User", "", "19701205", "0"));
  h.WriteUserBase(UserBase({{"Susers User", "12-05-70"}}));
  ShowMonthListing(h.state, true);
  EXPECT_NE(h.Sent().find("Susers User"), std::string::npos);
  EXPECT_EQ(h.Sent().find("Tab User"), std::string::npos);
  // ... and a SUSERS.BBS that the variable names is read as one.
  h.fake.environment.Set("NOVRA_USER_BASE", (h.dir.Path() / "SUSERS.BBS").string());
  OpenUserBase(h.state);
  // For a SUSERS.BBS the count is there without a pass, unlike for a host's base.
  EXPECT_EQ(CountUsers(h.state), 1);
}

// Every month's listing, then the statistics, as the caller gets them.
std::string AllScreens(OpenDoorHarness& h) {
  // Opening first makes the screens follow the variables as they are now, which the second run
  // below needs after it switches to real names. The result holds everything sent since the
  // harness was last cleared, so a caller that has already shown a screen must clear it first.
  OpenUserBase(h.state);
  h.state.listings.UserCount = CountUsers(h.state);
  for (int month = 1; month <= 12; ++month) {
    // Months are two digits, so 3 becomes "03" and 12 stays "12".
    h.state.listings.SelectedMonth = (month < 10 ? "0" : "") + std::to_string(month);
    h.fake.keyboard.Type("    ");
    ShowMonthListing(h.state, false);
  }
  h.fake.keyboard.Type(" ");
  ShowStatistics(h.state);
  return h.Sent();
}

class GeneratedBaseTest : public ::testing::TestWithParam<HostKind> {};

// The generator's host bases hold the users of its SUSERS.BBS and, among
// them, deleted and inactive ones born today: the door shows them all alike.
TEST_P(GeneratedBaseTest, ScreensEqualThoseOfTheGeneratedSusersBbs) {
  // The same options go to SampleUserAt and to the generator's writers, which is what makes the
  // expected users and the host's base agree.
  SampleUserBaseOptions options;
  options.count = 400;
  options.seed = 11;
  options.todayMonth = 12;
  options.todayDay = 22;
  // user.dat keeps 25 characters of a name, WWIV 20 of a real name, Mystic 30.
  const std::size_t nameField = GetParam() == HostKind::SynchronetDat ? 25
                                : GetParam() == HostKind::Wwiv        ? 20
                                : GetParam() == HostKind::Mystic      ? 30
                                                                      : 36;
  std::vector<TestUser> users;
  for (std::int64_t i = 0; i < options.count; ++i) {
    const SampleUser user = SampleUserAt(options, i);
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d-%02d", user.month, user.day, user.year % 100);
    // A birthday of 29 February in a common year can stand as text, but Mystic's records hold a
    // day number, which has no such day. The expected date then moves to the 28th: in "02-29-71"
    // index 4 is the '9', and writing '8' there gives "02-28-71".
    const bool noSuchDay = user.month == 2 && user.day == 29 && !IsLeapYear(user.year);
    if (GetParam() == HostKind::Mystic && noSuchDay) date[4] = '8';
    users.push_back({user.name.substr(0, nameField), date});
  }
  OpenDoorHarness susers(Graphics::Ansi);
  susers.WriteUserBase(UserBase(users));
  const std::string expected = AllScreens(susers);
  // Two nearly empty outputs would also compare equal, so the test stops here unless the screens
  // have real content.
  ASSERT_GT(expected.size(), 20000u);

  OpenDoorHarness host(Graphics::Ansi);
  host.fake.clock.utcOffsetMinutes = -300;
  std::filesystem::path file;
  switch (GetParam()) {
    case HostKind::SynchronetTab:
      file = host.dir.Path() / "user.tab";
      WriteSampleUserBase(host.fake.files, file, options, SampleKind::SynchronetTab);
      break;
    case HostKind::SynchronetDat:
      file = host.dir.Path() / "user.dat";
      WriteSampleUserBase(host.fake.files, file, options, SampleKind::SynchronetDat);
      break;
    case HostKind::Wwiv:
      file = host.dir.Path() / "user.lst";
      WriteSampleUserBase(host.fake.files, file, options, SampleKind::Wwiv);
      break;
    case HostKind::Mystic:
      file = host.dir.Path() / "users.dat";
      WriteSampleUserBase(host.fake.files, file, options, SampleKind::Mystic);
      break;
    case HostKind::Enigma: {
      file = host.dir.Path() / "user.sqlite3";
      // The writer lives only in this block, so it is gone before the door opens the database.
      SqliteWriter database(file);
      WriteSampleEnigmaBase(
          [&database](std::string_view statement, std::span<const std::string_view> parameters) {
            database.Execute(statement, parameters);
          },
          options, host.fake.clock);
      break;
    }
  }
  host.fake.environment.Set("NOVRA_USER_BASE", file.string());
  // The aliases are handles; the real names are the SUSERS.BBS names.
  host.fake.keyboard.Type("    ");
  // This first listing runs before the name setting is made, so it must show the handles.
  ShowMonthListing(host.state, true);
  std::string alias = SampleUserAt(options, 0).alias;
  // WWIV keeps its handles in upper case.
  if (GetParam() == HostKind::Wwiv) {
    std::transform(alias.begin(), alias.end(), alias.begin(), UpperAscii);
  }
  EXPECT_NE(host.Sent().find(alias), std::string::npos);
  // Without this the listing of handles would stand in front of the screens that are compared.
  host.ClearSent();
  host.fake.environment.Set("NOVRA_USER_NAME", "real");
  const std::string shown = AllScreens(host);
  EXPECT_EQ(host.state.listings.UserCount, 400);
  EXPECT_EQ(shown.find("Deleted"), std::string::npos);
  EXPECT_EQ(shown.find("Inactive"), std::string::npos);
  std::size_t at = 0;
  while (at < shown.size() && at < expected.size() && shown[at] == expected[at]) ++at;
  // The strings are compared inside EXPECT_TRUE so that a failure prints only a window of 200
  // bytes, starting 80 before the first difference: for byte 100 it starts at 20. If one output is
  // a prefix of the other, the position is the shorter one's length, which substr still accepts.
  EXPECT_TRUE(shown == expected) << "the screens differ from SUSERS.BBS's at byte " << at << ": "
                                 << EncodeFixture(shown.substr(at > 80 ? at - 80 : 0, 200))
                                 << "\n instead of "
                                 << EncodeFixture(expected.substr(at > 80 ? at - 80 : 0, 200));
}

// A kind added here also needs a case in the switch above, or the file name stays empty, and a
// name width if it shortens names.
INSTANTIATE_TEST_SUITE_P(Kinds, GeneratedBaseTest,
                         ::testing::Values(HostKind::SynchronetTab, HostKind::SynchronetDat,
                                           HostKind::Enigma, HostKind::Wwiv, HostKind::Mystic),
                         [](const auto& info) { return HostKindName(info.param); });

}  // namespace
}  // namespace novra::testing
