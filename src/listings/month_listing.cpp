#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_services.h"
#include "door_state.h"
#include "listings/listing_text.h"
#include "listings/listings.h"
#include "listings/user_base_summary.h"
#include "text/text_value.h"
#include "text/visible_text.h"

namespace novra {

namespace {

constexpr int kEntriesPerRow = 3;

// One place of the list: the name and the day made visible, with the
// number of the day as the record holds it to sort on.
struct ListEntry {
  std::string name;
  std::string day;
  double dayNumber = 0;
};

std::string TodaysMonth(DoorState& state) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", state.platform->clock.Now().month % 100);
  return text;
}

// The list in the order it is shown: the entries stay where they are made.
using ListOrder = std::vector<const ListEntry*>;

// The place k of the list, or none past its end.
const ListEntry* EntryAt(const ListOrder& order, int k) {
  return static_cast<std::size_t>(k) < order.size() ? order[static_cast<std::size_t>(k)] : nullptr;
}

// The day, its dash and the name; an empty place keeps only the colours.
void AppendCell(std::string& text, const DoorState& state, const ListEntry* entry) {
  text += state.AnsiGreen;
  if (entry != nullptr) {
    text += entry->day;
    text += state.AnsiBlue;
    text += " - ";
  }
  text += state.AnsiWhite;
  if (entry != nullptr) text += entry->name;
}

// The blanks that fill a name to its 20 columns; none for a longer name.
void AppendFill(std::string& text, const ListEntry* entry) {
  const auto length = entry == nullptr ? 0 : static_cast<int>(entry->name.size());
  if (length < kListedNameColumns) {
    text.append(static_cast<std::size_t>(kListedNameColumns - length), ' ');
  }
}

void PageBreak(DoorState& state, const char* prompt, int page) {
  DoorPrintLine(state, "");
  DoorPrint(state, state.AnsiGreen + prompt + IntToText(static_cast<std::int16_t>(page)) +
                       state.AnsiWhite);
  DoorWaitKey(state);
  // The later prompts are a character shorter; 37 erases every one of them.
  DoorBackspace(state, 37);
  ClearListArea(state);
}

// Before the rows of entries 37, 73 and 109 a graphics screen waits for a key.
// pages counts the breaks made so far.
void PageBreakBefore(DoorState& state, int first, int& pages) {
  if (first > 36 && pages == 0) {
    pages = 1;
    PageBreak(state, " Press a key to continue /*\\ Page # ", pages);
  } else if (first > 72 && pages == 1) {
    pages = 2;
    PageBreak(state, " Press a key to continue /*\\ Page #", pages);
  } else if (first > 108 && pages == 2) {
    pages = 3;
    PageBreak(state, " Press a key to continue /*\\ Page #", pages);
  }
}

}  // namespace

MonthMatches GatherMonthMatches(DoorState& state, std::string_view month) {
  // Every month a caller can choose is in the summary of the base.
  if (const int listed = ListedMonth(month); listed != 0) {
    return UnpackedMonthMatches(
        CurrentUserBaseSummary(state).months[static_cast<std::size_t>(listed - 1)]);
  }
  MonthMatches matches;
  // The month text is two bytes; a selection of any other length matches nothing.
  if (month.size() != 2) return matches;
  ForEachUser(state, [&](const UserRecordBlock& users) {
    const auto matchesMonth = [&](std::size_t k) {
      users.PrefetchBirthDateAhead(k);
      const std::string_view date = users.BirthDate(k);
      // Both bytes at once: one compare, no branch between them.
      return date.size() >= 2 && std::memcmp(date.data(), month.data(), 2) == 0;
    };
    std::size_t k = 0;
    for (; k < users.size() && matches.first.size() < kMonthMatchLimit; ++k) {
      if (!matchesMonth(k)) continue;
      const UserRecordView user = users[k];
      matches.first.push_back(MonthMatch{std::string(user.name), std::string(user.DayText())});
    }
    // Past the limit only the block's last match counts: a scan that does
    // not branch on the data.
    std::size_t lastOfBlock = users.size();
    for (; k < users.size(); ++k) lastOfBlock = matchesMonth(k) ? k : lastOfBlock;
    if (lastOfBlock < users.size()) {
      const UserRecordView user = users[lastOfBlock];
      if (!matches.last) matches.last.emplace();
      matches.last->name.assign(user.name);
      matches.last->day.assign(user.DayText());
    }
  });
  return matches;
}

