#include "door_state.h"
#include "startup/startup.h"

namespace novra {

void LocalClearScreen(DoorState& state) {
  ConsoleClearScreen(state.console);
  ConsoleSetCursor(state.console, 1, 1);
  state.console.row = 1;
  state.console.column = 1;
  ConsoleFlush(state.console);
}

void LocalWriteLine(DoorState& state, std::string_view text) {
  ConsoleWrite(state.console, text);
  ConsoleWrite(state.console, "\r\n");
  if (state.console.display != nullptr) state.console.display->EchoLine(text);
}

void ShowStartupComplaint(DoorState& state, std::string_view text) {
  LocalClearScreen(state);
  LocalWriteLine(state, "");
  LocalWriteLine(state, "");
  LocalWriteLine(state, text);
  LocalWriteLine(state, "");
}

}  // namespace novra
