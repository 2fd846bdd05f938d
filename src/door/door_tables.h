#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace novra {

// Numbers of the door's messages (1-based, as in DoorMessages). The chat's
// texts (1 to 6) and those of 9 to 13, 16 and 20 to 23 keep their places in
// the numbering; nothing shows them.
namespace msg {
inline constexpr int MsgChatEnter = 1;
inline constexpr int MsgChatEscHint = 2;
inline constexpr int MsgChatHello = 3;
inline constexpr int ChatSysopColour = 4;
inline constexpr int ChatCallerColour = 5;
inline constexpr int MsgChatEnded = 6;
inline constexpr int MsgIdleWarning = 7;
inline constexpr int MsgIdleHangup = 8;
inline constexpr int MsgErrorPrefix = 9;
inline constexpr int MsgStopOrPause = 10;
inline constexpr int MsgPauseOnly = 11;
inline constexpr int PauseKeyText = 12;
inline constexpr int StopKeyText = 13;
inline constexpr int MsgHangingUp = 14;
inline constexpr int MsgNoCarrier = 15;
inline constexpr int MsgDataFileNotFound = 16;
inline constexpr int MsgReturning = 17;
inline constexpr int MsgExceededTag = 18;
inline constexpr int MsgTimeExceeded = 19;
inline constexpr int MsgMorePrompt = 20;
inline constexpr int MoreYesText = 21;
inline constexpr int MoreNoText = 22;
inline constexpr int MoreErase = 23;
inline constexpr int StatusHelpLine = 24;
inline constexpr int StatusPaused = 25;
inline constexpr int MsgShellCaller = 26;
inline constexpr int MsgShellLocal = 27;
inline constexpr int MsgShellBack = 28;
inline constexpr int MsgTimeWarning = 29;
inline constexpr int CallerName = 30;
inline constexpr int CallerLocation = 31;
inline constexpr int BaudLine = 32;
inline constexpr int ComPortText = 33;
inline constexpr int GraphicsText = 34;
inline constexpr int MinutesLeftText = 35;
inline constexpr int LocalModeLabel = 36;
inline constexpr int MinutesSuffix = 37;
inline constexpr int Count = 37;
}  // namespace msg

// Numbers of the door's settings (1-based, as in DoorSettings). Slots 2, 5
// and 10 keep their places; nothing reads them.
namespace slot {
inline constexpr int HangupTicks = 1;
inline constexpr int Unread2 = 2;
inline constexpr int IdleTimeoutSeconds = 3;
inline constexpr int CarrierLossTicks = 4;
inline constexpr int Unread5 = 5;
inline constexpr int LastTextRow = 6;
inline constexpr int CarrierCheck = 7;
inline constexpr int StatusAttribute = 8;
inline constexpr int ClockRunning = 9;
inline constexpr int Unread10 = 10;
inline constexpr int ShellRow = 11;
inline constexpr int AllowSysopExit = 12;
inline constexpr int TimeWarningSeconds = 13;
inline constexpr int AllowTimeAdjust = 14;
inline constexpr int ShellDone = 15;
inline constexpr int ChatActive = 16;
inline constexpr int StatusLineOn = 17;
inline constexpr int ConnectColumn = 18;
inline constexpr int LocalAvatar = 19;
inline constexpr int ReleaseTimeSlices = 20;
inline constexpr int Count = 20;
}  // namespace slot

// Index 0 is unused so that the numbers read as they are written.
using DoorMessageTable = std::array<std::string, msg::Count + 1>;
using DoorSettingTable = std::array<std::int16_t, slot::Count + 1>;

// The door's clock counts seconds of 18 ticks, so its day of 1,573,040
// ticks has 87,391 of them, not 86,400.
inline constexpr std::int32_t DoorSecondsPerDay = 87391;

// The caller's terminal as GraphicsMode says it: 1 ANSI, above 1 AVATAR,
// anything else (0, or a negative number on the drop file's line) ASCII.
enum class CallerGraphics { Ascii, Ansi, Avatar };

constexpr CallerGraphics CallerGraphicsOf(std::int16_t graphicsMode) {
  if (graphicsMode > 1) return CallerGraphics::Avatar;
  return graphicsMode == 1 ? CallerGraphics::Ansi : CallerGraphics::Ascii;
}

// The door services' own working values (set by DoorOpen and used by the
// output, input, sysop-key and status operations).
struct DoorServicesState {
  DoorMessageTable Messages{};
  DoorSettingTable Settings{};
  std::int16_t LocalMode = 0;
  std::int16_t PortNumber = 0;
  // Read through CallerGraphicsOf.
  std::int16_t GraphicsMode = 0;
  std::int32_t TimeLimitSeconds = 0;
  std::int32_t StartSecond = 0;
  std::int16_t DesqShadow = 0;
  int LastTextRow = 23;
  int IdleTimeoutSeconds = 120;
  bool TimeWarned = false;
  bool ShellActive = false;
  std::int32_t IdleStart = 0;
  // Set when the sysop's shell returns: the wait counts its inactivity
  // afresh, warning included, since the sysop's time is no silence of the
  // caller's.
  bool IdleRestarted = false;
  bool Opened = false;
  bool LocalAvatar = true;
  // Midnights seen since the clock started, so that a start moved past the
  // present by the add-time key is not mistaken for a call across midnight.
  std::int32_t LastClockReading = 0;
  std::int32_t MidnightsPassed = 0;
  // The minutes the status row's time field was last written with, and that
  // text: every print refreshes the field, which changes once a minute.
  std::int32_t ShownMinutes = 0;
  std::string ShownTimeField;
};

}  // namespace novra
