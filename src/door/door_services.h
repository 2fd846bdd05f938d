#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_tables.h"

namespace novra {

struct DoorState;
struct CommPort;
struct LocalConsole;
class Multitasker;

// Door open and close.
void DoorOpen(DoorState& state, const DoorMessageTable& messages, const DoorSettingTable& settings,
              std::int16_t& commSelect, int handshake, std::int16_t& irq);
[[noreturn]] void DoorClose(DoorState& state);
// The caller's terminal and the sysop's screen back to plain colours, once,
// at the end of the call: before a hang-up, which takes the line away, or as
// the door closes.
void DoorResetCallerColours(DoorState& state);

// Output.
void DoorPrint(DoorState& state, std::string_view text);
void DoorPrintLine(DoorState& state, std::string_view text);
void DoorPrintBare(DoorState& state, std::string_view text);
void DoorNewLines(DoorState& state, int count);
void DoorBackspace(DoorState& state, int count);
void DoorGotoXY(DoorState& state, int row, int column);
std::string DoorCenter(DoorState& state, std::string_view text);
void DoorColor(DoorState& state, int foreground, int background);
void DoorClearScreen(DoorState& state);
void DoorBeep(DoorState& state);
// What was sent and drawn goes out now: to the caller in one write, to the
// sysop's terminal as one update. Done before every wait.
void DoorFlushOutput(DoorState& state);

// Input and time limits.
std::int32_t DoorClock(DoorState& state);
// The same as of a few milliseconds ago at most, never before an earlier
// reading: the cheaper reading, for the checks after every print.
std::int32_t DoorRecentClock(DoorState& state);
void DoorStartClock(DoorState& state);
int DoorInputWaiting(DoorState& state);
void DoorIdle(DoorState& state);
std::string DoorGetKey(DoorState& state);
std::string DoorWaitKey(DoorState& state);
// Reads a line of at most maxLength characters into result. A negative
// maxLength (UpperCaseField) asks for letters in upper case; it is made
// positive.
void DoorInputLine(DoorState& state, std::string_view prompt, std::string& result, int foreground,
                   int background, int& maxLength);
constexpr int UpperCaseField(int length) {
  return -length;
}
void DoorFlushInput(DoorState& state);
void DoorTimeCheck(DoorState& state, std::int32_t remaining);
// Seconds left in the call (the time limit less the time since the start),
// at a reading of DoorClock or DoorRecentClock.
std::int32_t DoorRemainingSeconds(DoorState& state);
std::int32_t DoorRemainingSecondsAt(DoorState& state, std::int32_t now);
void DoorHangUp(DoorState& state);
[[noreturn]] void DoorCarrierLost(DoorState& state);
[[noreturn]] void DoorTimeExceeded(DoorState& state);

// Sysop keys.
void DoorPollSysopKeys(DoorState& state);

// Multitasker services: detection fixes nothing on Linux but the label; the
// release waits on the caller's line and the sysop's keyboard for at most
// timeoutMs, or less when the line, the keyboard or the display needs to be
// looked at sooner.
int DetectMultitasker(Multitasker& multitasker);
void ReleaseTimeSlice(Multitasker& multitasker, const CommPort& comm, LocalConsole& console,
                      int timeoutMs);

// Status rows.
// The minutes field and the time check, or the whole of the status rows
// first.
enum class StatusUpdate { TimeOnly = 0, AllRows = 1 };
void DoorStatusUpdate(DoorState& state, StatusUpdate mode);
void DoorStatusClear(DoorState& state);
void DoorStatusMessage(DoorState& state, std::string_view text);

}  // namespace novra
