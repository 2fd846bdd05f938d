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
#include "trace/trace.h"
#include "trace/traced_platform.h"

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
  const Platform& platform = *state.platform;
  state.LocalModeRequested = LocalModeRequested(arguments);
  if (state.LocalModeRequested) arguments = {};
  ParseCommandLine(state, CommandTextFromTail(CommandTailFromArguments(
                              state.platform->files, state.platform->workingDirectory, arguments,
                              &state.DropFileLookup)));
  Trace(platform, [&] {
    return "command line: line " + std::to_string(state.CommSelect) + ", handshake " +
           std::to_string(state.Handshake) + ", IRQ " + std::to_string(state.Irq) +
           ", drop file [" + TraceBytes(state.DropFilePath) + "]";
  });
  ReadDropFile(state);
  // COM port 0 (the local defaults included) is local mode: no caller on
  // standard input and output, so the complaints below may show there.
  if (TextToLong(state.ComPortText) == 0) LocalTakeStandardStreams(state.console);
  TakeGraphicsSetting(state);
  TakeCharsetSetting(state);
  BuildDoorState(state);
  // From here every failure, the door services' own included, goes to the
  // error trap: a serial line that cannot be opened too, which the sysop
  // must hear of with its reason.
  state.ErrorTrapArmed = true;
  DoorOpen(state, state.DoorMessages, state.DoorSettings, state.CommSelect, state.Handshake,
           state.Irq);
  SetProgramTexts(state);
  OpenUserBase(state);
  state.listings.UserCount = CountUsers(state);
  Trace(platform, [&] {
    return state.listings.UserCountPending
               ? std::string("user base: counted by the first screen's pass")
               : "user base: " + std::to_string(state.listings.UserCount) + " users";
  });
  RunDialogue(state);
}

// A failure before the trap is armed ends the program with the platform's
// own report on the local screen.
void ReportUntrapped(DoorState& state, std::int16_t code) {
  LocalWriteLine(state.console, ErrorCodeText(code));
}

std::string ArgumentsText(std::span<const std::string> arguments) {
  std::string text = "door starts, arguments:";
  for (const std::string& argument : arguments) text += " [" + TraceBytes(argument) + "]";
  return text;
}

int RunDoor(std::span<const std::string> arguments, Platform& platform) {
  DoorState state;
  ConnectPlatform(state, platform);
  Trace(platform, [&] { return ArgumentsText(arguments); });
  try {
    try {
      RunSteps(state, arguments);
    } catch (const std::exception& failure) {
      Trace(platform, [&] {
        return "end: error " + std::to_string(ErrorCodeOf(failure)) + ": " +
               TraceBytes(failure.what());
      });
      if (state.ErrorTrapArmed) TrapFailure(state, failure);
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
  Trace(platform, [] { return std::string("door ends"); });
  return 0;
}

}  // namespace

void TrapFailure(DoorState& state, const std::exception& failure) {
  state.ErrorTrapArmed = false;
  const ErrorTrapParts parts{
      .console = state.console,
      .comm = state.comm,
      .platform = *state.platform,
      .programName = state.ProgramName,
      .localMode = state.door.LocalMode != 0,
      .callerHasColours = CallerGraphicsOf(state.door.GraphicsMode) != CallerGraphics::Ascii};
  ErrorTrap(parts, ErrorCodeOf(failure), ErrorLineOf(failure), failure.what());
}

int RunProgram(std::span<const std::string> arguments, Platform& platform) {
  if (platform.trace == nullptr) return RunDoor(arguments, platform);
  TracedPlatform traced(platform);
  return RunDoor(arguments, traced.Get());
}

}  // namespace novra
