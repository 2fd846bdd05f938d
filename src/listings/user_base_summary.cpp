#include "listings/user_base_summary.h"

#include <cmath>
#include <memory>
#include <optional>

#include "door/door_services.h"
#include "door_state.h"
#include "text/text_value.h"

namespace novra {

namespace {

std::size_t TwoByteKey(std::string_view text) {
  return static_cast<unsigned char>(text[0]) * 256u + static_cast<unsigned char>(text[1]);
}

std::int8_t StatisticsMonthOf(std::string_view monthText) {
  const double month = NumericValue(monthText);
  if (month >= 1 && month <= 12 && month == std::floor(month)) {
    return static_cast<std::int8_t>(month);
  }
  return 0;
}

// The statistics' counting, with lookups that make it one step per record.
class BirthStatisticsCounter {
 public:
  explicit BirthStatisticsCounter(BirthStatistics& statistics) : statistics_(statistics) {
    statistics_.years.reserve(kYearSlotLimit);
  }

  void Count(std::string_view birthDate) {
    const std::string_view monthText = birthDate.substr(0, 2);
    std::int8_t& month = monthOfText_[TwoByteKey(monthText)];
    if (month < 0) month = StatisticsMonthOf(monthText);
    ++statistics_.monthCounts[static_cast<std::uint8_t>(month)];

    const std::string_view year = birthDate.substr(6, 2);
    const std::size_t key = TwoByteKey(year);
    std::int8_t slot = slotOfText_[key];
    if (slot < 0) {
      // Past the 60th distinct text a year counts nowhere.
      if (statistics_.years.size() == kYearSlotLimit) return;
      slot = static_cast<std::int8_t>(statistics_.years.size());
      slotOfText_[key] = slot;
      statistics_.years.push_back(YearCount{std::string(year), 0});
    }
    ++statistics_.years[static_cast<std::uint8_t>(slot)].count;
  }

 private:
  BirthStatistics& statistics_;
  // The month (1 to 12, or 0 for none) of each two-byte month text already
  // met, or -1: its numeric value is worked out once per text, not per record.
  std::vector<std::int8_t> monthOfText_ = std::vector<std::int8_t>(65536, -1);
  // The slot of each two-byte year text already met, or -1.
  std::vector<std::int8_t> slotOfText_ = std::vector<std::int8_t>(65536, -1);
};

MonthMatch MatchOf(const UserRecordView& user) {
  return MonthMatch{std::string(user.name), std::string(user.DayText())};
}

std::unique_ptr<UserBaseSummary> GatherSummary(UserBaseReader& reader, const UserBaseStamp& stamp) {
  auto summary = std::make_unique<UserBaseSummary>();
  summary->stamp = stamp;
  BirthStatisticsCounter statistics(summary->statistics);
  summary->users = reader.ForEachBlock([&](const UserRecordBlock& users) {
    // Past a month's limit only the block's last match counts; its record
    // is copied once, at the block's end.
    std::array<std::optional<std::size_t>, 12> lastOfBlock{};
    for (std::size_t k = 0; k < users.size(); ++k) {
      users.PrefetchBirthDateAhead(k);
      const std::string_view date = users.BirthDate(k);
      statistics.Count(date);
      const int month = ListedMonth(date.substr(0, 2));
      if (month == 0) continue;
      KeptMonthMatches& matches = summary->months[static_cast<std::size_t>(month - 1)];
      if (matches.sizes.size() < kMonthMatchLimit) {
        // All at once: growing step by step leaves the smaller copies behind.
        if (matches.sizes.empty()) matches.sizes.reserve(kMonthMatchLimit);
        const UserRecordView user = users[k];
        KeepMonthMatch(matches, user.name, user.DayText());
      } else {
        lastOfBlock[static_cast<std::size_t>(month - 1)] = k;
      }
    }
    for (std::size_t m = 0; m < lastOfBlock.size(); ++m) {
      if (lastOfBlock[m]) summary->months[m].last = MatchOf(users[*lastOfBlock[m]]);
    }
  });
  return summary;
}

}  // namespace

void KeepMonthMatch(KeptMonthMatches& kept, std::string_view name, std::string_view day) {
  name = name.substr(0, kUserNameSize);
  kept.texts.append(name).append(day);
  kept.sizes.push_back(
      {static_cast<std::uint8_t>(name.size()), static_cast<std::uint8_t>(day.size())});
}

MonthMatches UnpackedMonthMatches(const KeptMonthMatches& kept) {
  MonthMatches matches;
  matches.first.reserve(kept.sizes.size());
  std::size_t at = 0;
  for (const auto& [nameSize, daySize] : kept.sizes) {
    matches.first.push_back(
        MonthMatch{kept.texts.substr(at, nameSize), kept.texts.substr(at + nameSize, daySize)});
    at += nameSize + daySize;
  }
  matches.last = kept.last;
  return matches;
}

int ListedMonth(std::string_view monthText) {
  if (monthText.size() != 2) return 0;
  const char tens = monthText[0];
  const char ones = monthText[1];
  if (tens == '0' && ones >= '1' && ones <= '9') return ones - '0';
  if (tens == '1' && ones >= '0' && ones <= '2') return 10 + (ones - '0');
  return 0;
}

const UserBaseSummary& CurrentUserBaseSummary(DoorState& state) {
  ListingState& listings = state.listings;
  if (!listings.UserBase) OpenUserBase(state);
  UserBaseReader& reader = *listings.UserBase;
  // Taken before the pass: a change while it runs shows at the next look.
  const UserBaseStamp stamp = reader.Stamp();
  if (listings.Summary && SameUserBase(listings.Summary->stamp, stamp)) return *listings.Summary;
  listings.Summary.reset();
  DoorFlushOutput(state);
  listings.Summary = GatherSummary(reader, stamp);
  // The pass's buffers and tables are freed by now; the door may wait long
  // at its next screen.
  state.platform->multitasker.ReleaseFreedMemory();
  return *listings.Summary;
}

}  // namespace novra
