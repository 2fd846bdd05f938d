#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace novra {

// One 684-byte SUSERS.BBS record: the length byte, the name (cut to 36
// characters, zero-filled), the birth date MM-DD-YY, zeros for the rest.
// A nameLength of -1 stores the name's own length.
std::string UserRecordBytes(std::string_view name, std::string_view birthDate, int nameLength = -1);

// A sample user base for trying the door: plausible names and birth dates
// from a seed, so the same count and seed give the same file. With 12 or
// more users every month has someone; the first user is born on `today`
// (month 1..12, day 1..31).
struct SampleUserBaseOptions {
  std::int64_t count = 200;
  std::uint64_t seed = 1;
  int todayMonth = 1;
  int todayDay = 1;
};

// User `index` (0-based) of the sample base.
struct SampleUser {
  std::string name;   // "First Last": the SUSERS.BBS name and the host's real name
  std::string alias;  // a handle, unique in the base: "EdwardK1"
  int year = 0;
  int month = 0;
  int day = 0;
};
SampleUser SampleUserAt(const SampleUserBaseOptions& options, std::int64_t index);

// The record of user `index` (0-based) of the sample base.
std::string SampleUserRecord(const SampleUserBaseOptions& options, std::int64_t index);

// The hosts' records of one user, from their layouts: a user.tab line (the
// fields by tabs, padded with tabs to 999 bytes, a line feed) and an
// ETX-padded user.dat record. `misc` is the misc flags field in hex;
// `restrictions` the restriction letters (user.tab) or their mask in hex
// (user.dat).
std::string SynchronetTabRecordBytes(std::int64_t number, std::string_view alias,
                                     std::string_view realName, std::string_view birth,
                                     std::string_view misc, std::string_view restrictions = {});
std::string SynchronetDatRecordBytes(std::string_view alias, std::string_view realName,
                                     std::string_view birth, std::string_view misc,
                                     std::string_view restrictions = {});
// A WWIV user.lst record: the names cut to leave their NUL, the birth date
// as the host keeps it (a year of 0: no date), `inact` its flags byte.
std::string WwivRecordBytes(std::string_view handle, std::string_view realName, int year, int month,
                            int day, std::uint8_t inact);
// A Mystic users.dat record: the names as String[30], the birthday as a
// Julian Day Number (0: none), `flags` the user flags.
std::string MysticRecordBytes(std::string_view handle, std::string_view realName,
                              std::int64_t julianDay, std::uint32_t flags);
// The Julian Day Number of a date (Mystic's birthdays).
std::int64_t JulianDayNumber(int year, int month, int day);

// ENiGMA's user tables, as the host creates them.
inline constexpr std::string_view kEnigmaUserSchema =
    "CREATE TABLE IF NOT EXISTS user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL,"
    " UNIQUE(user_name));"
    "CREATE TABLE IF NOT EXISTS user_property (user_id INTEGER NOT NULL,"
    " prop_name VARCHAR NOT NULL, prop_value VARCHAR, UNIQUE(user_id, prop_name),"
    " FOREIGN KEY(user_id) REFERENCES user(id) ON DELETE CASCADE);";
inline constexpr std::string_view kEnigmaInsertUser =
    "INSERT INTO user (id, user_name) VALUES (?1, ?2);";
inline constexpr std::string_view kEnigmaInsertProperty =
    "INSERT INTO user_property (user_id, prop_name, prop_value) VALUES (?1, ?2, ?3);";

// ENiGMA's form of a birth date: local midnight with the zone's offset at
// that moment, as the host writes it ("1985-03-15T00:00:00.000-06:00").
std::string EnigmaBirthDateText(int year, int month, int day, Clock& clock);

// The kinds of user base the sample can be written as. The hosts' kinds
// hold the same listed users as SUSERS.BBS and, after every fifth of them,
// a deleted or an inactive user born today, whom the door must leave out
// (Mystic, which has no inactive flag: a deleted one). Mystic's day numbers
// hold no 29th of February of a year without one: such a user is born on
// the 28th there.
enum class SampleKind { Susers, SynchronetTab, SynchronetDat, Enigma, Wwiv, Mystic };

// Runs one SQL statement with its parameters (a SQLite writer's).
using SqlStatementRunner =
    std::function<void(std::string_view statement, std::span<const std::string_view> parameters)>;

// Writes the whole sample base through the files service, as the door's
// files are written; throws std::runtime_error with the service's reason on
// failure. The memory used does not depend on the count.
void WriteSampleUserBase(Files& files, const std::filesystem::path& file,
                         const SampleUserBaseOptions& options);
// The same in a host's file kind (all but Enigma).
void WriteSampleUserBase(Files& files, const std::filesystem::path& file,
                         const SampleUserBaseOptions& options, SampleKind kind);
// One user of ENiGMA's tables: the alias, and the properties the door reads
// (an empty one is not written).
struct EnigmaUserRow {
  std::string alias;
  std::string realName;
  std::string birthDate;
  std::string accountStatus;
};
// ENiGMA's tables as the host creates them, with the users next() gives
// until it answers false, numbered from 1, in one transaction: the one
// writer of the schema, for the sample and the tests alike.
void WriteEnigmaUsers(const SqlStatementRunner& run,
                      const std::function<bool(EnigmaUserRow&)>& next);
// ENiGMA's tables and the sample's rows, through a writer of the database.
void WriteSampleEnigmaBase(const SqlStatementRunner& run, const SampleUserBaseOptions& options,
                           Clock& clock);

}  // namespace novra
