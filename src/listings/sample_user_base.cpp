#include "listings/sample_user_base.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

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

constexpr std::array<int, 13> kDaysInMonth = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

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

}  // namespace

std::string UserRecordBytes(std::string_view name, std::string_view birthDate, int nameLength) {
  std::string record(kUserRecordSize, '\0');
  const std::size_t stored = std::min<std::size_t>(name.size(), 36);
  record[0] = static_cast<char>(nameLength < 0 ? stored : static_cast<std::size_t>(nameLength));
  std::memcpy(record.data() + 1, name.data(), stored);
  std::memcpy(record.data() + 37, birthDate.data(), std::min<std::size_t>(birthDate.size(), 8));
  return record;
}

std::string SampleUserRecord(const SampleUserBaseOptions& options, std::int64_t index) {
  std::uint64_t state = Mix(options.seed ^ Mix(static_cast<std::uint64_t>(index)));
  auto next = [&state](std::uint64_t bound) {
    state = Mix(state);
    return static_cast<int>(state % bound);
  };
  const std::string_view first = kFirstNames[static_cast<std::size_t>(next(kFirstNames.size()))];
  const std::string_view last = kLastNames[static_cast<std::size_t>(next(kLastNames.size()))];
  int month = next(12) + 1;
  int day = 0;
  if (index < 12) {
    // The first twelve users cover every month, starting with today's.
    month = (options.todayMonth - 1 + static_cast<int>(index)) % 12 + 1;
  }
  day = next(static_cast<std::uint64_t>(kDaysInMonth[static_cast<std::size_t>(month)])) + 1;
  if (index == 0) day = options.todayDay;
  // Sixty birth years, as many as the statistics can tell apart.
  const int year = 1945 + next(60);
  const std::string name = std::string(first) + " " + std::string(last);
  return UserRecordBytes(name, TwoDigits(month) + "-" + TwoDigits(day) + "-" + TwoDigits(year));
}

void WriteSampleUserBase(const std::filesystem::path& file, const SampleUserBaseOptions& options) {
  if (options.todayMonth < 1 || options.todayMonth > 12 || options.todayDay < 1 ||
      options.todayDay > 31) {
    throw std::invalid_argument("today's date is not a valid date");
  }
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

}  // namespace novra
