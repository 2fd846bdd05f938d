#include <string>

#include "console/scan_codes.h"
#include "door/door_services.h"
#include "door_state.h"
#include "trace/trace.h"

namespace novra {

namespace {

// Hands the sysop's terminal to the shell and takes it back on every way
// out, a shell that fails to start included.
class SuspendedDisplay {
 public:
  explicit SuspendedDisplay(LocalConsole& console) : console_(console) {
    ConsoleSuspendDisplay(console_);
  }
  ~SuspendedDisplay() {
    try {
      ConsoleResumeDisplay(console_);
    } catch (...) {
      // The door goes on without a display rather than dying here.
    }
  }
  SuspendedDisplay(const SuspendedDisplay&) = delete;
  SuspendedDisplay& operator=(const SuspendedDisplay&) = delete;

 private:
  LocalConsole& console_;
};

void RunDosShell(DoorState& state) {
  auto& door = state.door;
  door.ShellActive = true;
  DoorPrintLine(state, "\r\n" + door.Messages[msg::MsgShellCaller]);
  ConsoleClearScreen(state.console);
  ConsoleWrite(state.console, "\r\n" + door.Messages[msg::MsgShellLocal]);
  ConsoleSetCursor(state.console, door.Settings[slot::ShellRow], 1);
  // The caller's notice goes out now: the shell may last a while.
  DoorFlushOutput(state);
  {
    SuspendedDisplay suspended(state.console);
    state.platform->shell.RunInteractive();
  }
  DoorStatusUpdate(state, StatusUpdate::AllRows);
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
  ConsoleSetCursor(state.console, 1, 1);
  DoorPrintLine(state, "\r\n" + door.Messages[msg::MsgShellBack] + "\r\n");
  door.Settings[slot::ShellDone] = 1;
  door.ShellActive = false;
  door.IdleStart = DoorClock(state);
  door.IdleRestarted = true;
}

void ActOnSysopKey(DoorState& state, Key key) {
  if (!key.extended) return;  // an ordinary key is taken and dropped
  auto& door = state.door;
  const auto& settings = door.Settings;
  const bool timeAdjustable =
      settings[slot::AllowTimeAdjust] == 1 && settings[slot::ClockRunning] != 0;
  switch (key.code) {
    case scan::AltH:
      Trace(*state.platform, [] { return std::string("end: the sysop hung up (Alt-H)"); });
      DoorHangUp(state);
      DoorClose(state);
    case scan::AltX:
    case scan::AltR:
      if (settings[slot::AllowSysopExit] == 1) {
        Trace(*state.platform, [] { return std::string("end: the sysop ended the door"); });
        DoorClose(state);
      }
      return;
    case scan::AltJ:
      RunDosShell(state);
      return;
    case scan::AltMinus:
      if (timeAdjustable) door.StartSecond -= 60;
      return;
    case scan::AltEquals:
      if (timeAdjustable) {
        door.StartSecond += 60;
        if (door.StartSecond > 60) door.TimeWarned = false;
      }
      return;
    default:
      return;  // any other key is taken and dropped
  }
}

}  // namespace

void DoorPollSysopKeys(DoorState& state) {
  auto& door = state.door;
  // A hang-up signal is a lost line, in local mode too (the sysop's
  // terminal went away).
  const bool lost = door.Settings[slot::CarrierCheck] == 1 &&
                    (CommCarrierLost(state.comm) || state.platform->signals.HangupRequested());
  if (!door.ShellActive && ConsoleAltKeyNext(state.console)) {
    if (const std::optional<Key> key = ConsolePollKey(state.console)) ActOnSysopKey(state, *key);
  }
  if (lost) DoorCarrierLost(state);
}

}  // namespace novra
