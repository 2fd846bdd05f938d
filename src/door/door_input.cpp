#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/door_services.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "text/ascii_case.h"
#include "text/control_bytes.h"
#include "text/text_value.h"
#include "trace/trace.h"

namespace novra {

namespace {

constexpr int kTicksPerDoorSecond = 18;
constexpr int kIdleWarningLead = 30;
constexpr int kIdleHangupPauseTicks = 54;
constexpr char kCarriageReturn = 13;
constexpr char kBackspace = 8;
constexpr char kDelete = 127;  // what telnet and terminal clients send for Backspace
constexpr std::string_view kSynchronetNodeVariable = "SBBSNODE";
constexpr std::string_view kSynchronetHangupFile = "hangup.now";

// A flush first, so that caller and sysop see everything while the door waits.
void Pause(DoorState& state, int ticks) {
  DoorFlushOutput(state);
  TickDelay(state.console, ticks);
}

// Seconds since the wait began, across a midnight.
std::int32_t IdleSeconds(const DoorServicesState& door, std::int32_t now) {
  const std::int32_t idle = now - door.IdleStart;
  return idle < 0 ? idle + DoorSecondsPerDay : idle;
}

// How long the idle release may sleep: until the next moment at which one
// of the loop's checks can change something (the status row's minutes, the
// low-time warning, the end of the time limit, the inactivity warning and
// hang-up). Input, a hang-up and a signal end the sleep sooner. Counted
// from the start of the present tick, so it ends at most a tick late and
// never early; the inactivity too is read now, not at the loop's last look,
// since a flush to a slow caller may have taken seconds in between.
int MsUntilDue(DoorState& state, bool warned) {
  const auto& door = state.door;
  const std::int32_t remaining = DoorRemainingSeconds(state);
  const std::int32_t idle = IdleSeconds(door, DoorClock(state));
  // The minutes shown (remaining / 60 + 1) change when remaining passes a
  // multiple of 60; the call ends when it reaches 0.
  std::int64_t seconds = remaining > 0 ? std::min(remaining, remaining % 60 + 1) : 0;
  const int warning = door.Settings[slot::TimeWarningSeconds];
  if (warning > 0 && !door.TimeWarned && warning <= remaining) {
    seconds = std::min<std::int64_t>(seconds, remaining - warning + 1);
  }
  if (!warned) {
    seconds =
        std::min<std::int64_t>(seconds, door.IdleTimeoutSeconds - kIdleWarningLead + 1 - idle);
  }
  seconds = std::min<std::int64_t>(seconds, door.IdleTimeoutSeconds + 1 - idle);

  const std::int64_t tick = TickCount(state.console);
  // Door seconds begin every 18 ticks; the count starts again at midnight,
  // where the wait ends so that it can be counted afresh.
  const std::int64_t due = std::min<std::int64_t>(
      (tick / kTicksPerDoorSecond + seconds) * kTicksPerDoorSecond, kTicksPerDay);
  const std::int64_t micros =
      TickStartMicros(std::max<std::int64_t>(due, tick + 1)) - TickStartMicros(tick);
  return static_cast<int>((micros + 999) / 1000);
}

// What a line may hold: the blank and every letter of code page 437. Other
// control bytes, echoed, would act on both screens.
bool IsTypedText(char key) {
  const auto code = static_cast<unsigned char>(key);
  return code >= 0x20 && code != kDelete;
}

// The caller's keys, one byte a key, as the port decodes them; a late
// answer to the door's own question is none.
bool CallerKeyReady(DoorState& state) {
  if (!state.comm.keys.empty()) return true;
  return CommCallerKeyReady(state.comm, TickCount(state.console));
}

// Held bytes must be settled in time: a caller's ESC is a key.
int MsUntilCallerKeyDue(DoorState& state, int ms) {
  const std::int64_t ticks = CommCallerKeyDueTicks(state.comm, TickCount(state.console));
  if (ticks < 0) return ms;
  return static_cast<int>(std::min<std::int64_t>(ms, ticks * kTickMilliseconds));
}

std::int32_t ClampToSeconds(std::int64_t seconds) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, INT32_MIN, INT32_MAX));
}

