#include "startup/program_flow.h"

#include <new>

#include "door/door_services.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "errors/error_trap.h"
#include "listings/listings.h"
#include "platform/dos_services.h"
#include "startup/startup.h"
#include "text/text_value.h"

namespace novra {

void ConnectPlatform(DoorState& state, Platform& platform) {
  state.platform = &platform;
  state.console.display = &platform.display;
  state.console.keyboard = &platform.keyboard;
  state.console.clock = &platform.clock;
  state.comm.provider = &platform.lines;
}

namespace {

void RunSteps(DoorState& state, std::span<const std::string> arguments) {
  ParseCommandLine(state, CommandTextFromTail(CommandTailFromArguments(
                              state.platform->files, state.platform->workingDirectory, arguments,
                              &state.DropFileLookup)));
  ReadDropFile(state);
  // COM port 0 (the local defaults included) is local mode: no caller on
  // standard input and output, so the complaints below may show there.
  if (TextToLong(state.ComPortText) == 0) LocalTakeStandardStreams(state.console);
  TakeGraphicsSetting(state);
  TakeCharsetSetting(state);
  BuildDoorState(state);
  DoorOpen(state, state.DoorMessages, state.DoorSettings, state.CommSelect, state.Handshake,
           state.Irq);
  SetProgramTexts(state);
  // From here every failure, the door services' own included, goes to the
  // error trap.
  state.ErrorTrapArmed = true;
  OpenUserBase(state);
  state.listings.UserCount = CountUsers(state);
  RunDialogue(state);
}

// A failure before the trap is armed ends the program with the platform's
// own report on the local screen.
void ReportUntrapped(DoorState& state, std::int16_t code) {
  LocalWriteLine(state.console, ErrorCodeText(code));
}

}  // namespace

int RunProgram(std::span<const std::string> arguments, Platform& platform) {
  DoorState state;
  ConnectPlatform(state, platform);
  try {
    try {
      RunSteps(state, arguments);
    } catch (const std::exception& failure) {
      if (state.ErrorTrapArmed) ErrorTrap(state, ErrorCodeOf(failure), ErrorLineOf(failure));
      ReportUntrapped(state, ErrorCodeOf(failure));
    }
  } catch (const EndProgram&) {
  } catch (const std::exception&) {
    // Even the report failed (the local screen is gone): the end is the same.
  }
  // What the last screen holds (a complaint, the trap's lines) is shown
  // before the program ends.
  try {
    ConsoleFlush(state.console);
  } catch (...) {
  }
  return 0;
}

}  // namespace novra
