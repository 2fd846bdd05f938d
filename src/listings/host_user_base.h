#pragma once

// The user bases of Linux BBS hosts, read into the same record view as
// SUSERS.BBS: pure parsing of their records, no file access.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "listings/listings.h"
#include "platform/clock.h"

namespace novra {

// Which of a host's two names the listings show.
enum class UserNameChoice { Alias, RealName };

// The order of a host's numeric birth dates such as 03/15/85.
enum class DateOrder { MonthFirst, DayFirst, YearFirst };

inline constexpr std::size_t kSynchronetTabRecordSize = 1000;
inline constexpr std::size_t kSynchronetDatRecordSize = 834;

// Synchronet's misc flags: a deleted or inactive user is not a user.
inline constexpr std::uint32_t kSynchronetDeleted = 0x1;
inline constexpr std::uint32_t kSynchronetInactive = 0x40;

// user.tab's fields, counted from 0 (the user number).
inline constexpr std::size_t kTabAliasField = 1;
inline constexpr std::size_t kTabRealNameField = 2;
inline constexpr std::size_t kTabBirthField = 12;
inline constexpr std::size_t kTabMiscField = 16;

// A field at a fixed place in a record.
struct RecordField {
  std::size_t offset;
  std::size_t size;
};
// user.dat's fields are ETX-padded.
inline constexpr char kDatPad = '\x03';
inline constexpr RecordField kDatAlias{0, 25};
inline constexpr RecordField kDatRealName{25, 25};
inline constexpr RecordField kDatBirth{338, 8};
inline constexpr RecordField kDatMisc{538, 8};
// Every record has a line end after the handle field.
inline constexpr std::size_t kDatLineEndOffset = 58;

// Synchronet's restrictions: a letter mask (bit n is the letter 'A' + n);
// a guest account (G) or a QWK network node (Q) is not a person.
inline constexpr std::uint32_t kSynchronetGuest = 1u << ('G' - 'A');
inline constexpr std::uint32_t kSynchronetNetworkNode = 1u << ('Q' - 'A');
// user.tab keeps them as letters ("GQ"), user.dat as 8 hex digits.
inline constexpr std::size_t kTabRestrictionsField = 55;
inline constexpr RecordField kDatRestrictions{525, 8};

// WWIV's data/user.lst: packed records, record 0 unused and all zeros.
inline constexpr std::size_t kWwivRecordSize = 1024;
inline constexpr RecordField kWwivHandle{0, 31};     // NUL-ended, upper case
inline constexpr RecordField kWwivRealName{31, 21};  // NUL-ended; empty: the handle
inline constexpr std::size_t kWwivInactOffset = 576;
inline constexpr std::uint8_t kWwivDeleted = 0x01;
inline constexpr std::uint8_t kWwivInactive = 0x02;
// One byte each; the year as year - 1900; all three 0: no birth date.
inline constexpr std::size_t kWwivBirthMonthOffset = 630;
inline constexpr std::size_t kWwivBirthDayOffset = 631;
inline constexpr std::size_t kWwivBirthYearOffset = 632;

// Mystic 1.10's data/users.dat: packed records. Flags is a little-endian
// 32-bit number; the names are Pascal String[30] (a length byte, then 30
// bytes); the birthday is a Julian Day Number, 0 for none.
inline constexpr std::size_t kMysticRecordSize = 1536;
inline constexpr std::size_t kMysticFlagsOffset = 4;
inline constexpr std::uint32_t kMysticDeleted = 0x04;
inline constexpr std::size_t kMysticNameSize = 30;
inline constexpr std::size_t kMysticHandleOffset = 8;
inline constexpr std::size_t kMysticRealNameOffset = 39;
inline constexpr std::size_t kMysticBirthdayOffset = 185;
// The Julian Day Number of 1970-01-01.
inline constexpr std::int64_t kJulianDayOfUnixEpoch = 2440588;

inline constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

// How many bytes of a file's start recognition looks at: enough for a
// whole first record of every fixed-record kind.
inline constexpr std::size_t kUserBaseHeadSize = kWwivRecordSize;

// A birth date as the eight characters MM-DD-YY that the listings read. A
// date that does not parse is eight blanks, as a blank SUSERS.BBS date: it
// counts in no month and in the "NA" year.
using BirthDateText = std::array<char, 8>;
BirthDateText BlankBirthDate();
// From the numbers; blanks unless they form a date.
BirthDateText BirthDateOf(int year, int month, int day);

// February has 29 days in every year: a host that keeps the 29th of a year
// that has none shows it, as SUSERS.BBS would.
int DaysInMonth(int month);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};
CivilDate CivilFromDays(std::int64_t days);
bool IsLeapYear(int year);

// Synchronet's birth date: CCYYMMDD, or the older numeric forms with
// separators in the system's order (numbers over 12 or 31 settle it).
BirthDateText SynchronetBirthDate(std::string_view text, DateOrder order);

// ENiGMA's birth date, ISO 8601 with an offset or Z, turned into the local
// date the host shows; a date without a time is taken as it stands.
BirthDateText EnigmaBirthDate(std::string_view text, Clock& clock);

// One user of a host's base in the form the listings read.
struct HostUser {
  std::string name;  // cut to 36 characters
  BirthDateText birthDate = BlankBirthDate();
  UserRecordView View() const {
    return UserRecordView{name, std::string_view(birthDate.data(), birthDate.size())};
  }
};

struct HostUserOptions {
  UserNameChoice name = UserNameChoice::Alias;
  DateOrder dateOrder = DateOrder::MonthFirst;
};

// The date order a Synchronet main.ini sets in its root section
// (date_fmt, else the European-date bit of settings); nothing when the text
// says neither.
std::optional<DateOrder> SynchronetDateOrder(std::string_view mainIni);

// NOVRA_USER_NAME and NOVRA_DATE_ORDER; nothing for a value they do not know.
std::optional<UserNameChoice> UserNameChoiceFrom(std::string_view value);
std::optional<DateOrder> DateOrderFrom(std::string_view value);

// A UTF-8 text (ENiGMA's) in code page 437: each character as its CP437
// byte, "?" for one that CP437 lacks; bytes that are not UTF-8 pass as they
// are.
std::string Utf8ToCp437(std::string_view text);

// Pieces the kinds' readers share.

// Blanks and tabs off both ends, and a carriage return off the end. Inline:
// a pass trims several fields of every record.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}
// The digits at the start of the text, as a number, taken off the text; -1
// when there are none or too many to be a date's part.
int LeadingNumber(std::string_view& text);
// The alias or the real name, as the options choose; the alias when the
// user has no real name.
std::string_view ChosenName(std::string_view alias, std::string_view realName,
                            const HostUserOptions& options);
// The name as the listings show it: at most 36 characters.
void StoreName(std::string_view name, HostUser& user);

}  // namespace novra