namespace {

// The match's texts become the entry's, made visible where they are; the
// day sorts by its value as stored.
ListEntry MakeEntry(MonthMatch&& match) {
  const double dayNumber = NumericValue(match.day);
  ListEntry entry{std::move(match.name), std::move(match.day), dayNumber};
  MakeVisible(entry.name);
  MakeVisible(entry.day);
  return entry;
}

// The list holds the first matches; past the limit the latest match takes
// the last place.
std::vector<ListEntry> LimitEntries(MonthMatches&& matches) {
  std::vector<ListEntry> entries;
  entries.reserve(matches.first.size());
  for (MonthMatch& match : matches.first) entries.push_back(MakeEntry(std::move(match)));
  if (matches.last) entries.back() = MakeEntry(std::move(*matches.last));
  return entries;
}

// The days a counting pass sorts: the whole days 0 to 31 a base holds.
constexpr int kCountedDays = 32;

// The day's place among the counted days, or none for another value.
int CountedDay(double dayNumber) {
  const auto day = static_cast<int>(dayNumber);
  return dayNumber >= 0 && dayNumber < kCountedDays && day == dayNumber ? day : -1;
}

// Sorts the places, not the entries with their texts. Equal days keep their
// file order. Whole days take one counting pass; any other value in the list
// sorts it by comparison.
ListOrder SortByDay(const std::vector<ListEntry>& entries) {
  ListOrder order(entries.size());
  std::array<std::size_t, kCountedDays + 1> starts{};
  bool counted = true;
  for (const ListEntry& entry : entries) {
    const int day = CountedDay(entry.dayNumber);
    counted = counted && day >= 0;
    if (counted) ++starts[static_cast<std::size_t>(day) + 1];
  }
  if (counted) {
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (const ListEntry& entry : entries) {
      order[starts[static_cast<std::size_t>(CountedDay(entry.dayNumber))]++] = &entry;
    }
    return order;
  }
  for (std::size_t k = 0; k < entries.size(); ++k) order[k] = &entries[k];
  std::stable_sort(order.begin(), order.end(), [](const ListEntry* a, const ListEntry* b) {
    return a->dayNumber < b->dayNumber;
  });
  return order;
}

void PrintMonthListing(DoorState& state, const ListOrder& entries) {
  DoorBackspace(state, 7);
  const std::string monthName = MonthName(state, WholeNumericValue(state.listings.SelectedMonth));
  DoorPrint(state, state.AnsiBold);
  DoorPrintLine(state, state.AnsiRed + "Birthdays for the Month of " + state.AnsiGreen + monthName);
  DoorPrintLine(state, state.AnsiWhite);

  const bool graphics = GraphicsScreen(state);
  const auto count = static_cast<int>(entries.size());
  int pages = 0;
  std::string text;  // one buffer for every print of the rows
  for (int i = 1; i <= count; i += kEntriesPerRow) {
    if (graphics) PageBreakBefore(state, i, pages);
    const ListEntry* a = EntryAt(entries, i - 1);
    const ListEntry* b = EntryAt(entries, i);
    const ListEntry* c = EntryAt(entries, i + 1);
    text.assign("     ");
    AppendCell(text, state, a);
    DoorPrint(state, text);
    text.clear();
    AppendFill(text, a);
    AppendCell(text, state, b);
    DoorPrint(state, text);
    text.clear();
    AppendFill(text, b);
    AppendCell(text, state, c);
    DoorPrintLine(state, text);
  }

  if (graphics) {
    DoorPrintLine(state,
                  state.AnsiReset + state.AnsiBlue + std::string(79, '\xC4') + state.AnsiBold);
  } else {
    DoorPrintLine(state, "");
  }
  if (!entries.empty()) {
    DoorPrintLine(state, state.AnsiGreen + "  H A P P Y   B I R T H D A Y   to  You  from  " +
                             state.AnsiCyan + VisibleText(state.BbsName));
    DoorPrintLine(state, "  ~~~~~~~~~~~~~~~~~~~~~~~~~~~");
  } else {
    DoorPrintLine(state,
                  "I can't find any users, in the data base, who were born in " + monthName + ".");
  }
  // After a last page of 12 rows the footer ends on the local window's last
  // row, where a line end would scroll the sysop's screen (the caller's has
  // two rows more); the frames move the cursor to row 23 next anyway.
  if (graphics && state.console.row == state.console.window.bottom) {
    DoorPrint(state, state.AnsiReset);
  } else {
    DoorPrintLine(state, state.AnsiReset);
  }
  if (graphics) {
    DrawFrames(state, {.separator = true});
  }
}

}  // namespace

NextScreen ShowMonthListing(DoorState& state, bool fromToday) {
  if (fromToday) state.listings.SelectedMonth = TodaysMonth(state);
  ShowScreenHeader(state);
  const std::vector<ListEntry> entries =
      LimitEntries(GatherMonthMatches(state, state.listings.SelectedMonth));
  PrintMonthListing(state, SortByDay(entries));
  return NextScreen::MainMenu;
}

}  // namespace novra
