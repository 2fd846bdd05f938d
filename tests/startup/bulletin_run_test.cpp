// The logon bulletin from every kind of user base, read as a caller reads it
// on a terminal of 80 x 24: the door's own interpreter shows the bytes.

#include "startup/bulletin_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/local_console.h"
#include "listings/bulletin.h"
#include "listings/host_base_files.h"
#include "listings/listing_test_support.h"
#include "support/door_harness.h"

namespace novra::testing {
namespace {

// The terminal a host shows the bulletin on: 24 rows, so that a line too
// many scrolls the title away.
struct ShownBulletin {
  LocalConsole console;

  // The window is set before the bytes are written, since it decides at which row the text begins
  // to scroll. The console takes code page 437, so UTF-8 output is converted first.
  ShownBulletin(const std::string& bytes, bool utf8) {
    ConsoleClearScreen(console);
    ConsoleResetInterpreter(console);
    ConsoleSetWindow(console, 1, 1, kBulletinColumns, kBulletinRows);
    std::string cp437 = bytes;
    if (utf8) {
      cp437.clear();
      Utf8Decoder decoder;
      for (const char c : bytes) {
        const int byte = DecodeUtf8ToCp437(decoder, static_cast<std::uint8_t>(c));
        // Nothing is stored until a sequence is complete, so a letter of several bytes fills one
        // cell, as on a UTF-8 terminal.
        if (byte >= 0) cp437.push_back(static_cast<char>(byte));
      }
    }
    ConsoleWrite(console, cp437);
  }
  // Rows and columns count from 1, as they do on the console.
  const Cell& At(int row, int column) const { return console.screen.At(row, column); }
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text.push_back(static_cast<char>(At(row, column).character));
    }
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps round to 0, so the result is
    // an empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// One name as a reader sees it: the day in front of it and its colours.
struct ReadEntry {
  // The two characters as shown, so "02" keeps its zero.
  std::string day;
  std::string name;
  bool operator==(const ReadEntry&) const = default;
};

// googletest finds this function by its name and argument type, and a failed comparison then
// prints "24 - Mary Johnson" instead of raw bytes.
void PrintTo(const ReadEntry& entry, std::ostream* out) {
  *out << entry.day << " - " << entry.name;
}

// Two blanks, two columns for the day, three for " - " and 19 for the name. Three entries take 78
// of the 80 columns, and "Christopher Van Der Berg" is cut to "Christopher Van Der".
constexpr int kEntryWidth = 26;

// What a reader takes from the screen: the title, the names under it (three
// to a row, each at its place), the line that counts the rest and the
// greeting below the separator.
struct ReadBulletin {
  std::string title;
  std::vector<ReadEntry> entries;
  std::string more;
  std::string greeting;
  // The row where the cursor stands after the whole output, not the row of the last text.
  int lastRow = 0;
};

// Walks down from row 3 until a blank row or the separator, and takes the row below that as the
// greeting. The checks inside use EXPECT because an ASSERT cannot be used in a function that
// returns a value.
ReadBulletin Read(const ShownBulletin& shown, bool graphics) {
  ReadBulletin read;
  read.title = shown.Row(1);
  int row = 3;
  for (; row <= kBulletinRows; ++row) {
    const std::string text = shown.Row(row);
    // The test for an empty row comes first, so text[0] is looked at only when there is a
    // character.
    if (text.empty() || text[0] == '\xC4') break;
    // The second condition keeps a row of entries from being taken for the counting line when a
    // name contains "more".
    if (text.find("more") != std::string::npos && text.find(" - ") == std::string::npos) {
      read.more = text;
      continue;
    }
    std::string padded = text;
    // Row cut the trailing blanks. Without them back, a row holding only "  24 - Mary Johnson", 19
    // characters, would make substr throw for the cell that starts at column 27.
    padded.resize(kBulletinColumns, ' ');
    // The cells start at columns 1, 27 and 53; a fourth at 79 would not fit.
    for (int column = 1; column + kEntryWidth <= kBulletinColumns; column += kEntryWidth) {
      const std::string cell = padded.substr(static_cast<std::size_t>(column - 1), kEntryWidth);
      // The last row of names may have one or two cells without an entry.
      if (cell.find_first_not_of(' ') == std::string::npos) continue;
      EXPECT_EQ(cell.substr(0, 2), "  ") << "row " << row << " column " << column;
      EXPECT_EQ(cell.substr(4, 3), " - ") << "row " << row << " column " << column;
      std::string name = cell.substr(7);
      name = name.substr(0, name.find_last_not_of(' ') + 1);
      read.entries.push_back({cell.substr(2, 2), name});
      if (graphics) {
        // Offsets 2 and 7 in the cell are the first digit of the day and the first letter of the
        // name.
        EXPECT_EQ(shown.At(row, column + 2).attribute, 0x0A) << "the day in bright green";
        EXPECT_EQ(shown.At(row, column + 7).attribute, 0x0F) << "the name in bright white";
      }
    }
  }
  // If the names ran to the bottom of the screen, row is now one past it and there is no separator
  // to look at.
  if (graphics && row <= kBulletinRows) {
    EXPECT_EQ(shown.At(row, 1).attribute, 0x01) << "the separator in blue";
  }
  read.greeting = shown.Row(row + 1);
  read.lastRow = shown.console.row;
  return read;
}

struct BaseCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  std::vector<TestUser> users;
  LocalDateTime today;
  std::vector<std::string> options;
  std::string title;               // empty: the bulletin of nobody
  std::vector<ReadEntry> entries;  // in the order shown
  std::string more;                // the line that counts the rest, if any
};

// Everyone is born on 17 May; the years run through 1980 to 1989 and start again, so only the
// number tells the callers apart.
std::vector<TestUser> ManyToday(int count) {
  std::vector<TestUser> users;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Caller %02d", i);
    users.push_back({name, "05-17-8" + std::to_string(i % 10)});
  }
  return users;
}