// Synchronet hangs up after a door only if the door leaves hangup.now in
// the node directory it names in SBBSNODE: on its standard-I/O line the
// door holds a pty whose closing the host does not notice.
void AskHostToHangUp(Platform& platform) {
  const std::optional<std::string> node = platform.environment.Get(kSynchronetNodeVariable);
  if (!node || node->empty()) return;
  const std::filesystem::path request = std::filesystem::path(*node) / kSynchronetHangupFile;
  if (platform.files.Kind(request.parent_path()) != FileKind::Directory) return;
  try {
    platform.files.OpenAppend(request);
    Trace(platform, [&] { return "line: hang-up asked of the host: " + request.string(); });
  } catch (const DoorError& error) {
    Trace(platform,
          [&] { return "line: no hang-up asked of the host: " + std::string(error.what()); });
  }
}

}  // namespace

std::int32_t DoorClock(DoorState& state) {
  return static_cast<std::int32_t>(TickCount(state.console) / kTicksPerDoorSecond);
}

std::int32_t DoorRecentClock(DoorState& state) {
  return static_cast<std::int32_t>(RecentTickCount(state.console) / kTicksPerDoorSecond);
}

void DoorStartClock(DoorState& state) {
  auto& door = state.door;
  // A damaged drop file may hold more minutes than 32 bits of seconds: that
  // is the longest call there is, not a product that wraps to a used-up one.
  door.TimeLimitSeconds =
      ClampToSeconds(std::int64_t{TextToLong(door.Messages[msg::MinutesLeftText])} * 60);
  const std::int32_t now = DoorClock(state);
  door.StartSecond = now - 1;
  door.LastClockReading = now;
  door.MidnightsPassed = 0;
  door.TimeWarned = false;
}

std::int32_t DoorRemainingSeconds(DoorState& state) {
  return DoorRemainingSecondsAt(state, DoorClock(state));
}

std::int32_t DoorRemainingSecondsAt(DoorState& state, std::int32_t now) {
  auto& door = state.door;
  // Midnights are counted as they pass, so that a start moved past the
  // present by the add-time key is not taken for a whole day gone, as a
  // plain "negative means midnight" rule would. A small step back (the
  // local clock set back an hour) is not a midnight: the caller gains it.
  if (door.LastClockReading - now > DoorSecondsPerDay / 2) ++door.MidnightsPassed;
  door.LastClockReading = now;
  const std::int64_t elapsed = static_cast<std::int64_t>(now) +
                               std::int64_t{door.MidnightsPassed} * DoorSecondsPerDay -
                               door.StartSecond;
  return ClampToSeconds(door.TimeLimitSeconds - elapsed);
}

int DoorInputWaiting(DoorState& state) {
  DoorPollSysopKeys(state);
  if (ConsoleKeyWaiting(state.console)) return 1;
  return CallerKeyReady(state) ? 1 : 0;
}

void DoorIdle(DoorState& state) {
  auto& door = state.door;
  door.IdleStart = DoorClock(state);
  std::int32_t lastReading = door.IdleStart;
  bool warned = false;
  for (;;) {
    ConsoleFlushWhenDue(state.console);
    if (DoorInputWaiting(state) != 0) return;
    if (door.Settings[slot::ReleaseTimeSlices] == 1) {
      DoorFlushOutput(state);
      ReleaseTimeSlice(state.platform->multitasker, state.comm, state.console,
                       MsUntilCallerKeyDue(state, MsUntilDue(state, warned)));
    }
    DoorPollSysopKeys(state);
    if (door.IdleRestarted) {
      door.IdleRestarted = false;
      warned = false;
    }
    const std::int32_t now = DoorClock(state);
    // A small step back is the local clock set back (summer time ending),
    // not a midnight: the wait keeps the length it had.
    if (now < lastReading && lastReading - now <= DoorSecondsPerDay / 2) {
      door.IdleStart -= lastReading - now;
    }
    lastReading = now;
    DoorStatusUpdate(state, StatusUpdate::TimeOnly);
    const std::int32_t idle = IdleSeconds(door, now);
    if (idle > door.IdleTimeoutSeconds - kIdleWarningLead && !warned) {
      DoorBeep(state);
      DoorPrintLine(state, door.Messages[msg::MsgIdleWarning]);
      warned = true;
    }
    if (idle > door.IdleTimeoutSeconds) {
      Trace(*state.platform,
            [&] { return "end: no input for " + std::to_string(idle) + " seconds"; });
      DoorPrintLine(state, door.Messages[msg::MsgIdleHangup]);
      Pause(state, kIdleHangupPauseTicks);
      DoorHangUp(state);
      DoorClose(state);
    }
  }
}

