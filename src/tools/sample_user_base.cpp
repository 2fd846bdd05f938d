#include "tools/sample_user_base.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "errors/door_error.h"
#include "listings/host_user_base.h"
#include "listings/listings.h"
#include "text/ascii_case.h"

namespace novra {

namespace {

constexpr std::array<std::string_view, 40> kFirstNames = {
    "John",    "Mary",  "Robert",  "Patricia", "Michael", "Linda",   "William", "Barbara",
    "David",   "Susan", "Richard", "Jessica",  "Joseph",  "Sarah",   "Thomas",  "Karen",
    "Charles", "Nancy", "Daniel",  "Lisa",     "Mark",    "Betty",   "Paul",    "Sandra",
    "Steven",  "Donna", "Kevin",   "Carol",    "Brian",   "Ruth",    "George",  "Sharon",
    "Edward",  "Helen", "Ronald",  "Laura",    "Timothy", "Deborah", "Jason",   "Rebecca"};

constexpr std::array<std::string_view, 40> kLastNames = {
    "Smith",    "Johnson",  "Williams", "Brown",    "Jones",
    "Miller",   "Davis",    "Wilson",   "Anderson", "Taylor",
    "Thomas",   "Moore",    "Martin",   "Jackson",  "Thompson",
    "White",    "Harris",   "Clark",    "Lewis",    "Robinson",
    "Walker",   "Young",    "Allen",    "King",     "Wright",
    "Scott",    "Hill",     "Green",    "Adams",    "Baker",
    "Nelson",   "Carter",   "Mitchell", "Roberts",  "Turner",
    "Phillips", "Campbell", "Parker",   "O'Brien",  "Van Der Berg-Hoffmann"};

// splitmix64: small, fast and the same on every platform, so a seed always
// gives the same file.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// The sample's file, written through the files service as the door's own
// files are: created, or cut to nothing, then appended to a block at a time.
class SampleFile {
 public:
  SampleFile(Files& files, const std::filesystem::path& path) {
    try {
      file_ = files.OpenAppend(path);
      file_->Truncate(0);
    } catch (const DoorError& failure) {
      throw std::runtime_error(std::string("cannot create the sample base: ") + failure.what());
    }
  }
  // Writes the block and empties it.
  void Write(std::string& block) {
    try {
      file_->Append(block);
    } catch (const DoorError& failure) {
      throw std::runtime_error(std::string("cannot write the sample base: ") + failure.what());
    }
    block.clear();
  }