// The entries expected for the first count people of ManyToday, in the order of the base.
std::vector<ReadEntry> ShownOfMany(int count) {
  std::vector<ReadEntry> entries;
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Caller %02d", i);
    entries.push_back({"17", name});
  }
  return entries;
}

// The week from December 29 ends on January 4, and its entries go by date: 31 comes before 02. The
// month is the calendar month, so on December 2 the birthday of the 1st is still shown. Of 60
// names 51 fit, 17 rows of three, and the counting line gives the other 9. In the hostile names,
// control bytes and the signs @, | and % become question marks, while a NUL becomes a blank.
const std::vector<BaseCase>& BaseCases() {
  static const std::vector<BaseCase> cases = {
      {"today",
       {{"Mary Johnson", "12-24-71"},
        {"Christopher Van Der Berg", "12-03-58"},
        {"Ruth Scott", "06-11-80"},
        {"Edward King", "12-24-66"},
        {"Ann Lee", "12-25-99"}},
       {2026, 12, 24, 8, 0, 0, 0},
       {},
       "Birthdays Today: December 24",
       {{"24", "Mary Johnson"}, {"24", "Edward King"}},
       ""},
      {"week_across_new_year",
       {{"Ann Lee", "01-02-99"},
        {"Mary Johnson", "12-31-71"},
        {"Paul Baker", "01-03-45"},
        {"Ruth Scott", "12-28-80"},
        {"Edward King", "12-29-66"}},
       {2026, 12, 29, 0, 1, 0, 0},
       {"--week"},
       "Birthdays This Week: December 29 to January 4",
       {{"29", "Edward King"}, {"31", "Mary Johnson"}, {"02", "Ann Lee"}, {"03", "Paul Baker"}},
       ""},
      {"month_long_names",
       {{"Mary Johnson", "12-24-71"},
        {"Christopher Van Der Berg", "12-03-58"},
        {"Ruth Scott", "06-11-80"},
        {"Ann Lee", "12-01-99"}},
       {2026, 12, 2, 0, 1, 0, 0},
       {"--month"},
       "Birthdays for the Month of December",
       {{"01", "Ann Lee"}, {"03", "Christopher Van Der"}, {"24", "Mary Johnson"}},
       ""},
      {"empty", {}, {2026, 12, 24, 0, 1, 0, 0}, {}, "", {}, ""},
      {"nobody_today",
       {{"Ruth Scott", "06-11-80"}},
       {2026, 12, 24, 0, 1, 0, 0},
       {"--week"},
       "",
       {},
       ""},
      {"hostile_names",
       {{"\x1b[2J\x1b[31mEvil", "07-04-80"},
        {"Bell\a\b\bMan", "07-04-81"},
        {"Jos\x82 M\x81ller", "07-04-82"},
        {std::string("Nul\0Name", 8), "07-04-83"},
        {"@EXEC:ERASE@ |07%UN", "07-04-84"}},
       {2026, 7, 4, 0, 1, 0, 0},
       {},
       "Birthdays Today: July 4",
       {{"04", "?[2J?[31mEvil"},
        {"04", "Bell???Man"},
        {"04", "Jos\x82 M\x81ller"},
        {"04", "Nul Name"},
        {"04", "?EXEC:ERASE? ?07?UN"}},
       ""},
      {"over_24_names",
       ManyToday(60),
       {2026, 5, 17, 0, 1, 0, 0},
       {},
       "Birthdays Today: May 17",
       ShownOfMany(51),
       "  ... and 9 more: see them in the birthday door"},
      // A common year has no 29th of February: its people have their
      // birthday on the 28th, after those born on it.
      {"leap_day_in_a_common_year",
       {{"Leap Born", "02-29-84"}, {"Ann Lee", "02-28-90"}, {"Paul Baker", "03-01-45"}},
       {2027, 2, 28, 0, 1, 0, 0},
       {},
       "Birthdays Today: February 28",
       {{"29", "Leap Born"}, {"28", "Ann Lee"}},
       ""},
      {"leap_day_in_a_leap_year",
       {{"Leap Born", "02-29-84"}, {"Ann Lee", "02-28-90"}},
       {2028, 2, 28, 0, 1, 0, 0},
       {},
       "Birthdays Today: February 28",
       {{"28", "Ann Lee"}},
       ""},
  };
  // The list is built on the first call and lives until the program ends, so a test may keep a
  // reference to one of its cases.
  return cases;
}

