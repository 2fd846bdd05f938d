#include <cstdint>
#include <optional>
#include <string>

#include "door/door_services.h"
#include "door_state.h"
#include "errors/door_error.h"
#include "text/ansi_sequences.h"
#include "text/text_value.h"
#include "trace/trace.h"

namespace novra {

namespace {

constexpr std::uint16_t kMonochromeSegment = 0xB000;
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr std::string_view kFossilSuffix = " (Fossil)";

constexpr std::int16_t kLocalLine = -1;
constexpr std::int16_t kInheritedLine = 0;
constexpr std::int16_t kSerialDevice = 1;

// On Linux there is no DESQview shadow buffer: the choice is monochrome or
// colour by the display class.
void ChooseScreenBuffer(DoorState& state) {
  state.door.DesqShadow = 0;
  const int displayClass = ConsoleDetectDisplay(state.console);
  const bool monochrome = displayClass == 1 || displayClass == 2;
  ConsoleSetVideoSegment(state.console, monochrome ? kMonochromeSegment : kColourSegment);
  state.console.monochrome = monochrome;
}

// The inherited line hands back its signature through irq, as the FOSSIL
// kind of line does.
void OpenLine(DoorState& state, std::int16_t commSelect, int handshake, std::int16_t& irqSetting) {
  auto& door = state.door;
  int irq = irqSetting;
  constexpr int kDataBits = 8;
  constexpr int kNoParity = 0;
  constexpr int kOneStopBit = 0;
  constexpr std::int32_t kKeepBaud = 0;
  switch (commSelect) {
    case kSerialDevice:
      CommOpen(state.comm, door.PortNumber, irq, kDataBits, kNoParity, kOneStopBit, kKeepBaud,
               handshake, false);
      break;
    case kInheritedLine:
      CommOpen(state.comm, door.PortNumber, irq, kDataBits, kNoParity, kOneStopBit, kKeepBaud,
               handshake, true);
      door.Messages[msg::BaudLine] += kFossilSuffix;
      break;
    default:
      CommOpen(state.comm, 0, irq, kDataBits, kNoParity, kOneStopBit, kKeepBaud, handshake, false);
      break;
  }
  CommSetCarrierMode(state.comm, CarrierPolicy::DropWhenLost);
  irqSetting = static_cast<std::int16_t>(irq);
}

// How long the door waits for the terminal's answer. On the door's own
// telnet line a timing mark goes with the probe: its answer comes after the
// terminal has had the probe, however far away the caller is, and the
// terminal's own answer follows within a moment (a telnet client in a
// terminal window answers the mark as it hands the probe on). Elsewhere the
// answer is awaited for about three seconds; an answer ends every wait.
constexpr std::uint32_t kProbeWaitTicks = 55;
constexpr std::uint32_t kAfterMarkTicks = 5;
// A client that never answers the mark does not speak telnet after all.
constexpr std::uint32_t kMarkWaitTicks = 182;

std::uint32_t TicksSince(DoorState& state, std::uint32_t start) {
  return (TickCount(state.console) + kTicksPerDay - start) % kTicksPerDay;
}

// Asks the caller's terminal how wide a UTF-8 character is on it; no answer
// is a code page 437 terminal. The answer is never a key.
LineCharset ProbeCallerCharset(DoorState& state) {
  CommRequestCursorReport(state.comm, kCharsetProbe);
  const bool marked = CommRequestSyncMark(state.comm);
  CommFlush(state.comm);
  const std::uint32_t start = TickCount(state.console);
  std::optional<std::uint32_t> markAnsweredAt;
  std::optional<CursorPosition> answer;
  for (;;) {
    // The mark first: what came before its answer is then in hand.
    if (marked && !markAnsweredAt && CommSyncMarkAnswered(state.comm)) {
      markAnsweredAt = TicksSince(state, start);
    }
    answer = CommPollCursorReport(state.comm);
    if (answer || CommCarrierLost(state.comm)) break;
    // A host's SIGTERM is taken as the sysop's exit key right after.
    if (state.platform->signals.LeaveRequested()) break;
    const std::uint32_t waited = TicksSince(state, start);
    if (markAnsweredAt ? waited - *markAnsweredAt >= kAfterMarkTicks
                       : waited >= (marked ? kMarkWaitTicks : kProbeWaitTicks)) {
      break;
    }
    // As before every wait: what fell due on the sysop's screen meanwhile
    // (a notice's end) is shown, so the wait does not end at once for it.
    DoorFlushOutput(state);
    ReleaseTimeSlice(state.platform->multitasker, state.comm, state.console, kTickMilliseconds);
  }
  CommStopHoldingReport(state.comm);
  CommSendText(state.comm, kCharsetProbeErase);
  const LineCharset charset = answer ? CharsetFromProbeColumn(answer->column) : LineCharset::Cp437;
  Trace(*state.platform, [&] {
    return (answer ? "charset probe: the cursor is at row " + std::to_string(answer->row) +
                         ", column " + std::to_string(answer->column)
                   : std::string("charset probe: no answer")) +
           (charset == LineCharset::Utf8 ? ": UTF-8" : ": CP437");
  });
  return charset;
}

// An AVATAR terminal is a code page 437 terminal; only an ANSI one can be
// asked.
void ChooseCallerCharset(DoorState& state) {
  const auto& door = state.door;
  Trace(*state.platform, [&] {
    const char* choice = state.CallerCharset == CharsetChoice::Auto   ? "auto"
                         : state.CallerCharset == CharsetChoice::Utf8 ? "UTF-8"
                                                                      : "CP437";
    return std::string("charset: ") + choice + ", graphics mode " +
           std::to_string(door.GraphicsMode) + (door.LocalMode != 0 ? ", local" : "");
  });
  const CallerGraphics graphics = CallerGraphicsOf(door.GraphicsMode);
  if (door.LocalMode != 0 || graphics == CallerGraphics::Avatar) return;
  switch (state.CallerCharset) {
    case CharsetChoice::Cp437:
      break;
    case CharsetChoice::Utf8:
      CommSetCharset(state.comm, LineCharset::Utf8);
      break;
    case CharsetChoice::Auto:
      if (graphics == CallerGraphics::Ansi) CommSetCharset(state.comm, ProbeCallerCharset(state));
      break;
  }
}

}  // namespace

void DoorOpen(DoorState& state, const DoorMessageTable& messages, const DoorSettingTable& settings,
              std::int16_t& commSelect, int handshake, std::int16_t& irq) {
  auto& door = state.door;
  ConsoleClearScreen(state.console);

  door.Messages = messages;
  door.Settings = settings;
  door.LastTextRow = door.Settings[slot::LastTextRow];

  DetectMultitasker(state.platform->multitasker);
  ChooseScreenBuffer(state);

  ConsoleResetInterpreter(state.console);
  ConsoleSetWindow(state.console, 1, 1, kScreenColumns, door.LastTextRow);

  door.IdleTimeoutSeconds = door.Settings[slot::IdleTimeoutSeconds];
  door.PortNumber = static_cast<std::int16_t>(TextToLong(door.Messages[msg::ComPortText]));
  door.GraphicsMode = static_cast<std::int16_t>(TextToLong(door.Messages[msg::GraphicsText]));
  door.LocalAvatar = door.Settings[slot::LocalAvatar] == 1;
  state.console.avatarEnabled = door.LocalAvatar;

  if (door.PortNumber == 0) {
    door.LocalMode = 1;
    commSelect = kLocalLine;
  } else {
    door.LocalMode = 0;
  }

  if (commSelect == kInheritedLine) {
    const bool present =
        state.comm.provider != nullptr && state.comm.provider->InheritedLinePresent();
    ConsoleClearScreen(state.console);
    if (!present) commSelect = kSerialDevice;
  }

  if (commSelect != kInheritedLine) LocalTakeStandardStreams(state.console);
  if (commSelect == kLocalLine) {
    Trace(*state.platform, [] { return std::string("line: none, local mode"); });
  }
  OpenLine(state, commSelect, handshake, irq);
  door.Opened = true;
  ChooseCallerCharset(state);

  DoorStartClock(state);
  DoorStatusUpdate(state, StatusUpdate::AllRows);
  DoorPollSysopKeys(state);
  DoorClearScreen(state);
}

void DoorResetCallerColours(DoorState& state) {
  if (CallerGraphicsOf(state.door.GraphicsMode) == CallerGraphics::Ascii ||
      state.comm.closingResetSent) {
    return;
  }
  CommSendClosingReset(state.comm, kAnsiReset);
  ConsoleWrite(state.console, kAnsiReset);
}

void DoorClose(DoorState& state) {
  auto& door = state.door;
  DoorResetCallerColours(state);
  // DesqShadow is never set on Linux: there is no shadowing to end.
  if (door.LocalMode != 0) {
    ConsoleSetCursor(state.console, 1, 1);
    ConsoleClearScreen(state.console);
  } else {
    DoorStatusMessage(state, door.Messages[msg::MsgReturning]);
  }
  if (door.LocalMode == 0) CommClose(state.comm);
  door.Opened = false;
  ConsoleFlush(state.console);
  throw EndProgram{};
}

}  // namespace novra