std::string DoorGetKey(DoorState& state) {
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
  if (const std::optional<Key> key = ConsolePollKey(state.console)) return KeyText(*key);
  std::string key;
  if (state.door.LocalMode == 0 && CallerKeyReady(state)) {
    key = std::move(state.comm.keys.front());
    state.comm.keys.pop_front();
  }
  return key;
}

std::string DoorWaitKey(DoorState& state) {
  DoorStatusUpdate(state, StatusUpdate::TimeOnly);
  for (;;) {
    DoorIdle(state);
    std::string key = DoorGetKey(state);
    if (!key.empty()) return key;
  }
}

void DoorInputLine(DoorState& state, std::string_view prompt, std::string& result, int foreground,
                   int background, int& maxLength) {
  const int savedForeground = ForegroundOf(state.console.attribute);
  const int savedBackground = BackgroundOf(state.console.attribute);
  DoorPrint(state, prompt);
  result.clear();
  bool upperCase = false;
  if (maxLength < 0) {
    maxLength = -maxLength;
    upperCase = true;
  }
  DoorColor(state, foreground, background);
  // ESC [ 0 D would still move one column back, so an empty field gets no
  // field at all. A plain terminal would print the sequence: it backspaces.
  if (maxLength > 0) {
    const auto width = static_cast<std::size_t>(maxLength);
    const std::string back = CallerGraphicsOf(state.door.GraphicsMode) == CallerGraphics::Ascii
                                 ? std::string(width, kBackspace)
                                 : "\x1b[" + std::to_string(maxLength) + "D";
    DoorPrint(state, std::string(width, ' ') + back);
  }
  for (;;) {
    DoorIdle(state);
    char key = DoorWaitKey(state).front();
    if (upperCase) key = UpperAscii(key);
    if (key == '\0') continue;  // a local extended key
    if (key == kDelete) key = kBackspace;
    if (key == kCarriageReturn) break;
    if (key == kEscape) {
      DoorBackspace(state, static_cast<int>(result.size()));
      result.clear();
    } else if (key == kBackspace) {
      if (!result.empty()) {
        result.pop_back();
        DoorBackspace(state, 1);
      }
    } else if (IsTypedText(key) && static_cast<int>(result.size()) < maxLength) {
      DoorPrint(state, std::string(1, key));
      result.push_back(key);
    }
  }
  DoorColor(state, savedForeground, savedBackground);
  DoorNewLines(state, 1);
}

void DoorFlushInput(DoorState& state) {
  CommPurgeInput(state.comm);
  while (ConsolePollKey(state.console)) {
  }
}

void DoorTimeCheck(DoorState& state, std::int32_t remaining) {
  auto& door = state.door;
  if (remaining <= 0) DoorTimeExceeded(state);
  const int warning = door.Settings[slot::TimeWarningSeconds];
  if (warning > remaining && warning > 0 && !door.TimeWarned) {
    DoorBeep(state);
    DoorPrintBare(state, "\r\n" + door.Messages[msg::MsgTimeWarning] + "\r\n");
    door.TimeWarned = true;
  }
}

void DoorHangUp(DoorState& state) {
  DoorStatusMessage(state, state.door.Messages[msg::MsgHangingUp]);
  if (state.door.LocalMode == 0) {
    DoorResetCallerColours(state);
    CommSetDtr(state.comm, 0);
    AskHostToHangUp(*state.platform);
    Pause(state, state.door.Settings[slot::HangupTicks]);
    CommSetDtr(state.comm, 1);
  }
}

void DoorCarrierLost(DoorState& state) {
  Trace(*state.platform, [] { return std::string("end: the caller's line is lost"); });
  DoorStatusMessage(state, state.door.Messages[msg::MsgNoCarrier]);
  Pause(state, state.door.Settings[slot::CarrierLossTicks]);
  DoorClose(state);
}

void DoorTimeExceeded(DoorState& state) {
  Trace(*state.platform, [] { return std::string("end: the time limit is reached"); });
  auto& door = state.door;
  ConsoleWriteAt(state.console, door.Messages[msg::MsgExceededTag], door.LastTextRow + 1, 70,
                 static_cast<std::uint8_t>(door.Settings[slot::StatusAttribute]));
  DoorBeep(state);
  DoorPrintBare(state, door.Messages[msg::MsgTimeExceeded]);
  DoorHangUp(state);
  DoorClose(state);
}

}  // namespace novra
