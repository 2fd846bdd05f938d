#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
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

constexpr int kYearRows = 12;

constexpr std::array<const char*, 13> kMonthLabels = {"",
                                                      "Users born in Jan.:",
                                                      "Users born in Feb.:",
                                                      "Users born in Mar.:",
                                                      "Users born in Apr.:",
                                                      "Users born in May.:",
                                                      "Users born in Jun.:",
                                                      "Users born in Jul.:",
                                                      "Users born in Aug.:",
                                                      "Users born in Sep.:",
                                                      "Users born in Oct.:",
                                                      "Users born in Nov.:",
                                                      "Users born in Dec.:"};

// Counts are wider than 16 bits so that a base of any size counts right.
struct YearSlot {
  std::string text;
  std::int64_t count = 0;
  double value = 0;
};

struct Statistics {
  std::array<std::int64_t, 13> monthCounts{};  // 1..12; 0 counts the texts that are no month
  std::array<YearSlot, kYearSlotLimit> years{};
};

// The counts of the summary, in the sixty slots the screen sorts.
Statistics SlotsOf(const BirthStatistics& counts) {
  Statistics stats;
  stats.monthCounts = counts.monthCounts;
  for (std::size_t k = 0; k < counts.years.size() && k < stats.years.size(); ++k) {
    stats.years[k].text = counts.years[k].text;
    stats.years[k].count = counts.years[k].count;
  }
  return stats;
}

int Digits(std::int64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The blanks that line up the columns: the label and a month count of up to
// four digits take 28 columns, a year column 10. Wider counts keep the
// pattern while it lasts and then get no blanks, pushing the row right
// rather than stopping anything.
std::string MonthFill(std::int64_t count) {
  return std::string(static_cast<std::size_t>(std::max(0, 8 - Digits(count))), ' ');
}
std::string YearFill(std::int64_t count) {
  return std::string(static_cast<std::size_t>(std::max(0, 5 - Digits(count))), ' ');
}

void SortAndLabelYears(Statistics& stats) {
  for (auto& slot : stats.years) slot.value = NumericValue(slot.text);
  // Highest year first; equal values (every empty or non-numeric text is 0)
  // keep their order.
  std::stable_sort(stats.years.begin(), stats.years.end(),
                   [](const YearSlot& a, const YearSlot& b) { return a.value > b.value; });
  for (auto& slot : stats.years) {
    if (slot.value < 1) slot.text = "NA";
  }
}

std::string MonthRow(const DoorState& state, const Statistics& stats, int m) {
  const std::int64_t count = stats.monthCounts[static_cast<std::size_t>(m)];
  std::string row = state.AnsiGreen + kMonthLabels[static_cast<std::size_t>(m)] + state.AnsiCyan +
                    NumberText(count) + MonthFill(count) + state.AnsiBlue + "| " + state.AnsiCyan;
  for (int column = 0; column < 5; ++column) {
    const YearSlot& slot = stats.years[static_cast<std::size_t>(m - 1 + kYearRows * column)];
    row += VisibleText(slot.text) + " -" + NumberText(slot.count);
    if (column < 4) row += YearFill(slot.count);
  }
  return row;
}

}  // namespace

NextScreen ShowStatistics(DoorState& state) {
  ShowScreenHeader(state);
  Statistics stats = SlotsOf(CurrentUserBaseSummary(state).statistics);
  SortAndLabelYears(stats);

  DoorBackspace(state, 7);
  DoorPrintLine(state, state.AnsiBold + state.AnsiRed +
                           "                            Year-#    Year-#    Year-#    Year-#    "
                           "Year-#" +
                           state.AnsiReset);
  DoorPrintLine(state, state.AnsiBlue +
                           "                              ------    ------    ------    ------    "
                           "------");
  for (int m = 1; m <= 12; ++m) DoorPrintLine(state, MonthRow(state, stats, m));
  DoorPrintLine(state, state.AnsiBold + state.AnsiWhite);
  DoorPrintLine(state, " Total Users by month         Total Users by year");
  DoorPrintLine(state, state.AnsiReset);
  if (GraphicsScreen(state)) {
    DrawFrames(state, {.separator = true, .statistics = true});
  }
  DoorPrint(state, state.AnsiGreen + "  *  press a key to continue  * ");
  DoorWaitKey(state);
  DoorFlushInput(state);
  return NextScreen::MonthListingToday;
}

}  // namespace novra