// SUSERS.BBS, or a host's own base.
using BaseKind = std::optional<HostKind>;

// An empty optional stands for SUSERS.BBS, which has no HostKind of its own.
const char* BaseKindName(const BaseKind& kind) {
  return kind ? HostKindName(*kind) : "susers";
}

// The words given to --graphics and --charset; they also end the test's name.
struct Mode {
  const char* graphics;
  const char* charset;
};

// The parameter holds an index into BaseCases instead of the case itself. Nine cases, six bases
// and four modes make 216 tests.
class BulletinOnEveryBase
    : public ::testing::TestWithParam<std::tuple<std::size_t, BaseKind, Mode>> {};

TEST_P(BulletinOnEveryBase, ReadsAsItShould) {
  const auto& [index, kind, mode] = GetParam();
  const BaseCase& c = BaseCases()[index];
  DoorHarness h;
  // The day, week or month is reckoned from this clock, so it is set before the run.
  h.fake.clock.Set(c.today);
  // The same people are written in the format of the chosen base, so one list of expected entries
  // serves all six.
  if (kind) {
    WriteHostBase(h, *kind, c.users);
  } else {
    h.dir.Write("SUSERS.BBS", UserBase(c.users));
  }
  std::vector<std::string> arguments = {"--bulletin",  "--bbs-name", "MY BBS",    "--graphics",
                                        mode.graphics, "--charset",  mode.charset};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const ProgramOutput output = RunBulletin(arguments, h.platform);
  // Stops here on a failure: without a bulletin the checks of the screen would only add noise to
  // the message in standardError.
  ASSERT_EQ(output.exitCode, kBulletinWritten) << output.standardError;
  EXPECT_EQ(output.standardError, "");

  const bool graphics = std::string(mode.graphics) != "ascii";
  const ShownBulletin shown(output.standardOutput, std::string(mode.charset) == "utf-8");
  EXPECT_EQ(shown.console.attribute, 0x07) << "the colours are reset at the end";
  EXPECT_EQ(shown.console.column, 1);
  // A character in the last column can make a terminal wrap by itself, and the line end after it
  // would then cost an extra row.
  for (int row = 1; row <= kBulletinRows; ++row) {
    EXPECT_EQ(shown.At(row, kBulletinColumns).character, ' ') << "row " << row << " fills its line";
  }
  // The bulletin of nobody is a single line, without names, separator or greeting, so the test
  // ends before Read.
  if (c.title.empty()) {
    // Knows only today and the week: a case of nobody with --month would need its own wording
    // here.
    EXPECT_EQ(shown.Row(1), std::string("Nobody has a birthday ") +
                                (c.options.empty() ? "today." : "this week."));
    EXPECT_EQ(shown.Row(2), "");
    EXPECT_EQ(shown.console.row, 2);
    return;
  }
  const ReadBulletin read = Read(shown, graphics);
  // Had the bulletin scrolled, another line would stand in row 1, so this also catches one line
  // too many.
  EXPECT_EQ(read.title, c.title);
  if (graphics) {
    EXPECT_EQ(shown.At(1, 1).attribute, 0x0C) << "the title in bright red";
  }
  // A copy, because the case is shared by the tests of the other bases and modes.
  std::vector<ReadEntry> entries = c.entries;
  // The name fields of user.dat and WWIV end at their first NUL, where
  // SUSERS.BBS shows a blank.
  const bool nulEnds = kind == HostKind::SynchronetDat || kind == HostKind::Wwiv;
  for (ReadEntry& entry : entries) {
    if (nulEnds && entry.name == "Nul Name") entry.name = "Nul";
  }
  EXPECT_EQ(read.entries, entries);
  EXPECT_EQ(read.more, c.more);
  EXPECT_EQ(read.greeting, "  H A P P Y   B I R T H D A Y   to  You  from  MY BBS");
  EXPECT_LE(read.lastRow, kBulletinRows) << "nothing scrolled off the top";
}

