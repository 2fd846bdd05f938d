#include <string>

#include "console/local_console.h"
#include "door/door_services.h"
#include "door_state.h"
#include "listings/listings.h"
#include "text/text_value.h"
#include "trace/trace.h"

namespace novra {

namespace {

// The menu text past its five leading blanks.
constexpr int kMenuTextAfterBlanks = 63;

NextScreen ViewAnotherMonth(DoorState& state) {
  std::string& month = state.listings.SelectedMonth;
  DoorBackspace(state, kMenuTextAfterBlanks);
  int maxLength = 2;
  DoorInputLine(state, "Input the NUMBER of the month you wish to view: ", month, 11, 1, maxLength);
  const double value = NumericValue(month);
  if (value < 1 || value > 12) return NextScreen::MonthListingToday;
  // The month in its stored form "01" to "12", whatever the caller typed
  // around the number ("5 ", "5.", " 5").
  const std::int32_t number = WholeNumericValue(month);
  month = (number < 10 ? "0" : "") + std::to_string(number);
  return NextScreen::MonthListingSelected;
}

[[noreturn]] void QuitToBbs(DoorState& state) {
  Trace(*state.platform, [] { return std::string("end: the caller quit"); });
  DoorNewLines(state, 2);
  DoorFlushOutput(state);
  TickDelay(state.console, 36);
  DoorNewLines(state, 25);
  DoorClose(state);
}

}  // namespace

NextScreen MainMenu(DoorState& state) {
  DoorPrint(state, state.AnsiGreen + "     {" + state.AnsiWhite + "V" + state.AnsiGreen +
                       "}iew another month .. {" + state.AnsiWhite + "S" + state.AnsiGreen +
                       "}tatistics .. {" + state.AnsiWhite + "Q" + state.AnsiGreen +
                       "}uit to BBS (V/S/Q)? " + state.AnsiReset);
  const std::string key = DoorWaitKey(state);
  if (key == "V" || key == "v") return ViewAnotherMonth(state);
  if (key == "Q" || key == "q") QuitToBbs(state);
  if (key == "S" || key == "s") return NextScreen::Statistics;
  DoorBackspace(state, kMenuTextAfterBlanks);
  DoorBeep(state);
  return NextScreen::MonthListingToday;
}

}  // namespace novra
