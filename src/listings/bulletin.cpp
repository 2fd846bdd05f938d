#include "listings/bulletin.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "listings/host_user_base.h"
#include "listings/user_bases/user_base_reader.h"
#include "text/text_value.h"
#include "text/visible_text.h"

namespace novra {

namespace {

constexpr int kEntriesPerRow = 3;
constexpr std::size_t kNameColumns = 19;
// Title, blank; separator and the two lines of the greeting.
constexpr int kLinesBesideEntries = 5;
constexpr int kEntryRows = kBulletinLines - kLinesBesideEntries;
constexpr std::string_view kGreeting = "  H A P P Y   B I R T H D A Y   to  You";
constexpr std::string_view kGreetingFrom = "  from  ";
constexpr std::string_view kGreetingUnderline = "  ~~~~~~~~~~~~~~~~~~~~~~~~~~~";

// A day of the period, as the records write it, and its place.
struct PeriodDay {
  char text[8];  // "MM-DD"
  double place;
};

PeriodDay MakePeriodDay(int month, int day, double place) {
  PeriodDay result{};
  std::snprintf(result.text, sizeof result.text, "%02d-%02d", month % 100, day % 100);
  result.place = place;
  return result;
}

// The days a day or a week covers; the 29th of February stands beside the
// 28th in a year that has none.
std::vector<PeriodDay> PeriodDays(const LocalDateTime& today, BulletinPeriod period) {
  const int length = period == BulletinPeriod::Week ? 7 : 1;
  const std::int64_t first = DaysFromCivil(today.year, today.month, today.day);
  std::vector<PeriodDay> days;
  for (int i = 0; i < length; ++i) {
    const CivilDate date = CivilFromDays(first + i);
    days.push_back(MakePeriodDay(date.month, date.day, i));
    if (date.month == 2 && date.day == 28 && !IsLeapYear(static_cast<int>(date.year))) {
      days.push_back(MakePeriodDay(2, 29, i));
    }
  }
  return days;
}

// The place of a birth date MM-DD-YY in the period, or none.
std::optional<double> PlaceIn(std::string_view birthDate, const LocalDateTime& today,
                              BulletinPeriod period, const std::vector<PeriodDay>& days) {
  if (birthDate.size() < 5) return std::nullopt;
  if (period == BulletinPeriod::Month) {
    char month[4];
    std::snprintf(month, sizeof month, "%02d", today.month % 100);
    if (birthDate.substr(0, 2) != month) return std::nullopt;
    return NumericValue(birthDate.substr(3, 2));
  }
  for (const PeriodDay& day : days) {
    if (birthDate.substr(0, 5) == std::string_view(day.text, 5) && birthDate[2] == '-') {
      return day.place;
    }
  }
  return std::nullopt;
}

// A name made visible and safe to put in a host's display file: the hosts
// read codes there (Synchronet's @-codes, @EXEC:...@ among them; the pipe
// colour codes of ENiGMA, Mystic and WWIV; ENiGMA's %-codes), which no
// user's name may carry into every caller's logon.
std::string BulletinName(std::string_view text) {
  std::string name = VisibleText(text);
  for (char& byte : name) {
    if (byte == '@' || byte == '|' || byte == '%') byte = kControlStandIn;
  }
  return name;
}

}  // namespace

std::vector<BulletinEntry> GatherBulletinEntries(UserBaseReader& reader, const LocalDateTime& today,
                                                 BulletinPeriod period) {
  const std::vector<PeriodDay> days = PeriodDays(today, period);
  std::vector<BulletinEntry> entries;
  reader.ForEachBlock([&](const UserRecordBlock& users) {
    for (std::size_t k = 0; k < users.size(); ++k) {
      const std::optional<double> place = PlaceIn(users.BirthDate(k), today, period, days);
      if (!place) continue;
      const UserRecordView user = users[k];
      entries.push_back(BulletinEntry{BulletinName(user.name), VisibleText(user.DayText()), *place});
    }
  });
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const BulletinEntry& a, const BulletinEntry& b) { return a.place < b.place; });
  return entries;
}

namespace {

// The door's colours: its SGR texts, and the same PC colours for AVATAR.
struct Pen {
  std::string_view sgr;
  char attribute;
};
constexpr Pen kRed{"\x1b[0;1;31m", 12};
constexpr Pen kGreen{"\x1b[0;1;32m", 10};
constexpr Pen kBlue{"\x1b[0;1;34m", 9};
constexpr Pen kDimBlue{"\x1b[0;34m", 1};
constexpr Pen kWhite{"\x1b[0;1;37m", 15};
constexpr Pen kCyan{"\x1b[0;1;36m", 11};
constexpr Pen kReset{"\x1b[0m", 7};
constexpr char kAvatarCommand = 22;
constexpr char kAvatarSetAttribute = 1;

class BulletinWriter {
 public:
  explicit BulletinWriter(BulletinGraphics graphics) : graphics_(graphics) {}

