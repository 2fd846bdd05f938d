#include "door_state.h"
#include "listings/listings.h"

namespace novra {

void SetProgramTexts(DoorState& state) {
  state.ProgramName = "Novra";
  state.VersionText = "v" + std::string(kVersionNumber);
  state.AuthorName = "Brenholt";
  state.MonthNames = {"",     "January", "February",  "March",   "April",    "May",     "June",
                      "July", "August",  "September", "October", "November", "December"};
}

}  // namespace novra
