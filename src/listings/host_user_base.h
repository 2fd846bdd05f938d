#pragma once

// The user bases of Linux BBS hosts, read into the same record view as
// SUSERS.BBS: pure parsing of their records, no file access.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "listings/listings.h"
#include "platform/clock.h"

namespace novra {

enum class UserBaseKind {
  SuperBbs,       // SUSERS.BBS: 684-byte records
  SynchronetTab,  // Synchronet 3.20 and later, data/user/user.tab
  SynchronetDat,  // Synchronet 3.19 and earlier, data/user/user.dat
  Enigma,         // ENiGMA 1/2, db/user.sqlite3
};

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

// How many bytes of a file's start RecognizeUserBase looks at.
inline constexpr std::size_t kUserBaseHeadSize = kSynchronetTabRecordSize;

// The kind of a user base from its file name and its first bytes (at most
// kUserBaseHeadSize); nothing when it is of no known kind. A file named
// SUSERS.BBS is one unless it is an SQLite database. An empty file is an
// empty base of the kind its name says, SUSERS.BBS when its name says none.
std::optional<UserBaseKind> RecognizeUserBase(std::string_view fileName, std::string_view head,
                                              std::int64_t length);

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

// Fills `user` from one record; false when the user is deleted or inactive
// (and is then neither listed nor counted).
bool ParseSynchronetTabRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user);
bool ParseSynchronetDatRecord(std::string_view record, const HostUserOptions& options,
                              HostUser& user);

// ENiGMA's user row: the alias, then the real_name, birthdate and
// account_status properties (empty when missing). False unless active.
bool ParseEnigmaUser(std::string_view alias, std::string_view realName, std::string_view birthDate,
                     std::string_view accountStatus, const HostUserOptions& options, Clock& clock,
                     HostUser& user);

// The query that gives those four columns in the host's own order, with the
// three property names bound as its parameters.
inline constexpr std::string_view kEnigmaUserQuery =
    "SELECT u.user_name,"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?1),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?2),"
    " (SELECT p.prop_value FROM user_property p WHERE p.user_id = u.id AND p.prop_name = ?3)"
    " FROM user u ORDER BY u.id";
inline constexpr std::array<std::string_view, 3> kEnigmaUserQueryParameters = {
    "real_name", "birthdate", "account_status"};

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

// Reading a host's base.

struct DoorState;

// The user base NOVRA_USER_BASE names, with its kind and how to show its
// users.
struct UserBaseSource {
  std::filesystem::path path;
  UserBaseKind kind = UserBaseKind::SuperBbs;
  HostUserOptions options;
};

// Nothing without NOVRA_USER_BASE: the door then reads SUSERS.BBS in its
// working directory. A user.dat with a user.tab beside it gives the
// user.tab. A file that cannot be read, or is of no known kind (54), and a
// setting the door does not know (5) throw their DoorError.
std::optional<UserBaseSource> FindUserBase(DoorState& state);

// One pass over a host's base of a kind other than SUSERS.BBS: each user
// that is listed, in the host's order. Gives the number visited.
std::int64_t ForEachHostUser(DoorState& state, const UserBaseSource& source,
                             const std::function<void(const UserRecordView&)>& visitor);

}  // namespace novra
