#include "listings/sample_user_base.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "listings/host_user_base.h"
#include "listings/listings.h"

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
  const std::string_view last = kLastNames[static_cast<std::size_t>(next(kLastNames.size()))];
  SampleUser user;
  user.month = next(12) + 1;
  if (index < 12) {
    // The first twelve users cover every month, starting with today's.
    user.month = (options.todayMonth - 1 + static_cast<int>(index)) % 12 + 1;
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
                                     std::string_view misc) {
  std::array<std::string_view, kTabMiscField + 1> fields{};
  const std::string numberText = std::to_string(number);
  fields[0] = numberText;
  fields[kTabAliasField] = alias;
  fields[kTabRealNameField] = realName;
  fields[kTabBirthField] = birth;
  fields[kTabMiscField] = misc;
  std::string line;
  for (const auto field : fields) {
    line += field;
    line += '\t';
  }
  line.resize(kSynchronetTabRecordSize - 1, '\t');
  return line + "\n";
}

std::string SynchronetDatRecordBytes(std::string_view alias, std::string_view realName,
                                     std::string_view birth, std::string_view misc) {
  std::string record(kSynchronetDatRecordSize, kDatPad);
  const auto put = [&record](DatField field, std::string_view value) {
    record.replace(field.offset, std::min(field.size, value.size()), value.substr(0, field.size));
  };
  put({kDatLineEndOffset, 2}, "\r\n");
  put(kDatAlias, alias);
  put(kDatRealName, realName);
  put(kDatBirth, birth);
  put(kDatMisc, misc);
  return record;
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

void WriteSampleUserBase(const std::filesystem::path& file, const SampleUserBaseOptions& options) {
  CheckToday(options);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  std::string block;
  constexpr std::int64_t kPerBlock = 256;
  for (std::int64_t first = 0; first < options.count; first += kPerBlock) {
    block.clear();
    for (std::int64_t i = first; i < options.count && i < first + kPerBlock; ++i) {
      block += SampleUserRecord(options, i);
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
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

void WriteSampleUserBase(const std::filesystem::path& file, const SampleUserBaseOptions& options,
                         SampleKind kind) {
  if (kind == SampleKind::Susers) {
    WriteSampleUserBase(file, options);
    return;
  }
  if (kind == SampleKind::Enigma) throw std::invalid_argument("ENiGMA's base is a database");
  CheckToday(options);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
  std::int64_t number = 0;
  std::string block;
  const auto add = [&](const SampleUser& user, std::uint32_t flags) {
    ++number;
    char misc[16];
    if (kind == SampleKind::SynchronetTab) {
      // Synchronet 3.20's form of the date: CCYYMMDD.
      char birth[16];
      std::snprintf(birth, sizeof birth, "%04d%02d%02d", user.year % 10000, user.month % 100,
                    user.day % 100);
      std::snprintf(misc, sizeof misc, "%x", flags);
      block += SynchronetTabRecordBytes(number, user.alias, user.name, birth, misc);
    } else {
      const std::string birth =
          TwoDigits(user.month) + "/" + TwoDigits(user.day) + "/" + TwoDigits(user.year);
      std::snprintf(misc, sizeof misc, "%08x", flags);
      block += SynchronetDatRecordBytes(user.alias, user.name, birth, misc);
    }
  };
  for (std::int64_t i = 0; i < options.count; ++i) {
    add(SampleUserAt(options, i), 0);
    if (GoneUserFollows(i)) {
      add(GoneUser(options, i), GoneUserDeleted(i) ? kSynchronetDeleted : kSynchronetInactive);
    }
    if (block.size() >= 256 * 1024 || i + 1 == options.count) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      if (!out) throw std::runtime_error("cannot write " + file.string());
      block.clear();
    }
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void WriteSampleEnigmaBase(const SqlStatementRunner& run, const SampleUserBaseOptions& options,
                           Clock& clock) {
  CheckToday(options);
  run(kEnigmaUserSchema, {});
  run("BEGIN;", {});
  std::int64_t id = 0;
  const auto add = [&](const SampleUser& user, std::string_view status) {
    const std::string idText = std::to_string(++id);
    const std::string birth = EnigmaBirthDateText(user.year, user.month, user.day, clock);
    const std::array<std::string_view, 2> row = {idText, user.alias};
    run(kEnigmaInsertUser, row);
    const std::array<std::pair<std::string_view, std::string_view>, 3> properties = {
        {{"real_name", user.name}, {"birthdate", birth}, {"account_status", status}}};
    for (const auto& [name, value] : properties) {
      const std::array<std::string_view, 3> property = {idText, name, value};
      run(kEnigmaInsertProperty, property);
    }
  };
  for (std::int64_t i = 0; i < options.count; ++i) {
    add(SampleUserAt(options, i), "2");
    // ENiGMA's inactive (1) and disabled (0) accounts.
    if (GoneUserFollows(i)) add(GoneUser(options, i), GoneUserDeleted(i) ? "0" : "1");
  }
  run("COMMIT;", {});
}

}  // namespace novra