 private:
  std::unique_ptr<AppendableFile> file_;
};

void CheckToday(const SampleUserBaseOptions& options) {
  if (options.todayMonth < 1 || options.todayMonth > 12 || options.todayDay < 1 ||
      options.todayDay > 31) {
    throw std::invalid_argument("today's date is not a valid date");
  }
}

}  // namespace

std::string UserRecordBytes(std::string_view name, std::string_view birthDate, int nameLength) {
  std::string record(kUserRecordSize, '\0');
  const std::size_t stored = std::min<std::size_t>(name.size(), 36);
  record[0] = static_cast<char>(nameLength < 0 ? stored : static_cast<std::size_t>(nameLength));
  std::memcpy(record.data() + 1, name.data(), stored);
  std::memcpy(record.data() + 37, birthDate.data(), std::min<std::size_t>(birthDate.size(), 8));
  return record;
}

SampleUser SampleUserAt(const SampleUserBaseOptions& options, std::int64_t index) {
  std::uint64_t state = Mix(options.seed ^ Mix(static_cast<std::uint64_t>(index)));
  auto next = [&state](std::uint64_t bound) {
    state = Mix(state);
    return static_cast<int>(state % bound);
  };
  const std::string_view first = kFirstNames[static_cast<std::size_t>(next(kFirstNames.size()))];
  std::string_view last = kLastNames[static_cast<std::size_t>(next(kLastNames.size()))];
  SampleUser user;
  user.month = next(12) + 1;
  if (index < 12) {
    // The first twelve users cover every month, starting with today's.
    user.month = (options.todayMonth - 1 + static_cast<int>(index)) % 12 + 1;
  }
  // Long names stay in the base, but not in this month's listing, the
  // first screen a sysop sees: there every name fits its column.
  for (std::size_t k = 1; user.month == options.todayMonth &&
                          first.size() + 1 + last.size() > kListedNameColumns;
       ++k) {
    last = kLastNames[(static_cast<std::size_t>(index) + k) % kLastNames.size()];
  }
  user.day = next(static_cast<std::uint64_t>(DaysInMonth(user.month))) + 1;
  if (index == 0) user.day = options.todayDay;
  // Sixty birth years, as many as the statistics can tell apart.
  user.year = 1945 + next(60);
  user.name = std::string(first) + " " + std::string(last);
  user.alias = std::string(first) + last.front() + std::to_string(index + 1);
  return user;
}

std::string SampleUserRecord(const SampleUserBaseOptions& options, std::int64_t index) {
  const SampleUser user = SampleUserAt(options, index);
  return UserRecordBytes(
      user.name, TwoDigits(user.month) + "-" + TwoDigits(user.day) + "-" + TwoDigits(user.year));
}

std::string SynchronetTabRecordBytes(std::int64_t number, std::string_view alias,
                                     std::string_view realName, std::string_view birth,
                                     std::string_view misc, std::string_view restrictions) {
  std::array<std::string_view, kTabRestrictionsField + 1> fields{};
  const std::string numberText = std::to_string(number);
  fields[0] = numberText;
  fields[kTabAliasField] = alias;
  fields[kTabRealNameField] = realName;
  fields[kTabBirthField] = birth;
  fields[kTabMiscField] = misc;
  fields[kTabRestrictionsField] = restrictions;
  std::string line;
  for (const auto field : fields) {
    line += field;
    line += '\t';
  }
  line.resize(kSynchronetTabRecordSize - 1, '\t');
  return line + "\n";
}

namespace {

// Puts the value at the field's place, cut to its size.
void PutField(std::string& record, RecordField field, std::string_view value) {
  record.replace(field.offset, std::min(field.size, value.size()), value.substr(0, field.size));
}

void PutByte(std::string& record, std::size_t offset, unsigned value) {
  record[offset] = static_cast<char>(value & 0xFF);
}

void PutLittleEndian32(std::string& record, std::size_t offset, std::uint32_t value) {
  for (std::size_t k = 0; k < 4; ++k) PutByte(record, offset + k, value >> (8 * k));
}

}  // namespace

std::string SynchronetDatRecordBytes(std::string_view alias, std::string_view realName,
                                     std::string_view birth, std::string_view misc,
                                     std::string_view restrictions) {
  std::string record(kSynchronetDatRecordSize, kDatPad);
  PutField(record, {kDatLineEndOffset, 2}, "\r\n");
  PutField(record, kDatAlias, alias);
  PutField(record, kDatRealName, realName);
  PutField(record, kDatBirth, birth);
  PutField(record, kDatMisc, misc);
  PutField(record, kDatRestrictions, restrictions);
  return record;
}

std::string WwivRecordBytes(std::string_view handle, std::string_view realName, int year, int month,
                            int day, std::uint8_t inact) {
  std::string record(kWwivRecordSize, '\0');
  // The host keeps a NUL at the end of each name field.
  PutField(record, kWwivHandle, handle.substr(0, kWwivHandle.size - 1));
  PutField(record, kWwivRealName, realName.substr(0, kWwivRealName.size - 1));
  PutByte(record, kWwivInactOffset, inact);
  PutByte(record, kWwivBirthMonthOffset, static_cast<unsigned>(month));
  PutByte(record, kWwivBirthDayOffset, static_cast<unsigned>(day));
  PutByte(record, kWwivBirthYearOffset, static_cast<unsigned>(year == 0 ? 0 : year - 1900));
  return record;
}

std::string MysticRecordBytes(std::string_view handle, std::string_view realName,
                              std::int64_t julianDay, std::uint32_t flags) {
  std::string record(kMysticRecordSize, '\0');
  const auto putString = [&record](std::size_t offset, std::string_view text) {
    text = text.substr(0, kMysticNameSize);
    PutByte(record, offset, static_cast<unsigned>(text.size()));
    PutField(record, {offset + 1, kMysticNameSize}, text);
  };
  PutLittleEndian32(record, kMysticFlagsOffset, flags);
  putString(kMysticHandleOffset, handle);
  putString(kMysticRealNameOffset, realName);
  PutLittleEndian32(record, kMysticBirthdayOffset, static_cast<std::uint32_t>(julianDay));
  return record;
}

std::int64_t JulianDayNumber(int year, int month, int day) {
  return DaysFromCivil(year, month, day) + kJulianDayOfUnixEpoch;
}

std::string EnigmaBirthDateText(int year, int month, int day, Clock& clock) {
  char date[16];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
  const std::int64_t midnightUtc = DaysFromCivil(year, month, day) * 86400;
  // No such day (a 29th of February of a year without one): the date alone.
  const LocalDateTime check = clock.LocalTimeAt(midnightUtc + 43200);
  if (check.day != day) return date;
  // The zone's offset at local midnight: found from its value at UTC
  // midnight, then taken again at the moment it gives.
  const auto offsetAt = [&clock](std::int64_t moment) {
    const LocalDateTime local = clock.LocalTimeAt(moment);
    return DaysFromCivil(local.year, local.month, local.day) * 86400 + local.hour * 3600LL +
           local.minute * 60LL + local.second - moment;
  };
  std::int64_t offset = offsetAt(midnightUtc);
  offset = offsetAt(midnightUtc - offset);
  const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  char text[48];
  std::snprintf(text, sizeof text, "%sT00:00:00.000%c%02d:%02d", date, offset < 0 ? '-' : '+',
                static_cast<int>(minutes / 60 % 100), static_cast<int>(minutes % 60));
  return text;
}

void WriteSampleUserBase(Files& files, const std::filesystem::path& file,
                         const SampleUserBaseOptions& options) {
  CheckToday(options);
  SampleFile out(files, file);
  std::string block;
  constexpr std::int64_t kPerBlock = 256;
  for (std::int64_t first = 0; first < options.count; first += kPerBlock) {
    for (std::int64_t i = first; i < options.count && i < first + kPerBlock; ++i) {
      block += SampleUserRecord(options, i);
    }
    out.Write(block);
  }
}

namespace {

// The host's gone users: after every fifth listed one, born today.
bool GoneUserFollows(std::int64_t index) {
  return index % 5 == 4;
}

// Deleted and inactive ones take turns.
bool GoneUserDeleted(std::int64_t index) {
  return index / 5 % 2 == 0;
}

SampleUser GoneUser(const SampleUserBaseOptions& options, std::int64_t index) {
  SampleUser user;
  const bool deleted = GoneUserDeleted(index);
  user.name = deleted ? "Deleted User" : "Inactive User";
  user.alias = (deleted ? "Deleted" : "Inactive") + std::to_string(index + 1);
  user.year = 1970;
  user.month = options.todayMonth;
  user.day = options.todayDay;
  return user;
}

}  // namespace

void WriteSampleUserBase(Files& files, const std::filesystem::path& file,
                         const SampleUserBaseOptions& options, SampleKind kind) {
  if (kind == SampleKind::Susers) {
    WriteSampleUserBase(files, file, options);
    return;
  }
  if (kind == SampleKind::Enigma) throw std::invalid_argument("ENiGMA's base is a database");
  CheckToday(options);
  SampleFile out(files, file);
  std::int64_t number = 0;
  std::string block;
  // WWIV's record 0 is unused.
  if (kind == SampleKind::Wwiv) block.assign(kWwivRecordSize, '\0');
  // A gone user is deleted or, where the host has the flag, inactive.
  const auto add = [&](const SampleUser& user, bool gone, bool deleted) {
    ++number;
    char misc[16];
    switch (kind) {
      case SampleKind::SynchronetTab: {
        // Synchronet 3.20's form of the date: CCYYMMDD.
        char birth[16];
        std::snprintf(birth, sizeof birth, "%04d%02d%02d", user.year % 10000, user.month % 100,
                      user.day % 100);
        std::snprintf(misc, sizeof misc, "%x",
                      gone ? (deleted ? kSynchronetDeleted : kSynchronetInactive) : 0u);
        block += SynchronetTabRecordBytes(number, user.alias, user.name, birth, misc);
        break;
      }
      case SampleKind::SynchronetDat: {
        const std::string birth =
            TwoDigits(user.month) + "/" + TwoDigits(user.day) + "/" + TwoDigits(user.year);
        std::snprintf(misc, sizeof misc, "%08x",
                      gone ? (deleted ? kSynchronetDeleted : kSynchronetInactive) : 0u);
        block += SynchronetDatRecordBytes(user.alias, user.name, birth, misc);
        break;
      }
      case SampleKind::Wwiv: {
        // The host keeps handles in upper case.
        std::string handle = user.alias;
        std::transform(handle.begin(), handle.end(), handle.begin(), UpperAscii);
        block += WwivRecordBytes(handle, user.name, user.year, user.month, user.day,
                                 gone ? (deleted ? kWwivDeleted : kWwivInactive) : 0);
        break;
      }
      case SampleKind::Mystic: {
        // A day number holds only real dates: the 29th of February of a
        // year without one is the 28th.
        const bool noSuchDay = user.month == 2 && user.day == 29 && !IsLeapYear(user.year);
        // Mystic has no inactive flag: its clean-up deletes them.
        block +=
            MysticRecordBytes(user.alias, user.name,
                              JulianDayNumber(user.year, user.month, noSuchDay ? 28 : user.day),
                              gone ? kMysticDeleted : 0);
        break;
      }
      case SampleKind::Susers:
      case SampleKind::Enigma:
        break;
    }
  };
  for (std::int64_t i = 0; i < options.count; ++i) {
    add(SampleUserAt(options, i), false, false);
    if (GoneUserFollows(i)) add(GoneUser(options, i), true, GoneUserDeleted(i));
    if (block.size() >= 256 * 1024) out.Write(block);
  }
  out.Write(block);
}

void WriteEnigmaUsers(const SqlStatementRunner& run,
                      const std::function<bool(EnigmaUserRow&)>& next) {
  run(kEnigmaUserSchema, {});
  // One transaction: a commit per row would sync the file for each one.
  run("BEGIN;", {});
  EnigmaUserRow row;
  for (std::int64_t id = 1; next(row); ++id) {
    const std::string idText = std::to_string(id);
    const std::array<std::string_view, 2> user = {idText, row.alias};
    run(kEnigmaInsertUser, user);
    const std::array<std::pair<std::string_view, const std::string*>, 3> properties = {
        {{"real_name", &row.realName},
         {"birthdate", &row.birthDate},
         {"account_status", &row.accountStatus}}};
    for (const auto& [name, value] : properties) {
      if (value->empty()) continue;
      const std::array<std::string_view, 3> property = {idText, name, *value};
      run(kEnigmaInsertProperty, property);
    }
  }
  run("COMMIT;", {});
}

void WriteSampleEnigmaBase(const SqlStatementRunner& run, const SampleUserBaseOptions& options,
                           Clock& clock) {
  CheckToday(options);
  // Each listed user, and after every fifth one a gone user: ENiGMA's
  // inactive (1) and disabled (0) accounts.
  std::int64_t index = 0;
  bool goneNext = false;
  WriteEnigmaUsers(run, [&](EnigmaUserRow& row) {
    if (index >= options.count) return false;
    const bool gone = goneNext;
    const SampleUser user = gone ? GoneUser(options, index) : SampleUserAt(options, index);
    row = {user.alias, user.name, EnigmaBirthDateText(user.year, user.month, user.day, clock),
           gone ? (GoneUserDeleted(index) ? "0" : "1") : "2"};
    goneNext = !gone && GoneUserFollows(index);
    if (!goneNext) ++index;
    return true;
  });
}

}  // namespace novra