// Range leaves out its upper end, so a case added to BaseCases is run without a change here.
INSTANTIATE_TEST_SUITE_P(
    Bases, BulletinOnEveryBase,
    ::testing::Combine(::testing::Range<std::size_t>(0, BaseCases().size()),
                       ::testing::Values(BaseKind{}, BaseKind{HostKind::SynchronetTab},
                                         BaseKind{HostKind::SynchronetDat},
                                         BaseKind{HostKind::Enigma}, BaseKind{HostKind::Wwiv},
                                         BaseKind{HostKind::Mystic}),
                       ::testing::Values(Mode{"ansi", "cp437"}, Mode{"avatar", "cp437"},
                                         Mode{"ascii", "cp437"}, Mode{"ansi", "utf-8"})),
    [](const auto& info) {
      const Mode mode = std::get<2>(info.param);
      std::string charset = mode.charset;
      // googletest refuses a hyphen in a test's name, so "utf-8" becomes "utf8". A full name reads
      // today_susers_ansi_cp437.
      std::erase(charset, '-');
      return std::string(BaseCases()[std::get<0>(info.param)].name) + "_" +
             BaseKindName(std::get<1>(info.param)) + "_" + mode.graphics + "_" + charset;
    });

}  // namespace
}  // namespace novra::testing

