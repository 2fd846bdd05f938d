#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "door/door_services.h"
#include "door_state.h"
#include "listings/listing_text.h"
#include "listings/listings.h"
#include "text/text_value.h"
#include "text/visible_text.h"

namespace novra {

namespace {

constexpr int kListEntryLimit = 130;
constexpr int kEntriesPerRow = 3;
constexpr int kNameColumns = 20;

struct ListEntry {
  std::string name;
  std::string day;  // the day text, AnsiBlue and " - "
  double dayValue = 0;
};

// Two positions past the last entry stay empty for the last row.
using BirthdayList = std::array<ListEntry, kListEntryLimit + kEntriesPerRow>;

std::string TodaysMonth(DoorState& state) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", state.platform->clock.Now().month % 100);
  return text;
}

// The blanks that fill a name to its 20 columns; none for a longer name.
std::string Fill(const ListEntry& entry) {
  const auto length = static_cast<int>(entry.name.size());
  return std::string(length < kNameColumns ? static_cast<std::size_t>(kNameColumns - length) : 0,
                     ' ');
}

void PageBreak(DoorState& state, const char* prompt) {
  DoorPrintLine(state, "");
  DoorPrint(state, state.AnsiGreen + prompt +
                       IntToText(static_cast<std::int16_t>(state.listings.PageCounter)) +
                       state.AnsiWhite);
  DoorWaitKey(state);
  // The later prompts are a character shorter; 37 erases every one of them.
  DoorBackspace(state, 37);
  ClearListArea(state);
}

// Before the rows of entries 37, 73 and 109 a graphics screen waits for a key.
void PageBreakBefore(DoorState& state, int first) {
  int& pages = state.listings.PageCounter;
  if (first > 36 && pages == 0) {
    pages = 1;
    PageBreak(state, " Press a key to continue /*\\ Page # ");
  } else if (first > 72 && pages == 1) {
    pages = 2;
    PageBreak(state, " Press a key to continue /*\\ Page #");
  } else if (first > 108 && pages == 2) {
    pages = 3;
    PageBreak(state, " Press a key to continue /*\\ Page #");
  }
}

}  // namespace

NextScreen ShowMonthListing(DoorState& state, bool fromToday) {
  ListingState& listing = state.listings;
  if (fromToday) listing.SelectedMonth = TodaysMonth(state);

  BirthdayList list{};
  int count = 0;
  ShowScreenHeader(state);

  const std::string& month = listing.SelectedMonth;
  const std::string dayTail = state.AnsiBlue + " - ";
  const auto makeEntry = [&](ListEntry& entry, std::string_view name, std::string_view day) {
    entry.name = VisibleText(name);
    entry.day.assign(day);
    entry.day += dayTail;
    entry.dayValue = NumericValue(entry.day);
  };
  // Past the limit every further match takes the last entry: only the raw
  // bytes of the latest such match are kept, and its entry is made once.
  std::string lastName;
  std::string lastDay;
  bool pastLimit = false;
  ForEachUserBlock(state, [&](const UserRecordBlock& users) {
    // The month text is two bytes; a selection of any other length matches nothing.
    if (month.size() != 2) return;
    const char first = month[0];
    const char second = month[1];
    const auto matches = [&](std::size_t k) {
      users.PrefetchBirthDateAhead(k);
      const std::string_view date = users.BirthDate(k);
      return date.size() >= 2 && (date[0] == first) & (date[1] == second);
    };
    std::size_t k = 0;
    for (; k < users.size() && count < kListEntryLimit; ++k) {
      if (!matches(k)) continue;
      const UserRecordView user = users[k];
      makeEntry(list[static_cast<std::size_t>(count++)], user.name, user.DayText());
    }
    // Past the limit only the block's last match counts: a scan that does
    // not branch on the data.
    std::size_t lastOfBlock = users.size();
    for (; k < users.size(); ++k) lastOfBlock = matches(k) ? k : lastOfBlock;
    if (lastOfBlock < users.size()) {
      const UserRecordView user = users[lastOfBlock];
      lastName.assign(user.name);
      lastDay.assign(user.DayText());
      pastLimit = true;
    }
  });
  if (pastLimit) makeEntry(list[kListEntryLimit - 1], lastName, lastDay);

  // Equal days keep their file order.
  std::stable_sort(list.begin(), list.begin() + count,
                   [](const ListEntry& a, const ListEntry& b) { return a.dayValue < b.dayValue; });

  DoorBackspace(state, 7);
  const std::string monthName = MonthName(state, WholeNumericValue(month));
  DoorPrint(state, state.AnsiBold);
  DoorPrintLine(state, state.AnsiRed + "Birthdays for the Month of " + state.AnsiGreen + monthName);
  DoorPrintLine(state, state.AnsiWhite);

  const bool graphics = GraphicsScreen(state);
  for (int i = 1; i <= count; i += kEntriesPerRow) {
    if (graphics) PageBreakBefore(state, i);
    const ListEntry& a = list[static_cast<std::size_t>(i - 1)];
    const ListEntry& b = list[static_cast<std::size_t>(i)];
    const ListEntry& c = list[static_cast<std::size_t>(i + 1)];
    DoorPrint(state, "     " + state.AnsiGreen + a.day + state.AnsiWhite + a.name);
    DoorPrint(state, Fill(a) + state.AnsiGreen + b.day + state.AnsiWhite + b.name);
    DoorPrintLine(state, Fill(b) + state.AnsiGreen + c.day + state.AnsiWhite + c.name);
  }
  listing.PageCounter = 0;

  if (graphics) {
    DoorPrintLine(state,
                  state.AnsiReset + state.AnsiBlue + std::string(79, '\xC4') + state.AnsiBold);
  } else {
    DoorPrintLine(state, "");
  }
  if (count >= 1) {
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
    listing.SeparatorPending = true;
    DrawFrames(state);
  }
  return NextScreen::MainMenu;
}

}  // namespace novra
