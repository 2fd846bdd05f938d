#include "door_state.h"
#include "startup/startup.h"

namespace novra {

void ShowStartupComplaint(DoorState& state, std::string_view text) {
  LocalClearScreen(state.console);
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, text);
  LocalWriteLine(state.console, "");
}

}  // namespace novra
