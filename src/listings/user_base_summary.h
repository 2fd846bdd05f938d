#pragma once

// What the screens show of the user base, gathered in one pass and kept
// while the base is unchanged: each month's matches for its listing, the
// counts of the statistics, and the number of users for the header.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listings/listings.h"
#include "listings/user_bases/user_base_reader.h"

namespace novra {

struct DoorState;

// One year text of the statistics and its users.
struct YearCount {
  std::string text;  // the two characters as stored
  std::int64_t count = 0;
};
inline constexpr std::size_t kYearSlotLimit = 60;

// Users by birth month and by two-digit birth year, before any sorting.
struct BirthStatistics {
  // 1 to 12 by the numeric value of the month text; 0 counts the texts that
  // are no month.
  std::array<std::int64_t, 13> monthCounts{};
  // In the order first met, at most kYearSlotLimit: the texts met after that
  // count nowhere.
  std::vector<YearCount> years;
};

// One month's matches as a summary keeps them while the door waits: each
// match's name and day end to end in one text, with their lengths. As
// MonthMatch records, twelve full months would take three times the memory.
struct KeptMonthMatches {
  std::string texts;
  std::vector<std::array<std::uint8_t, 2>> sizes;  // name, day
  std::optional<MonthMatch> last;
};
// A name is kept to the kUserNameSize bytes a listing shows; a day is its
// two characters at most.
void KeepMonthMatch(KeptMonthMatches& kept, std::string_view name, std::string_view day);
MonthMatches UnpackedMonthMatches(const KeptMonthMatches& kept);

struct UserBaseSummary {
  // Month m's listing ("01" to "12") at index m - 1.
  std::array<KeptMonthMatches, 12> months;
  BirthStatistics statistics;
  std::int64_t users = 0;
  // The base as it was when the pass began.
  UserBaseStamp stamp;
};

// The summary of the base as it is now: the one kept, while the base has not
// changed since its pass began, else a fresh pass's. What was sent so far is
// flushed before a pass, so that the caller sees it while the base is read.
const UserBaseSummary& CurrentUserBaseSummary(DoorState& state);

// Month m (1 to 12) of a month text, byte for byte as the listing selects
// it; 0 for any other text.
int ListedMonth(std::string_view monthText);

}  // namespace novra