namespace novra::testing {
namespace {

// A folder with one user, born on December 24, and a clock set to that day, so that a run without
// options has a name to show.
struct BulletinRun : ::testing::Test {
  BulletinRun() {
    h.fake.clock.Set({2026, 12, 24, 0, 1, 0, 0});
    h.dir.Write("SUSERS.BBS", UserBase({{"Mary Johnson", "12-24-71"}}));
  }
  // Puts the bulletin word in front, where it has to stand, so that the tests list only the
  // options they are about.
  ProgramOutput Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--bulletin");
    return RunBulletin(arguments, h.platform);
  }
  // The names in the bulletin's folder.
  std::vector<std::string> Names() {
    std::vector<std::string> names = h.fake.files.ListDirectory(h.dir.Path()).value();
    // A directory is listed in no fixed order; sorted by bytes, capitals come before small
    // letters, so SUSERS.BBS precedes bulletin.ans.
    std::sort(names.begin(), names.end());
    return names;
  }
  DoorHarness h;
};

// The word must match exactly, in small letters, and be the first argument; anywhere else it is
// left to the door.
TEST_F(BulletinRun, OnlyABulletinWordFirstMakesABulletinRun) {
  using Arguments = std::vector<std::string>;
  EXPECT_TRUE(IsBulletinCommand(Arguments{"--bulletin"}));
  EXPECT_TRUE(IsBulletinCommand(Arguments{"--bulletin", "--week"}));
  // The door's own command line, read the DOS way as before.
  EXPECT_FALSE(IsBulletinCommand(Arguments{}));
  EXPECT_FALSE(IsBulletinCommand(Arguments{"--BULLETIN"}));
  EXPECT_FALSE(IsBulletinCommand(Arguments{"DORINFO1.DEF", "--bulletin"}));
  EXPECT_FALSE(IsBulletinCommand(Arguments{"/PTH--bulletin"}));
}

TEST_F(BulletinRun, TheFileHoldsWhatStandardOutputWouldAndTheBaseStaysAsItWas) {
  // Read before both runs, to be compared with the base after them.
  const std::string base = h.dir.Read("SUSERS.BBS");
  const ProgramOutput shown = Run({});
  const ProgramOutput written = Run({"-o", "bulletin.ans"});
  EXPECT_EQ(written.exitCode, kBulletinWritten);
  EXPECT_EQ(written.standardOutput, "");
  EXPECT_EQ(written.standardError, "");
  EXPECT_EQ(h.dir.Read("bulletin.ans"), shown.standardOutput);
  EXPECT_NE(shown.standardOutput.find("Mary Johnson"), std::string::npos);
  EXPECT_EQ(h.dir.Read("SUSERS.BBS"), base);
  // The base is not opened for appending either, which its unchanged content alone would not show.
  EXPECT_EQ(h.fake.files.appendOpens, 0);
  // Nothing else may stay in the folder, such as a temporary file from the writing.
  EXPECT_EQ(Names(), (std::vector<std::string>{"SUSERS.BBS", "bulletin.ans"}));
}

// Each case breaks one thing, then expects the reason in standardError, nothing on standard
// output, and both the earlier bulletin and the user base unchanged.
TEST_F(BulletinRun, AFailureSaysWhyAndKeepsTheEarlierBulletin) {
  ASSERT_EQ(Run({"-o", "bulletin.ans"}).exitCode, kBulletinWritten);
  const std::string earlier = h.dir.Read("bulletin.ans");
  h.dir.Write("junk.bin", std::string(2000, '\x7f'));
  struct Case {
    const char* name;
    // Runs after the environment and the failures are reset, just before the bulletin is made.
    std::function<void()> arrange;
    std::vector<std::string> options;
    std::string complaint;
  };
  // The order matters in one place: files written by a case stay in the folder, so the missing
  // drop file must come before the short one, which creates DORINFO1.DEF.
  const std::vector<Case> cases = {
      {"missing base",
       [&] { h.fake.environment.Set("NOVRA_USER_BASE", "gone/user.tab"); },
       {},
       "gone/user.tab: No such file or directory (error 53)"},
      {"no kind of base",
       [&] { h.fake.environment.Set("NOVRA_USER_BASE", "junk.bin"); },
       {},
       "is no user base the door knows (error 54)"},
      {"unreadable base",
       [&] {
         h.fake.files.Fail(FileOperation::OpenRead, "SUSERS.BBS", ErrorCode::PermissionDenied);
       },
       {},
       "(error 70)"},
      {"a bad name setting",
       [&] {
         h.fake.environment.Set("NOVRA_USER_BASE", "SUSERS.BBS");
         h.fake.environment.Set("NOVRA_USER_NAME", "nick");
       },
       {},
       "NOVRA_USER_NAME=nick: alias or real (error 5)"},
      {"missing drop file",
       [] {},
       {"--drop-file", "DORINFO1.DEF"},
       "DORINFO1.DEF: No such file or directory (error 53)"},
      {"short drop file",
       [&] { h.dir.Write("DORINFO1.DEF", "MY BBS\r\n"); },
       {"--drop-file", "DORINFO1.DEF"},
       "Input past end of file"},
      {"a write that fails",
       [&] { h.fake.files.Fail(FileOperation::Replace, "bulletin.ans", ErrorCode::DiskFull); },
       {},
       "(error 61)"},
      {"the base as the output",
       [] {},
       {"-o", "SUSERS.BBS"},
       "SUSERS.BBS is the user base, not a bulletin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the settings and planned failures of the case before; done after arrange, it would
    // undo the case itself.
    h.fake.environment = FakeEnvironment();
    h.fake.files.ClearFailures();
    c.arrange();
    std::vector<std::string> options = c.options;
    // Only the case that names the user base as its output brings its own -o; the others aim at
    // the earlier bulletin.
    if (std::find(options.begin(), options.end(), "-o") == options.end()) {
      options.insert(options.end(), {"-o", "bulletin.ans"});
    }
    const ProgramOutput output = Run(options);
    EXPECT_EQ(output.exitCode, kBulletinFailed);
    EXPECT_EQ(output.standardOutput, "");
    EXPECT_NE(output.standardError.find("not written, any earlier one is kept: "),
              std::string::npos)
        << output.standardError;
    EXPECT_NE(output.standardError.find(c.complaint), std::string::npos) << output.standardError;
    EXPECT_EQ(h.dir.Read("bulletin.ans"), earlier);
    // Matters most for the last case, where the output is the base itself and must be refused
    // before anything is written.
    EXPECT_EQ(h.dir.Read("SUSERS.BBS"), UserBase({{"Mary Johnson", "12-24-71"}}));
  }
}

// Standard output may be sent straight to a caller or into a file, so the complaint goes to
// standardError only. Its wording differs from that with -o, as there is no earlier bulletin to
// keep.
TEST_F(BulletinRun, WithoutAFileAFailureWritesNothingToStandardOutput) {
  h.fake.environment.Set("NOVRA_USER_BASE", "gone.dat");
  const ProgramOutput output = Run({"--month"});
  EXPECT_EQ(output.exitCode, kBulletinFailed);
  EXPECT_EQ(output.standardOutput, "");
  // rfind with position 0 looks only at the start, so the result is 0 exactly when the text begins
  // with these words.
  EXPECT_EQ(output.standardError.rfind("novra --bulletin: no bulletin: ", 0), 0u)
      << output.standardError;
}

// A usage error has its own exit code, apart from that of a bulletin that failed. A bare
// DORINFO1.DEF is refused too, since here a drop file is named with --drop-file, and an empty file
// name counts as none.
TEST_F(BulletinRun, ACommandLineItCannotReadIsAUsageError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--wek"}, "unknown option --wek"},
      {{"DORINFO1.DEF"}, "unknown option DORINFO1.DEF"},
      {{"--day", "--week"}, "give one of --day, --week and --month"},
      {{"--graphics"}, "--graphics needs a value"},
      {{"--graphics", "rip"}, "--graphics rip: use one of ansi, avatar, ascii"},
      {{"--charset", "latin1"}, "--charset latin1: use one of cp437, utf-8"},
      {{"-o", ""}, "-o needs a file name"},
      {{"--bbs-name", "X", "--drop-file", "D"}, "give --bbs-name or --drop-file, not both"},
  };
  for (const auto& [options, complaint] : cases) {
    SCOPED_TRACE(complaint);
    const ProgramOutput output = Run(options);
    EXPECT_EQ(output.exitCode, kBulletinUsageError);
    EXPECT_EQ(output.standardOutput, "");
    // Only the beginning is compared: the complaint, then the usage on the next line, whose
    // remaining text may change freely.
    EXPECT_EQ(output.standardError.rfind(
                  "novra --bulletin: " + complaint + "\nusage: novra --bulletin", 0),
              0u)
        << output.standardError;
  }
}

TEST_F(BulletinRun, TheDropFileNamesTheBbs) {
  // The first line is the name of the BBS. Its escape byte must come out as a question mark, as in
  // a user's name, or it would clear the caller's screen.
  h.dir.Write("node1/DORINFO1.DEF",
              DropFileText({"THE \x1b[2JBOARD", "SYSOP", "", "COM1", "2400 BAUD,N,8,1", " 0",
                            "JANE", "DOE", "CITY", "1", "30", "45"}));
  const ProgramOutput output = Run({"--graphics", "ascii", "--drop-file", "node1/DORINFO1.DEF"});
  ASSERT_EQ(output.exitCode, kBulletinWritten) << output.standardError;
  const ShownBulletin shown(output.standardOutput, false);
  // With one name the title is in row 1, the name in row 3 and the separator in row 4, which puts
  // the greeting in row 5.
  EXPECT_EQ(shown.Row(5), "  H A P P Y   B I R T H D A Y   to  You  from  THE ?[2JBOARD");
}

}  // namespace
}  // namespace novra::testing
