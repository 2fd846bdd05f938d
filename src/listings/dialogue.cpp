#include "door/door_services.h"
#include "door_state.h"
#include "listings/listings.h"

namespace novra {

// The screens never call each other: each names the one that follows, so a
// caller can move between them for as long as the call lasts in constant
// stack. The loop ends only when the door ends the program.
void RunDialogue(DoorState& state) {
  NextScreen next = NextScreen::MonthListingToday;
  for (;;) {
    switch (next) {
      case NextScreen::MonthListingToday:
        next = ShowMonthListing(state, true);
        break;
      case NextScreen::MonthListingSelected:
        next = ShowMonthListing(state, false);
        break;
      case NextScreen::MainMenu:
        next = MainMenu(state);
        break;
      case NextScreen::Statistics:
        next = ShowStatistics(state);
        break;
    }
  }
}

}  // namespace novra