  void Use(const Pen& pen) {
    if (graphics_ == BulletinGraphics::Ansi) text_ += pen.sgr;
    if (graphics_ == BulletinGraphics::Avatar) {
      text_ += {kAvatarCommand, kAvatarSetAttribute, pen.attribute};
    }
  }
  void Put(const Pen& pen, std::string_view text) {
    Use(pen);
    text_ += text;
  }
  void EndLine() { text_ += "\r\n"; }
  bool Graphics() const { return graphics_ != BulletinGraphics::Ascii; }
  std::string Finish() {
    Use(kReset);
    return std::move(text_);
  }

 private:
  BulletinGraphics graphics_;
  std::string text_;
};

std::string Cut(std::string_view text, std::size_t columns) {
  return std::string(text.substr(0, columns));
}

std::string DateText(const std::array<std::string, 13>& monthNames, const CivilDate& date) {
  return monthNames[static_cast<std::size_t>(date.month)] + " " +
         std::to_string(static_cast<int>(date.day));
}

// The title's two parts, and what the line for nobody says of the period.
struct PeriodTexts {
  std::string title;
  std::string span;
  std::string nobody;
};

PeriodTexts TextsFor(BulletinPeriod period, const LocalDateTime& today,
                     const std::array<std::string, 13>& monthNames) {
  const std::int64_t first = DaysFromCivil(today.year, today.month, today.day);
  const CivilDate start = CivilFromDays(first);
  switch (period) {
    case BulletinPeriod::Day:
      return {"Birthdays Today: ", DateText(monthNames, start), "today"};
    case BulletinPeriod::Week:
      return {"Birthdays This Week: ",
              DateText(monthNames, start) + " to " + DateText(monthNames, CivilFromDays(first + 6)),
              "this week"};
    case BulletinPeriod::Month:
      break;
  }
  const std::string& month = monthNames[static_cast<std::size_t>(start.month)];
  return {"Birthdays for the Month of ", month, "in " + month};
}

void PutEntryRow(BulletinWriter& out, const std::vector<BulletinEntry>& entries,
                 std::size_t first) {
  const std::size_t end = std::min(entries.size(), first + kEntriesPerRow);
  for (std::size_t k = first; k < end; ++k) {
    const std::string name = Cut(entries[k].name, kNameColumns);
    out.Put(kGreen, "  " + entries[k].day);
    out.Put(kBlue, " - ");
    // The blanks to the next entry; none after the row's last.
    out.Put(kWhite, k + 1 < end ? name + std::string(kNameColumns - name.size(), ' ') : name);
  }
  out.EndLine();
}

}  // namespace

std::string BulletinText(const std::vector<BulletinEntry>& entries, const LocalDateTime& today,
                         const BulletinLook& look, const std::array<std::string, 13>& monthNames) {
  BulletinWriter out(look.graphics);
  const PeriodTexts texts = TextsFor(look.period, today, monthNames);
  if (entries.empty()) {
    out.Put(kGreen, "Nobody has a birthday " + texts.nobody + ".");
    out.EndLine();
    return out.Finish();
  }
  out.Put(kRed, texts.title);
  out.Put(kGreen, texts.span);
  out.EndLine();
  out.EndLine();

  const std::size_t fitting = static_cast<std::size_t>(kEntryRows) * kEntriesPerRow;
  // The line that counts the rest takes a row of entries.
  const std::size_t shown = entries.size() <= fitting ? entries.size() : fitting - kEntriesPerRow;
  for (std::size_t k = 0; k < shown; k += kEntriesPerRow) PutEntryRow(out, entries, k);
  if (shown < entries.size()) {
    out.Put(kGreen, "  ... and ");
    out.Put(kWhite, std::to_string(entries.size() - shown));
    out.Put(kGreen, " more: see them in the birthday door");
    out.EndLine();
  }

  if (out.Graphics()) out.Put(kDimBlue, std::string(kBulletinColumns - 1, '\xC4'));
  out.EndLine();
  out.Put(kGreen, std::string(kGreeting));
  if (!look.bbsName.empty()) {
    out.Put(kGreen, std::string(kGreetingFrom));
    const std::size_t room = kBulletinColumns - 1 - kGreeting.size() - kGreetingFrom.size();
    out.Put(kCyan, Cut(BulletinName(look.bbsName), room));
  }
  out.EndLine();
  out.Put(kCyan, std::string(kGreetingUnderline));
  out.EndLine();
  return out.Finish();
}

}  // namespace novra
