#include "door_state.h"
#include "startup/startup.h"
#include "trace/trace.h"

namespace novra {

void ShowStartupComplaint(DoorState& state, std::string_view text) {
  Trace(*state.platform, [&] { return "start-up complaint: " + TraceBytes(text); });
  LocalClearScreen(state.console);
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, "");
  LocalWriteLine(state.console, text);
  LocalWriteLine(state.console, "");
}

}  // namespace novra
