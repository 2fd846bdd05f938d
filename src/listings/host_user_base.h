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

// user.dat's fields: ETX-padded, at fixed offsets.
struct DatField {
  std::size_t offset;
  std::size_t size;
};
inline constexpr char kDatPad = '\x03';
inline constexpr DatField kDatAlias{0, 25};
inline constexpr DatField kDatRealName{25, 25};
inline constexpr DatField kDatBirth{338, 8};
inline constexpr DatField kDatMisc{538, 8};
// Every record has a line end after the handle field.
inline constexpr std::size_t kDatLineEndOffset = 58;

inline constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};

// How many bytes of a file's start recognition looks at: enough for a
// whole first record of every fixed-record kind.
inline constexpr std::size_t kUserBaseHeadSize = kSynchronetTabRecordSize;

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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);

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

std::string_view TrimBlanks(std::string_view text);
// A hexadecimal digit's value; -1 for any other character.
int HexDigit(char c);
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
